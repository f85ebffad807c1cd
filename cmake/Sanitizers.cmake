# Build folders of their own for the sanitizers and the fuzzers (see the Makefile):
#   VELMORA_SANITIZE  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer over
#                     the libraries and the tests; any report fails the test.
#   VELMORA_FUZZ      the libFuzzer targets under fuzz/ too, and no benchmarks; needs clang. The
#                     libraries are built with the same sanitizers and fuzzer coverage, so one
#                     folder serves the sanitizer run of the tests and the fuzzers.
#   VELMORA_TEST_LABELS  builds only the test programs of these labels (every one when empty).
option(VELMORA_SANITIZE "Build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMORA_FUZZ "Build the libFuzzer targets (clang) instead of the tests and benchmarks" OFF)
set(VELMORA_TEST_LABELS "" CACHE STRING "Build only the test programs of these labels (all when empty)")

set(_velmora_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang 14 cannot emit the function-type check for coroutine frames ("Cannot represent a
  # difference across sections"); gcc has no such check either.
  list(APPEND _velmora_sanitizers -fno-sanitize=function)
endif()
if(VELMORA_SANITIZE)
  add_compile_options(${_velmora_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(${_velmora_sanitizers} -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
endif()
