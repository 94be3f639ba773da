# The world's decisions stay as they were: 400 guards, seed 1, 60 s write the decision log whose
# SHA-256 is kept in the reference file, recorded before the game's spatial index replaced its scans.
# Arguments: PROGRAM (the world), LOG (the file to write), REFERENCE (the file holding the hash).
cmake_minimum_required(VERSION 3.24)

get_filename_component(Folder "${LOG}" DIRECTORY)
file(MAKE_DIRECTORY "${Folder}")
execute_process(COMMAND "${PROGRAM}" --agents 400 --seed 1 --seconds 60 --decision-log "${LOG}" RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "The world exited with ${Result}:\n${Out}${Err}")
endif()
file(SHA256 "${LOG}" Hash)
file(STRINGS "${REFERENCE}" Expected REGEX "^[0-9a-f]+$")
if(NOT Hash STREQUAL Expected)
  message(FATAL_ERROR "The decision log ${LOG} (SHA-256 ${Hash}) differs from the reference (${Expected}): the guards decided otherwise.")
endif()
file(REMOVE "${LOG}")
