# Cross-builds for aarch64 Linux (Debian packages g++-aarch64-linux-gnu and qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BINCONV_TRIPLE aarch64-linux-gnu)
set(BINCONV_QEMU aarch64)
set(BINCONV_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
