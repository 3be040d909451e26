# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the -posix thread model, which
# std::thread and std::mutex need). Use with
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Test programs then run under Wine through tools/wine-run.sh, with a Wine prefix of their
# own inside the build folder.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAPVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAPVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAPVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAPVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAPVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything the compiler brings is linked in, winpthread included, so an .exe runs on a bare
# Windows without any MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The wrapper starts the test programs under Wine; the prefix lives in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wine-prefix")
