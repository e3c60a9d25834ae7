# Shipping the Windows build: `cpack -G "ZIP;NSIS"` in the build folder makes
#   TavelinClient-<version>-windows-x64.zip  a folder that runs where it is unpacked
#   TavelinClient-<version>-setup.exe        an installer into Program Files, with a
#                                            Start-menu entry and an uninstaller
# from what is installed: the exe, its DLLs and plugins, and a short readme.
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME TavelinClient)
set(CPACK_PACKAGE_FILE_NAME "TavelinClient-${PROJECT_VERSION}-windows-x64")
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGE_INSTALL_DIRECTORY TavelinClient)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY TavelinClient)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME TavelinClient)
set(CPACK_NSIS_DISPLAY_NAME "TavelinClient ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME TavelinClient.exe)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# The exe sits at the top of the installed folder, beside Uninstall.exe (an
# installed client knows itself by that, and keeps its settings per user).
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES TavelinClient TavelinClient)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer for a 64-bit program (NSIS makes 32-bit ones unless
# told). CPack has no setting for NSIS's "Target" and splits arguments at
# blanks, so the line rides on the compressor's, before any data is packed.
set(CPACK_NSIS_COMPRESSOR "lzma\n  Target amd64-unicode")
# The installer's first page shows the readme (in place of a licence text).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/data/windows/README.txt)

# The installer's own file name differs from the zip's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/WindowsPackageNames.cmake)
# The zip holds one folder of the zip's name.
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_GENERATOR STREQUAL \"NSIS\")
  set(CPACK_PACKAGE_FILE_NAME \"TavelinClient-${PROJECT_VERSION}-setup\")
else()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
")
