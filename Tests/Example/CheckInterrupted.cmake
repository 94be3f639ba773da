# The example asked to stop by SIGTERM still sends the guard off duty, closes its trace and exits
# with 143. The signal is sent before the example starts, while blocked: the example takes it as
# soon as it can, so the tour ends before its first decision on every run.
# Arguments: EXAMPLE (the program), TRACE (a scratch trace file).
cmake_minimum_required(VERSION 3.24)

find_program(PERL perl REQUIRED)
get_filename_component(Folder "${TRACE}" DIRECTORY)
file(MAKE_DIRECTORY "${Folder}")
execute_process(COMMAND "${PERL}" -MPOSIX -e "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)); kill('TERM', $$); exec(@ARGV)"
                        "${EXAMPLE}" --trace "${TRACE}"
                RESULT_VARIABLE Result OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Result EQUAL 143 OR NOT Err STREQUAL "")
  message(FATAL_ERROR "The example exited with ${Result} after SIGTERM (expected 143):\n${Out}${Err}")
endif()
if(NOT Out MATCHES "\nthe guard goes off duty; the tree is Stopped\ntrace: [0-9]+ snapshot packets written to ${TRACE}, [0-9]+ bytes[^\n]*\n$")
  message(FATAL_ERROR "The example did not end with the guard going off duty and its trace:\n${Out}")
endif()
file(REMOVE "${TRACE}")
