# cmake -DFILE=PATH -DLIMIT=BYTES [-DMAP=LINK_MAP] -P check_size.cmake
# Fails (and so fails the build step that runs it) when FILE is larger than
# LIMIT bytes, or when its link map shows the threads library: the stub
# brings its own few thread functions (framework/thread_runtime*), and the
# library would bring calls Windows XP lacks. Run after the stub's link.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its limit of ${LIMIT} bytes; "
                      "bench/stub_size.sh shows where the bytes come from")
endif()
if(MAP)
  file(STRINGS "${MAP}" threads_library REGEX "libpthread\\.a\\(|libwinpthread" LIMIT_COUNT 1)
  if(threads_library)
    file(REMOVE "${FILE}")
    message(FATAL_ERROR "${FILE} links the threads library (${threads_library}); "
                        "a call of the runtime is missing from framework/thread_runtime_exports.cpp")
  endif()
endif()
message(STATUS "${FILE}: ${size} bytes (limit ${LIMIT})")
