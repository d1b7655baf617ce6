# Cross-compiling toolchain for 64-bit ARM Linux: clang for the target
# triple over Debian's cross sysroot packages (libc6-dev-arm64-cross,
# libstdc++-12-dev-arm64-cross, binutils-aarch64-linux-gnu), which coexist
# with g++-multilib. Executables run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZELT_TRIPLE aarch64-linux-gnu)
set(ZELT_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-clang.cmake)
