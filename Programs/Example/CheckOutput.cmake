# Checks the example's output: the same on every run, the expected file, and the README blocks it shows.
# Arguments: EXAMPLE (the program), EXPECTED (the expected plain output), README (README.md).
cmake_minimum_required(VERSION 3.24)

function(run_example Output)
  execute_process(COMMAND "${EXAMPLE}" ${ARGN} RESULT_VARIABLE Result OUTPUT_VARIABLE Text ERROR_VARIABLE Errors)
  if(NOT Result EQUAL 0)
    message(FATAL_ERROR "KXExample ${ARGN} exited with ${Result}:\n${Text}${Errors}")
  endif()
  set(${Output} "${Text}" PARENT_SCOPE)
endfunction()

run_example(Plain)
run_example(PlainAgain)
run_example(Verbose -v)
run_example(VerboseAgain -v)
if(NOT Plain STREQUAL PlainAgain OR NOT Verbose STREQUAL VerboseAgain)
  message(FATAL_ERROR "Two runs of the example printed different output.")
endif()

file(READ "${EXPECTED}" Expected)
if(NOT Plain STREQUAL Expected)
  message(FATAL_ERROR "The example's output differs from ${EXPECTED}; it printed:\n${Plain}")
endif()

# Every text block of README's example section must be printed, whole, by one of the runs.
include("${CMAKE_CURRENT_LIST_DIR}/../RunTrace/ReadmeExcerpts.cmake")
readme_text_blocks("${README}" "Running the example" Blocks)
foreach(Block IN LISTS Blocks)
  string(FIND "${Plain}" "${Block}" InPlain)
  string(FIND "${Verbose}" "${Block}" InVerbose)
  if(InPlain EQUAL -1 AND InVerbose EQUAL -1)
    message(FATAL_ERROR "README.md shows example output that the example does not print:\n${Block}")
  endif()
endforeach()
