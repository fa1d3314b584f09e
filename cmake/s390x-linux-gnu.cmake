# Cross-builds for s390x Linux (Debian packages g++-s390x-linux-gnu and qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BINCONV_TRIPLE s390x-linux-gnu)
set(BINCONV_QEMU s390x)
set(BINCONV_DEBIAN_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
