# The Windows build's run-time folder and what is shipped from it.
#
# Every program lands in ${CMAKE_BINARY_DIR}/bin. Beside them this puts the Qt
# and compiler DLLs they load and the Qt plugins (the windows and offscreen
# platforms, the Windows style), so the client and the tests run from there,
# under Wine or on Windows. The same files are installed, which is what the
# portable zip and the installer hold.

set(TAVELIN_RUNTIME_DIR ${CMAKE_BINARY_DIR}/bin)

# The compiler's runtime DLLs, from the MinGW-w64 installation that builds.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _tavelin_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_tavelin_gcc_lib_dir ${_tavelin_libstdcxx} DIRECTORY)
set(TAVELIN_COMPILER_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  find_file(TAVELIN_DLL_${dll} ${dll}
            PATHS ${_tavelin_gcc_lib_dir} /usr/${TAVELIN_MINGW_TRIPLET}/lib
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TAVELIN_DLL_${dll})
    message(FATAL_ERROR "${dll} not found: is MinGW-w64 (posix threads) installed?")
  endif()
  list(APPEND TAVELIN_COMPILER_DLLS ${TAVELIN_DLL_${dll}})
endforeach()

# Copies the DLL of each imported Qt target and each plugin into the run-time
# folder once the client is built; installs the same.
function(tavelin_windows_runtime client)
  set(libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6Keychain::Qt6Keychain)
  set(plugins
      platforms=Qt6::QWindowsIntegrationPlugin
      platforms=Qt6::QOffscreenIntegrationPlugin
      styles=Qt6::QWindowsVistaStylePlugin)
  set(commands)
  foreach(library ${libraries})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
         $<TARGET_FILE:${library}> ${TAVELIN_RUNTIME_DIR})
    install(FILES $<TARGET_FILE:${library}> DESTINATION .)
  endforeach()
  foreach(dll ${TAVELIN_COMPILER_DLLS})
    # Debian ships them with their symbols (libstdc++ is 23 MB, 2 MB without).
    get_filename_component(name ${dll} NAME)
    list(APPEND commands
         COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${TAVELIN_RUNTIME_DIR}/${name} ${dll})
    install(FILES ${TAVELIN_RUNTIME_DIR}/${name} DESTINATION .)
  endforeach()
  foreach(entry ${plugins})
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 folder)
    list(GET entry 1 plugin)
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVELIN_RUNTIME_DIR}/${folder}
         COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}>
                 ${TAVELIN_RUNTIME_DIR}/${folder})
    install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${folder})
  endforeach()
  add_custom_target(windows_runtime ${commands} VERBATIM)
  add_dependencies(${client} windows_runtime)
endfunction()

# What the tests load besides: Qt Test.
function(tavelin_windows_test_runtime test)
  add_custom_command(TARGET ${test} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::Test>
                             ${TAVELIN_RUNTIME_DIR}
                     VERBATIM)
  add_dependencies(${test} windows_runtime)
endfunction()
