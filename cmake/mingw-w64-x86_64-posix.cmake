# Cross build for 64-bit Windows with mingw-w64 from Debian (g++-mingw-w64-x86-64-posix).
# The -posix compilers: the win32 thread model of GCC 12 has no std::thread, and with both
# variants installed the unversioned names point to win32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRELIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRELIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRELIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRELIN_MINGW}-windres)

# Programs that need no DLL of the compiler beside them (libstdc++, libgcc, winpthread), and
# without the link time in their header: the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Libraries and headers only from the mingw-w64 root; programs of the build machine from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRELIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (ctest, gtest_discover_tests) run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../script/wine-run)
