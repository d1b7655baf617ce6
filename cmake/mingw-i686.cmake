# Cross-compiling toolchain for 32-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-i686). The DLL links the GCC and C++ runtimes
# statically, so it depends on system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELT_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELT_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ZELT_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${ZELT_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
