# `<program> --help`, under EMULATOR where one is given: the option list on standard output and
# status 1, as any run that does not start.
#   cmake -DPROGRAM=<file> [-DEMULATOR=<emulator>] -P ProgramHelp.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}, not 1:\n${out}${err}")
endif()
foreach(expected "Allowed options" "--help" "--alsa" "--init")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} --help does not list ${expected}:\n${out}${err}")
  endif()
endforeach()
message(STATUS "${out}")
