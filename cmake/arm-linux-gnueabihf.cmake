# Cross-builds for 32-bit ARM Linux with hardware floating point, Debian's
# armhf (Debian packages g++-arm-linux-gnueabihf and qemu-user). The machine
# is named by that ABI: uname's armv7l says nothing of how floats are passed,
# and an armel system on the same CPU cannot run this build.
set(CMAKE_SYSTEM_PROCESSOR armhf)
set(BINCONV_TRIPLE arm-linux-gnueabihf)
set(BINCONV_QEMU arm)
set(BINCONV_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
