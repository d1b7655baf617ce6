# Shared part of the ARM Linux toolchain files: ZELT_TRIPLE names the
# Debian multiarch triple, ZELT_QEMU the qemu-user emulator.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ZELT_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZELT_TRIPLE})
# The cross packages put headers and libraries under /usr/<triple>.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELT_QEMU} -L /usr/${ZELT_TRIPLE})
# Eigen (a test-only oracle) is headers only: the build machine's copy serves.
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen's package folder")
