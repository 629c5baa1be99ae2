# What both mingw-w64 toolchain files share; each sets KV9_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. The posix thread variant of the compilers provides std::thread
# and std::mutex (through winpthread, linked statically into every binary).
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${KV9_MINGW_TRIPLE}-gcc-posix ${KV9_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KV9_MINGW_TRIPLE}-g++-posix ${KV9_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KV9_MINGW_TRIPLE}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${KV9_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthread go into each binary, so kv9.dll needs nothing but the
# system's own DLLs whatever the host has installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs built here run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# GCC for Windows cannot align the stack to 32 bytes, so a 256-bit value it keeps on the stack
# may lie misaligned; the assembler turns every aligned vector move into an unaligned one, which
# costs nothing on an aligned address.
set(KV9_MINGW_VECTOR_FLAGS "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "${KV9_MINGW_VECTOR_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KV9_MINGW_VECTOR_FLAGS}")
