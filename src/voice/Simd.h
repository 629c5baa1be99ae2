// Which vector instructions the render loops may use. SSE2 is part of every x86-64 processor;
// without it the loops fall back to plain code with the same results.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KV9_SSE2 1
#include <emmintrin.h>
#else
#define KV9_SSE2 0
#endif
