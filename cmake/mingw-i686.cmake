# Cross-compiling toolchain for 32-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-i686). The DLL links the GCC and C++ runtimes
# statically, so it depends on system DLLs only. Executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELT_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
