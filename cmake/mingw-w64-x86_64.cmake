# Cross-builds the 64-bit Windows console program on Linux with mingw-w64
# (Debian package g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix flavour: its C++ library has std::thread (the win32 one of GCC 12
# has not).
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: libstdc++, libgcc and winpthread linked in, so it
# runs without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# GCC on Windows does not align the stack for 256-bit values, so a spilled
# one would fault on an aligned move; the assembler makes every such move an
# unaligned one, which costs nothing on aligned data (the AVX2 kernels,
# convert/target.h).
set(CMAKE_CXX_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
