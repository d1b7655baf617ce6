# Cross-compiling toolchain for 32-bit ARM Linux, hard-float (Debian armhf:
# ARMv7, VFPv3-D16): clang for the target triple over Debian's cross sysroot
# packages (libc6-dev-armhf-cross, libstdc++-12-dev-armhf-cross,
# binutils-arm-linux-gnueabihf), which coexist with g++-multilib.
# Executables run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ZELT_TRIPLE arm-linux-gnueabihf)
set(ZELT_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-clang.cmake)
