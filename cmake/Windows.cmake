# What a Windows (MinGW-w64) build holds: the widget-free core, oxilume-cli
# and the tests that run under wine. Debian has no Qt for MinGW, and the
# emulator and the pseudo-terminal tests are POSIX programs.
set(OXILUME_CORE_ONLY ON CACHE BOOL "Build only the widget-free core and its tests" FORCE)

# Debian ships GoogleTest as sources only for this compiler; build them
# here, before the project's warning flags, which are not GoogleTest's.
if(BUILD_TESTING)
  set(OXILUME_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${OXILUME_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest 1.12 and later name their targets GTest::gtest(_main) already.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

# Test discovery runs each .exe; under ctest (through wine), not while
# building, so a build needs no wine and the i686 build none that runs.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Linux programs that the wine tests run beside the .exe: oxilume-sim, the
# Linux oxilume-cli and the pseudo-terminal peer, from a Linux build's bin
# folder. Without them those tests are not registered.
set(OXILUME_HOST_BIN "" CACHE PATH "bin folder of a Linux build (for the tests under wine)")
