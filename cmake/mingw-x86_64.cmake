# Cross-compiling toolchain for 64-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64). The DLL links the GCC and C++ runtimes
# statically, so it depends on system DLLs only. Executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELT_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
