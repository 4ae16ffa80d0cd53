# cmake -DFILE=PATH -DLIMIT=BYTES -P check_size.cmake
# Fails (and so fails the build step that runs it) when FILE is larger than
# LIMIT bytes. Run after the stub's link.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its limit of ${LIMIT} bytes; "
                      "bench/stub_size.sh shows where the bytes come from")
endif()
message(STATUS "${FILE}: ${size} bytes (limit ${LIMIT})")
