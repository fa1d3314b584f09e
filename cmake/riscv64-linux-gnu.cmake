# Cross-builds for 64-bit RISC-V Linux (Debian packages g++-riscv64-linux-gnu and qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BINCONV_TRIPLE riscv64-linux-gnu)
set(BINCONV_QEMU riscv64)
set(BINCONV_DEBIAN_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
