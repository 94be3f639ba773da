# The programs' command lines share one layout. --help prints the usage and every option with its
# default and limits on standard output and exits 0; a usage error is, on standard error alone,
# "program: what is wrong", the same usage lines as --help, and where help is, with exit status 2.
# An unknown option is named before anything else that is wrong.
# Arguments: WORLD, EXAMPLE, DRIVER and SAMPLE, the programs; INSPECT where it is built; SCRATCH, a folder to write in.
cmake_minimum_required(VERSION 3.24)

set(Failures "")
macro(fail Text)
  string(APPEND Failures "\n${Text}")
endmacro()

# The usage block of a --help or an error: from "Usage: "/"usage: " up to the line after it that is
# not indented further.
function(usage_block Text Marker Output)
  string(FIND "${Text}" "${Marker}" Start)
  if(Start EQUAL -1)
    set(${Output} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${Text}" ${Start} -1 Text)
  string(REGEX MATCH "^${Marker}[^\n]*\n(       [^\n]*\n)*" Block "${Text}")
  string(LENGTH "${Marker}" MarkerLength)
  string(SUBSTRING "${Block}" ${MarkerLength} -1 Block)
  set(${Output} "${Block}" PARENT_SCOPE)
endfunction()

# help(PROGRAM PATTERN ARG...): exit 0, nothing on standard error, PATTERN in standard output.
function(help Program Pattern)
  execute_process(COMMAND "${Program}" ${ARGN} RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  get_filename_component(Name "${Program}" NAME)
  if(NOT Result EQUAL 0 OR NOT Err STREQUAL "" OR NOT Out MATCHES "${Pattern}")
    set(Failures "${Failures}\n${Name} ${ARGN}: exited with ${Result} (expected 0), did not print \"${Pattern}\"; printed:\n${Out}${Err}" PARENT_SCOPE)
  endif()
endfunction()

# refused(PROGRAM WHY ARG...): exit 2, nothing on standard output, and on standard error exactly
# "NAME: WHY", the usage lines that --help prints (of the command given, if any), and where help is.
function(refused Program Why)
  execute_process(COMMAND "${Program}" ${ARGN} RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  get_filename_component(Name "${Program}" NAME)
  set(Command "${Name}")
  set(First "")
  if(ARGC GREATER 2)
    list(GET ARGN 0 First)
  endif()
  if(Name STREQUAL "kxbt-inspect" AND First MATCHES "^(list|show|timeline|export|html)$")
    set(Command "${Name} ${First}")
    execute_process(COMMAND "${Program}" ${First} --help OUTPUT_VARIABLE Help)
  else()
    execute_process(COMMAND "${Program}" --help OUTPUT_VARIABLE Help)
  endif()
  usage_block("${Help}" "Usage: " Usage)
  if(Name STREQUAL "kxbt-inspect" AND Command STREQUAL Name)
    set(Where "the commands and their options")
  else()
    set(Where "the options")
  endif()
  set(Expected "${Name}: ${Why}\nusage: ${Usage}Run \"${Command} --help\" for ${Where}.\n")
  if(NOT Result EQUAL 2 OR NOT Out STREQUAL "" OR NOT Err STREQUAL Expected OR Usage STREQUAL "")
    set(Failures "${Failures}\n${Name} ${ARGN}: exited with ${Result} (expected 2); expected on standard error:\n${Expected}printed:\n${Out}${Err}" PARENT_SCOPE)
  endif()
endfunction()

# KXWorld: every option with its default and limits; what needs --trace says so.
help("${WORLD}" "^A headless world[^\n]*\nUsage: KXWorld \\[--agents N\\] \\[--seconds S\\] \\[--seed K\\] \\[--rate HZ\\]\n +\\[--trace FILE \\[--trace-limit BYTES\\] \\[--trace-filter TEXT\\]\\] \\[--decision-log FILE\\]\n" --help)
help("${WORLD}" "\n  --agents N +guards in the world, one brain each \\(1 to 100000, default 400\\)\n  --seconds S +[^\n]* \\(above 0 and at most 3600, default 60\\)\n  --seed K +[^\n]* \\(0 to 4294967295, default 1\\)\n  --rate HZ +[^\n]* \\(above 0 and at most 1000, default 20\\)\n" --help)
help("${WORLD}" "\n  --trace-limit BYTES +[^\n]* \\(1 to 16 EiB, default 2147483648\\); needs --trace\n  --trace-filter TEXT +[^\n]*; needs --trace\n" --help)
refused("${WORLD}" "unknown option --bogus" --bogus)
refused("${WORLD}" "unknown option -v" -v 3 --agents 0)
refused("${WORLD}" "unexpected argument \"extra\"" --agents 5 extra)
refused("${WORLD}" "--agents: 0 is out of range 1 to 100000" --agents 0)
refused("${WORLD}" "--agents: \"2.5\" is not a whole number from 1 to 100000" --agents 2.5)
refused("${WORLD}" "--seconds: 1e9 is not above 0 and at most 3600" --seconds 1e9)
refused("${WORLD}" "--seconds: 0 is not above 0 and at most 3600" --seconds 0)
refused("${WORLD}" "--seconds: \"nan\" is not a number above 0 and at most 3600" --seconds nan)
refused("${WORLD}" "--seed: 4294967296 is out of range 0 to 4294967295" --seed 4294967296)
refused("${WORLD}" "--rate: 1001 is not above 0 and at most 1000" --rate 1001)
refused("${WORLD}" "--trace-filter requires --trace" --trace-filter Guard_1)
refused("${WORLD}" "--trace-limit: 0 is out of range 1 to 16 EiB" --trace x.kxtrace --trace-limit 0)
refused("${WORLD}" "--trace-limit: 18446744073709551616 is out of range 1 to 16 EiB" --trace x.kxtrace --trace-limit 18446744073709551616)
refused("${WORLD}" "--trace needs a value" --trace=)
refused("${WORLD}" "--agents needs a value" --agents)

# KXExample.
help("${EXAMPLE}" "^The guard post tutorial[^\n]*\nUsage: KXExample \\[-v\\] \\[--trace FILE \\[--trace-limit BYTES\\]\\] \\[--serve \\[HOST:\\]PORT\\]\n.*\n  -v,--verbose +[^\n]*\n  --trace FILE .*\n  --trace-limit BYTES +[^\n]*\\(1 to 16 EiB, default 2147483648\\); needs --trace\n" --help)
refused("${EXAMPLE}" "unknown option --bogus" --bogus)
refused("${EXAMPLE}" "unknown option --agents" --agents 5)
refused("${EXAMPLE}" "unexpected argument \"extra\"" extra)
refused("${EXAMPLE}" "--trace-limit requires --trace" --trace-limit 100)
refused("${EXAMPLE}" "--trace-limit: \"1k\" is not a whole number from 1 to 16 EiB" --trace x.kxtrace --trace-limit 1k)
refused("${EXAMPLE}" "--serve needs a value" --serve)

# KXTickDriver: the arguments, and an unknown option named before a missing argument.
help("${DRIVER}" "^Runs one benchmark shape[^\n]*\nUsage: KXTickDriver MODE COUNT \\[--observe\\]\n\nArguments:\n  MODE +[^\n]*\\(A, B, C, D, E, W, W100K, WI or WD, ignoring case\\)\n  COUNT +[^\n]*\\(0 to 1000000000\\)\n.*  --observe +" --help)
refused("${DRIVER}" "unknown option --bogus" --bogus)
refused("${DRIVER}" "unknown option --bogus" B --bogus)
refused("${DRIVER}" "MODE is required")
refused("${DRIVER}" "MODE: Z not in {A,B,C,D,E,W,W100K,WI,WD}" Z 5)
refused("${DRIVER}" "COUNT: -1 is out of range 0 to 1000000000" B -1)
refused("${DRIVER}" "COUNT is required" B)
refused("${DRIVER}" "unexpected argument \"2\"" B 1 2)
refused("${DRIVER}" "--observe applies to the shapes A to E, not to the hosted world W" W 1 --observe)

# kxbt-trace-sample and kxbt-inspect: their own tables check their messages; here, that an
# unknown option comes first and that the usage is the one of --help.
refused("${SAMPLE}" "unknown option --bogus" --bogus)
refused("${SAMPLE}" "unknown option --bogus" --bogus --instances 0)
if(INSPECT)
  refused("${INSPECT}" "unknown option --bogus" list --bogus)
  refused("${INSPECT}" "unknown option --bogus" export --bogus)
  refused("${INSPECT}" "--instance applies to show, timeline and html" list --instance guard)
endif()

# A trace with no packet says why where the program knows it.
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${EXAMPLE}" --trace "${SCRATCH}/empty.kxtrace" --trace-limit 10 RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Result EQUAL 0 OR NOT Out MATCHES "\ntrace: 0 snapshot packets written to [^\n]*; the limit of 10 bytes was reached before the first snapshot\n$")
  fail("KXExample --trace-limit 10: exited with ${Result}; its last line does not say that the limit came first:\n${Out}${Err}")
endif()
execute_process(COMMAND "${SAMPLE}" "${SCRATCH}/nobody.kxtrace" --filter nobody RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Result EQUAL 0 OR NOT Out MATCHES "^trace: 0 snapshot packets \\(brains matching \"nobody\"\\) written to [^\n]*; no brain's owner or component path contains \"nobody\"\n$")
  fail("kxbt-trace-sample --filter nobody: exited with ${Result}; its line does not say that the filter matched nothing:\n${Out}${Err}")
endif()

if(NOT Failures STREQUAL "")
  message(FATAL_ERROR "${Failures}")
endif()
