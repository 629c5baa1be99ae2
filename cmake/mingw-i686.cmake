# Cross build for 32-bit Windows with Debian's mingw-w64 (i686-w64-mingw32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KV9_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Floating point in SSE2 registers, as on x86_64: the x87 unit rounds through 80-bit registers
# and would render other samples than the 64-bit and Linux builds. A host may call the plug-in
# with a stack aligned to 4 bytes only (all 32-bit Windows promises), so functions that keep
# SSE values on the stack align it themselves.
set(CMAKE_C_FLAGS_INIT "${KV9_MINGW_VECTOR_FLAGS} -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "${KV9_MINGW_VECTOR_FLAGS} -msse2 -mfpmath=sse -mstackrealign")
