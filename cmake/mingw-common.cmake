# Shared part of the MinGW-w64 toolchain files: ZELT_MINGW_PREFIX names the
# compiler prefix. The POSIX threading flavour of the compilers gives the
# tests std::mutex; every runtime, its thread library included, is linked
# in statically, so the DLL and the programs depend on system DLLs only.
set(CMAKE_C_COMPILER ${ZELT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELT_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Eigen (a test-only oracle) is headers only: the build machine's copy serves.
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen's package folder")
