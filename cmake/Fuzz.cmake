# libFuzzer targets. Every library of the build gets the fuzzer's coverage
# instrumentation so the fuzzers see inside it; the tests of the same build
# link without the fuzzer's main and run as usual. The fuzzers want the memory
# and undefined-behaviour checks too, so this goes with TACHY_SANITIZE.
if(TACHY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TACHY_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT TACHY_SANITIZE MATCHES "address")
    message(FATAL_ERROR "TACHY_FUZZ needs -DTACHY_SANITIZE=address,undefined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
