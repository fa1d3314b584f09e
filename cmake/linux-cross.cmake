# Shared part of the Linux cross toolchains: the including file sets
# BINCONV_TRIPLE, BINCONV_QEMU, CMAKE_SYSTEM_PROCESSOR and
# BINCONV_DEBIAN_ARCH, the machine's name in a .deb. Debian's cross compilers
# (g++-<triple>) bring their libraries under /usr/<triple>, and qemu-user runs
# what they build; binfmt is not relied on, so the emulator is named.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${BINCONV_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BINCONV_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${BINCONV_QEMU};-L;/usr/${BINCONV_TRIPLE})
