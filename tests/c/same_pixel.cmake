# cmake -DC_HOST=... -DCXX_HOST=... [-DEMULATOR=...] -P same_pixel.cmake
# The C example host and the C++ one print the same colour for the same pixel. EMULATOR: the
# command line the hosts run under when the build cross-compiles.
separate_arguments(EMULATOR UNIX_COMMAND "${EMULATOR}")
foreach(host C_HOST CXX_HOST)
  execute_process(COMMAND ${EMULATOR} "${${host}}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${${host}} failed (${status}): ${out}")
  endif()
  if(NOT out MATCHES "is (blue [0-9]+, green [0-9]+, red [0-9]+)")
    message(FATAL_ERROR "${${host}} printed no pixel: ${out}")
  endif()
  set(${host}_pixel "${CMAKE_MATCH_1}")
endforeach()
if(NOT C_HOST_pixel STREQUAL CXX_HOST_pixel)
  message(FATAL_ERROR "the C host's pixel is ${C_HOST_pixel}, the C++ host's ${CXX_HOST_pixel}")
endif()
message(STATUS "both hosts: ${C_HOST_pixel}")
