# The part of the MinGW-w64 toolchain files that both word sizes share. The
# including file sets CMAKE_SYSTEM_PROCESSOR and OXILUME_MINGW_TRIPLE first.
# The -posix compilers are named on purpose: the default (win32 thread model)
# ones have no std::thread, std::mutex or std::condition_variable.
set(CMAKE_SYSTEM_NAME Windows)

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
