# Turns every ```cpp block of README.md into C++, exactly as printed, for the README snippet test.
#
# Run as a script: cmake -DREADME=<README.md> -DOUTPUT=<file.cpp> -DSUPPORT_HEADER=<name> -P KXReadmeSnippets.cmake
#
# Each ```cpp block needs, on the line right above its fence, one of
#   <!-- snippet: file scope -->   the block is compiled at namespace scope (includes, classes)
#   <!-- snippet: NAME -->          the block is compiled inside the function RunReadmeSnippet_NAME;
#                                   blocks of one NAME share that function, in README order.
# Every function ends by calling ReadmeSnippetReachedEnd("NAME"), after README_SNIPPET_END_NAME when
# the support header defines that macro: there a test's checks see the snippet's local variables.

cmake_policy(VERSION 3.24)

foreach(_required README OUTPUT SUPPORT_HEADER)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "KXReadmeSnippets.cmake needs -D${_required}=...")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/KXReadmeText.cmake")
kx_readme_lines(_lines "${README}")

set(_file_scope "")
set(_names "")
set(_in_block FALSE)
set(_previous "")
set(_number 0)
foreach(_line IN LISTS _lines)
  math(EXPR _number "${_number} + 1")
  if(_in_block)
    if(_line MATCHES "^```[ \t]*$")
      set(_in_block FALSE)
    else()
      kx_readme_restore(_code "${_line}")
      if(_target STREQUAL "")
        string(APPEND _file_scope "${_code}\n")
      else()
        string(APPEND _body_${_target} "${_code}\n")
      endif()
    endif()
  elseif(_line MATCHES "^```cpp[ \t]*$")
    math(EXPR _first "${_number} + 1")
    if(_previous MATCHES "^<!-- snippet: file scope -->[ \t]*$")
      set(_target "")
      string(APPEND _file_scope "#line ${_first} \"${README}\"\n")
    elseif(_previous MATCHES "^<!-- snippet: ([A-Za-z][A-Za-z0-9]*) -->[ \t]*$")
      set(_target "${CMAKE_MATCH_1}")
      if(NOT _target IN_LIST _names)
        list(APPEND _names "${_target}")
        set(_body_${_target} "")
      endif()
      string(APPEND _body_${_target} "#line ${_first} \"${README}\"\n")
    else()
      message(FATAL_ERROR "${README}:${_number}: a cpp block needs \"<!-- snippet: NAME -->\" or "
        "\"<!-- snippet: file scope -->\" on the line right above it, so that the README test compiles it")
    endif()
    set(_in_block TRUE)
  endif()
  set(_previous "${_line}")
endforeach()
if(_in_block)
  message(FATAL_ERROR "${README}: the last cpp block is not closed")
endif()

set(_out "// Generated from ${README} at build time; edit the README, not this file.\n")
string(APPEND _out "#include \"${SUPPORT_HEADER}\"\n\n")
string(APPEND _out "${_file_scope}\n")
set(_table "")
foreach(_name IN LISTS _names)
  string(APPEND _out "void RunReadmeSnippet_${_name}()\n{\n${_body_${_name}}")
  string(APPEND _out "#ifdef README_SNIPPET_END_${_name}\n\tREADME_SNIPPET_END_${_name};\n#endif\n")
  string(APPEND _out "\tReadmeSnippetReachedEnd(\"${_name}\");\n}\n\n")
  string(APPEND _table "\t\t{\"${_name}\", &RunReadmeSnippet_${_name}},\n")
endforeach()
string(APPEND _out "const std::vector<FReadmeSnippet>& ReadmeSnippets()\n{\n")
string(APPEND _out "\tstatic const std::vector<FReadmeSnippet> Snippets{\n${_table}\t};\n\treturn Snippets;\n}\n")

# Rewritten only when the text changed, so that an unrelated README edit rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _out)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_out}")
