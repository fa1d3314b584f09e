# Cross-builds for i686 Linux (Debian packages g++-i686-linux-gnu and qemu-user).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BINCONV_TRIPLE i686-linux-gnu)
set(BINCONV_QEMU i386)
set(BINCONV_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# qemu-i386 hangs in pthread_create for a dynamically linked program, but
# starts and joins the threads of a static one: linked statically, the test
# build runs its workers under qemu like the other machines.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
