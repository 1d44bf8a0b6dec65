# Cross-builds the widget-free core and oxilume-cli as 64-bit Windows
# programs with Debian's MinGW-w64 compilers:
#   cmake -S . -B build-win64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OXILUME_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Tests and their discovery run through wine (64-bit .exe: wine64 suffices).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
