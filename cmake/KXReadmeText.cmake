# Reads README.md as a CMake list of lines, for the scripts that take its blocks out as printed.

# Characters that CMake lists treat specially are parked while the text is split into lines;
# kx_readme_restore gives a line back as printed.
function(kx_readme_lines out_var readme)
  file(READ "${readme}" _text)
  string(REPLACE "\\" "@KX_BACKSLASH@" _text "${_text}")
  string(REPLACE ";" "@KX_SEMICOLON@" _text "${_text}")
  string(REPLACE "[" "@KX_OPEN_BRACKET@" _text "${_text}")
  string(REPLACE "]" "@KX_CLOSE_BRACKET@" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(${out_var} "${_lines}" PARENT_SCOPE)
endfunction()

function(kx_readme_restore out_var line)
  string(REPLACE "@KX_BACKSLASH@" "\\" line "${line}")
  string(REPLACE "@KX_SEMICOLON@" ";" line "${line}")
  string(REPLACE "@KX_OPEN_BRACKET@" "[" line "${line}")
  string(REPLACE "@KX_CLOSE_BRACKET@" "]" line "${line}")
  set(${out_var} "${line}" PARENT_SCOPE)
endfunction()
