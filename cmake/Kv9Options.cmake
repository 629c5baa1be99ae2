# Compiler flags shared by every target of the project.
add_library(kv9_options INTERFACE)
target_compile_options(kv9_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>)
# KV9_WERROR: a warning in the project's own code (src, tests, tools, bench) fails the build.
# The headers of the libraries we use are system headers, whose warnings the compiler keeps to
# itself. On in every build `make test` makes.
if(KV9_WERROR)
  target_compile_options(kv9_options INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>)
endif()

if(KV9_SANITIZE)
  set(KV9_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${KV9_SAN_FLAGS})
  add_link_options(${KV9_SAN_FLAGS})
endif()
if(KV9_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KV9_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KV9_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(KV9_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${KV9_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
