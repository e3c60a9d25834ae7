# Cross build for 64-bit Windows with MinGW-w64 (the posix-threads flavour,
# which std::thread needs), e.g.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTAVELIN_CORE_ONLY=ON
# With Qt (chain-loaded by Qt's own qt.toolchain.cmake, see ./run windows) the
# programs use the compiler's runtime DLLs, as Qt's DLLs do; the Qt-free core
# links it statically (CMakeLists.txt decides). When Wine is installed, ctest
# runs the tests under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVELIN_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TAVELIN_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TAVELIN_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TAVELIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVELIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package puts its loader outside PATH; the wine package adds
# wrappers in /usr/bin.
find_program(TAVELIN_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
if(TAVELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVELIN_WINE})
endif()
