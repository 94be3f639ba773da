# README's world section shows what the world prints: each of its text blocks is a whole, unedited
# part of the output of the command it gives (the world with its defaults). Only the wall-time
# figures, which no two runs share, are compared as numbers of any value.
# Arguments: WORLD (the program), README (README.md).
cmake_minimum_required(VERSION 3.24)

include("${CMAKE_CURRENT_LIST_DIR}/../../Programs/RunTrace/ReadmeExcerpts.cmake")

function(mask_wall_time Text Output)
  string(REGEX REPLACE "(wall time +)[0-9.]+ s" "\\1<seconds> s" Text "${Text}")
  string(REGEX REPLACE "(decisions per wall second +)[0-9]+" "\\1<count>" Text "${Text}")
  set(${Output} "${Text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${WORLD}" RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Result EQUAL 0 OR NOT Err STREQUAL "")
  message(FATAL_ERROR "KXWorld exited with ${Result}:\n${Out}${Err}")
endif()
mask_wall_time("${Out}" Printed)
readme_text_blocks("${README}" "A world of brains" Blocks)
foreach(Block IN LISTS Blocks)
  mask_wall_time("${Block}" Shown)
  string(FIND "${Printed}" "${Shown}" Found)
  if(Found EQUAL -1)
    message(FATAL_ERROR "README.md's world section shows output that KXWorld does not print:\n${Block}\nKXWorld printed:\n${Out}")
  endif()
endforeach()
