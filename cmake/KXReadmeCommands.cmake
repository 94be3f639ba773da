# Takes README.md's shell blocks out as printed and runs one of them in a scratch copy of the checkout.
#
# Each ```sh block of README.md needs, on the line right above its fence, one of
#   <!-- command: NAME -->                 the README command test runs the block as printed
#   <!-- command: NAME; needs TARGET... -->  the same, skipped (saying so) when this build leaves a
#                                          target out for want of an optional library
#   <!-- not run: REASON -->               the block is left alone, for the reason given
#
# Included, it defines kx_readme_commands. Run as a script, it runs one block:
#   cmake -DREADME=<README.md> -DNAME=<block> -DSOURCE_DIR=<checkout> -DSCRATCH=<folder> [-DSKIP=<reason>]
#         -P KXReadmeCommands.cmake
# The scratch folder holds links to the checkout's folders (and its CMakeLists.txt and README.md) and
# the block runs there under bash -euo pipefail, so that its build/ and the files it writes stay in
# the scratch folder. A block that installs packages is first asked to only check them: the test
# installs nothing, and a missing package skips the block.

cmake_policy(VERSION 3.24)
include("${CMAKE_CURRENT_LIST_DIR}/KXReadmeText.cmake")

# Sets <prefix>_NAMES to the names of the blocks to run, and for each NAME <prefix>_<NAME>_LINE (the
# block's first line in README.md), <prefix>_<NAME>_NEEDS (targets) and <prefix>_<NAME>_TEXT.
function(kx_readme_commands prefix readme)
  kx_readme_lines(_lines "${readme}")
  set(_names "")
  set(_name "")
  set(_in_block FALSE)
  set(_previous "")
  set(_number 0)
  foreach(_parked IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    kx_readme_restore(_line "${_parked}")
    if(_in_block)
      if(_line MATCHES "^```[ \t]*$")
        set(_in_block FALSE)
      elseif(NOT _name STREQUAL "")
        string(APPEND _text_${_name} "${_line}\n")
      endif()
    elseif(_line MATCHES "^```")
      set(_in_block TRUE)
      set(_name "")
      if(_line MATCHES "^```(sh|bash)[ \t]*$")
        if(_previous MATCHES "^<!-- command: ([a-z][a-z0-9-]*)(; needs ([A-Za-z0-9_ -]+))? -->[ \t]*$")
          set(_name "${CMAKE_MATCH_1}")
          if(_name IN_LIST _names)
            message(FATAL_ERROR "${readme}:${_number}: a second command block named ${_name}")
          endif()
          list(APPEND _names "${_name}")
          string(STRIP "${CMAKE_MATCH_3}" _needs)
          string(REPLACE " " ";" _needs "${_needs}")
          math(EXPR _first "${_number} + 1")
          set(${prefix}_${_name}_LINE ${_first} PARENT_SCOPE)
          set(${prefix}_${_name}_NEEDS "${_needs}" PARENT_SCOPE)
          set(_text_${_name} "")
        elseif(NOT _previous MATCHES "^<!-- not run: .+ -->[ \t]*$")
          message(FATAL_ERROR "${readme}:${_number}: a shell block needs \"<!-- command: NAME -->\" or "
            "\"<!-- not run: REASON -->\" on the line right above it, so that the README command test runs it or says why not")
        endif()
      endif()
    endif()
    set(_previous "${_line}")
  endforeach()
  if(_in_block)
    message(FATAL_ERROR "${readme}: the last block is not closed")
  endif()
  foreach(_name IN LISTS _names)
    set(${prefix}_${_name}_TEXT "${_text_${_name}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_NAMES "${_names}" PARENT_SCOPE)
endfunction()

# Links the checkout into the scratch folder: its folders but hidden ones and build folders (those
# with a CMakeCache.txt), and the two files the configure reads. Files the blocks write land beside them.
function(kx_readme_scratch_checkout source scratch)
  file(MAKE_DIRECTORY "${scratch}")
  file(GLOB _entries RELATIVE "${source}" LIST_DIRECTORIES true "${source}/*")
  foreach(_entry IN LISTS _entries)
    set(_path "${source}/${_entry}")
    if(_entry MATCHES "^\\." OR EXISTS "${_path}/CMakeCache.txt" OR EXISTS "${scratch}/${_entry}")
      continue()
    endif()
    if(IS_DIRECTORY "${_path}" OR _entry STREQUAL "CMakeLists.txt" OR _entry STREQUAL "README.md")
      file(CREATE_LINK "${_path}" "${scratch}/${_entry}" SYMBOLIC)
    endif()
  endforeach()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

foreach(_required README NAME SOURCE_DIR SCRATCH)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "KXReadmeCommands.cmake needs -D${_required}=...")
  endif()
endforeach()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
# The test counts as skipped when its output matches this line (SKIP_REGULAR_EXPRESSION).
set(_skipped "README command ${NAME} skipped:")
if(SKIP)
  message("${_skipped} ${SKIP}")
  return()
endif()

kx_readme_commands(_block "${README}")
if(NOT NAME IN_LIST _block_NAMES)
  message(FATAL_ERROR "${README} has no block marked \"<!-- command: ${NAME} -->\" any more; configure again")
endif()
set(_text "${_block_${NAME}_TEXT}")
kx_readme_scratch_checkout("${SOURCE_DIR}" "${SCRATCH}")

string(REGEX MATCHALL "scripts/install-deps\\.sh[^&|;\n]*" _installs "${_text}")
foreach(_install IN LISTS _installs)
  string(REGEX REPLACE "^scripts/install-deps\\.sh[ \t]*" "" _purposes "${_install}")
  separate_arguments(_purposes UNIX_COMMAND "${_purposes}")
  execute_process(COMMAND bash scripts/install-deps.sh --check ${_purposes} WORKING_DIRECTORY "${SCRATCH}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message("${_skipped} this machine lacks packages it would install, and a test installs nothing:\n${_output}")
    return()
  endif()
endforeach()

message("README.md line ${_block_${NAME}_LINE}, run as printed in ${SCRATCH}:\n${_text}")
execute_process(COMMAND bash -euo pipefail -c "${_text}" WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "The README's command block ${NAME} (README.md line ${_block_${NAME}_LINE}) failed: exit status ${_result}")
endif()
