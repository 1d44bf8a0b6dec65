# Cross-builds the widget-free core and oxilume-cli as 32-bit Windows
# programs (the kind the device's own software is) with Debian's MinGW-w64
# compilers:
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OXILUME_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# No emulator: a 32-bit .exe does not run under wine64 alone (it prints
# nothing and exits 0, which would pass any test), so this build is for
# compiling only.
