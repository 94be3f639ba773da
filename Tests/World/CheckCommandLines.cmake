# The programs' command lines: --help lists every option with its default and limits and exits 0;
# a usage error is one line on standard error that names what is wrong, and exit status 2.
# Arguments: WORLD, EXAMPLE and DRIVER, the three programs.
cmake_minimum_required(VERSION 3.24)

set(Failures "")
# expect(PROGRAM STATUS PATTERN ARG...): PATTERN must match standard output after --help and
# standard error otherwise, where it must be the whole of it.
function(expect Program Status Pattern)
  execute_process(COMMAND "${Program}" ${ARGN} RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  get_filename_component(Name "${Program}" NAME)
  if(Status EQUAL 0)
    set(Shown "${Out}")
    set(Whole "^.*$")
  else()
    set(Shown "${Err}")
    set(Whole "^${Name}: [^\n]* \\(see --help\\)\n$")
  endif()
  if(NOT Result EQUAL Status OR NOT Shown MATCHES "${Pattern}" OR NOT Shown MATCHES "${Whole}")
    set(Failures "${Failures}\n${Name} ${ARGN}: exited with ${Result} (expected ${Status}); printed:\n${Out}${Err}" PARENT_SCOPE)
  endif()
endfunction()

expect("${WORLD}" 0 "--agents N:INT in \\[1 - 100000\\]=400\n.*--seconds S:in \\(0 - 3600\\]=60\n.*--seed K:INT in \\[0 - 4294967295\\]=1\n.*--rate HZ:in \\(0 - 1000\\]=20 .*--trace-limit BYTES:at least 1=2147483648 Needs: --trace\n.*--trace-filter TEXT Needs: --trace\n" --help)
expect("${WORLD}" 2 "unknown option --bogus" --bogus)
expect("${WORLD}" 2 "unexpected argument extra" --agents 5 extra)
expect("${WORLD}" 2 "--agents: Value 0 not in range 1 to 100000" --agents 0)
expect("${WORLD}" 2 "--agents: Value 2.5 not in range 1 to 100000" --agents 2.5)
expect("${WORLD}" 2 "--seconds: Value 1e9 not in range: above 0 and at most 3600" --seconds 1e9)
expect("${WORLD}" 2 "--seconds: Value 0 not in range: above 0 and at most 3600" --seconds 0)
expect("${WORLD}" 2 "--seed: Value 4294967296 not in range 0 to 4294967295" --seed 4294967296)
expect("${WORLD}" 2 "--rate: Value 1001 not in range: above 0 and at most 1000" --rate 1001)
expect("${WORLD}" 2 "--trace-filter requires --trace" --trace-filter Guard_1)
expect("${WORLD}" 2 "--trace-limit: Value 0 not in range 1 to " --trace x.kxtrace --trace-limit 0)
expect("${WORLD}" 2 "--trace: 1 required FILE missing" --trace=)
expect("${WORLD}" 2 "--agents: 1 required .* missing" --agents)

expect("${EXAMPLE}" 0 "-v,--verbose .*--trace FILE .*--trace-limit BYTES:at least 1=2147483648 Needs: --trace\n" --help)
expect("${EXAMPLE}" 2 "unknown option --bogus" --bogus)
expect("${EXAMPLE}" 2 "--trace-limit requires --trace" --trace-limit 100)

expect("${DRIVER}" 0 "mode TEXT:{A,B,C,D,E,W,W100K,WI,WD} REQUIRED\n.*count INT:0 or more REQUIRED\n.*--observe" --help)
expect("${DRIVER}" 2 "mode: Z not in {A,B,C,D,E,W,W100K,WI,WD}" Z 5)
expect("${DRIVER}" 2 "count: Value -1 not in range 0 to 9223372036854775807" B -1)
expect("${DRIVER}" 2 "count is required" B)
expect("${DRIVER}" 2 "--observe applies to the shapes A to E, not to the hosted world W" W 1 --observe)

if(NOT Failures STREQUAL "")
  message(FATAL_ERROR "${Failures}")
endif()
