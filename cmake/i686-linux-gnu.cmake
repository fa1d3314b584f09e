# Cross-builds for i686 Linux (Debian packages g++-i686-linux-gnu and qemu-user).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BINCONV_TRIPLE i686-linux-gnu)
set(BINCONV_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
