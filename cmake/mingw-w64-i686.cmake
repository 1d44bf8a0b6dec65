# Cross-builds the widget-free core and oxilume-cli as 32-bit Windows
# programs (the kind the device's own software is) with Debian's MinGW-w64
# compilers:
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The -posix compilers are named on purpose: the default (win32 thread model)
# ones have no std::thread, std::mutex or std::condition_variable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OXILUME_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${OXILUME_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OXILUME_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OXILUME_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OXILUME_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the .exe needs only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# No emulator: a 32-bit .exe does not run under wine64 alone (it prints
# nothing and exits 0, which would pass any test), so this build is for
# compiling only.
