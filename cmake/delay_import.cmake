# Delay-loaded imports for the libraries that are not known system DLLs.
#
# A library imported at load time is found by the loader's ordinary search,
# which starts in the executable's own folder: a DLL of the same name planted
# beside a downloaded setup program would run with its rights before any of
# our code. Delay-loaded, the library is bound on its first call, after the
# program has restricted the search to the system folder.
#
# kx_delay_import_library(NAME) defines the target kx_delay_NAME: an import
# library for NAME.dll, made by dlltool from the toolchain's ordinary import
# library, whose thunks load the DLL on first use.

find_program(KX_DLLTOOL NAMES ${triple}-dlltool i686-w64-mingw32-dlltool REQUIRED)
find_program(KX_NM NAMES ${triple}-nm i686-w64-mingw32-nm REQUIRED)

function(kx_delay_import_library name)
  find_library(import_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
  set(dir ${CMAKE_BINARY_DIR}/delayimp)
  set(def ${dir}/${name}.def)
  set(lib ${dir}/lib${name}_delay.a)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${KX_NM} ${import_${name}} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "I __imp__[A-Za-z0-9_]+@[0-9]+" entries "${symbols}")
  list(REMOVE_DUPLICATES entries)
  set(text "LIBRARY ${name}.dll\nEXPORTS\n")
  foreach(entry IN LISTS entries)
    string(REPLACE "I __imp__" "" entry "${entry}")
    string(APPEND text "  ${entry}\n")
  endforeach()
  file(WRITE ${def}.new "${text}")
  file(COPY_FILE ${def}.new ${def} ONLY_IF_DIFFERENT)
  if(${def} IS_NEWER_THAN ${lib})
    execute_process(COMMAND ${KX_DLLTOOL} -k -d ${def} --dllname ${name}.dll --output-delaylib ${lib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(kx_delay_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(kx_delay_${name} PROPERTIES IMPORTED_LOCATION ${lib})
endfunction()
