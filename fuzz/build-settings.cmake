# Initial cache of the fuzz build: clang, libFuzzer coverage and ASan+UBSan
# on everything, host and plug-in alike. The targets link libFuzzer itself.
set(CMAKE_C_COMPILER clang-14 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-14 CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${fuzz_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${fuzz_flags}" CACHE STRING "")
set(MGDUMP_FUZZ ON CACHE BOOL "")
set(MGDUMP_TESTS OFF CACHE BOOL "")
