# The switches of the build's parts that need a library a bare machine may lack, and their status lines.

# kx_optional_part(<switch> WHAT <text> NEEDS <text> PURPOSE <install purpose>
#                  PACKAGE <find_package arguments...> TARGETS <imported targets...>)
#
# <switch> is a cache entry: AUTO builds the part when its library is found, ON requires the library
# (configuring fails, saying what to install, when it is missing), OFF leaves the part out. At top
# level it defaults to AUTO; inside a game's build to OFF, so that only the module is taken in.
# Sets <switch>_ENABLED in the caller. The imported targets a found library defines are visible in
# the calling directory and below.
function(kx_optional_part switch)
  cmake_parse_arguments(PARSE_ARGV 1 _part "" "WHAT;NEEDS;PURPOSE" "PACKAGE;TARGETS")
  set(_default OFF)
  if(PROJECT_IS_TOP_LEVEL)
    set(_default AUTO)
  endif()
  set(${switch} ${_default} CACHE STRING "Build ${_part_WHAT}: AUTO (when ${_part_NEEDS} is found), ON or OFF")
  set_property(CACHE ${switch} PROPERTY STRINGS AUTO ON OFF)

  string(TOUPPER "${${switch}}" _value)
  # Status lines start with the part's name.
  string(SUBSTRING "${_part_WHAT}" 0 1 _initial)
  string(TOUPPER "${_initial}" _initial)
  string(SUBSTRING "${_part_WHAT}" 1 -1 _rest)
  set(_name "${_initial}${_rest}")
  set(${switch}_ENABLED OFF PARENT_SCOPE)
  if(NOT _value STREQUAL "AUTO" AND NOT _value MATCHES "^(ON|YES|TRUE|Y|1|OFF|NO|FALSE|N|0)$")
    message(FATAL_ERROR "${switch} is \"${${switch}}\": use AUTO, ON or OFF")
  endif()
  if(NOT _value STREQUAL "AUTO" AND NOT ${switch})
    if(PROJECT_IS_TOP_LEVEL)
      message(STATUS "${_name}: off (${switch}=OFF)")
    endif()
    return()
  endif()

  find_package(${_part_PACKAGE} QUIET)
  set(_found TRUE)
  foreach(_target IN LISTS _part_TARGETS)
    if(NOT TARGET ${_target})
      set(_found FALSE)
    endif()
  endforeach()
  set(_install "bash scripts/install-deps.sh ${_part_PURPOSE}")
  if(_found)
    message(STATUS "${_name}: on (${_part_NEEDS} found)")
    set(${switch}_ENABLED ON PARENT_SCOPE)
  elseif(_value STREQUAL "AUTO")
    message(STATUS "${_name}: off, ${_part_NEEDS} not found (${_install} installs it)")
  else()
    message(FATAL_ERROR "${switch}=${${switch}} asks for ${_part_WHAT}, which need ${_part_NEEDS}: not found. "
      "Install it with ${_install}, or configure with -D${switch}=AUTO to build without ${_part_WHAT}.")
  endif()
endfunction()
