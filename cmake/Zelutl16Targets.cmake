# SPDX-License-Identifier: MIT
# Per-target build settings shared by every target of the project.
# Nothing here touches the global compile flags.

set(CMAKE_CXX_EXTENSIONS OFF)

# Warnings as errors, for code of this project only.
function(zelutl16_set_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)
  endif()
endfunction()

# The sanitizers named in ZELUTL16_SANITIZERS, without recovery, so that
# the first report fails the run.
function(zelutl16_apply_sanitizers target)
  if(ZELUTL16_SANITIZERS)
    list(JOIN ZELUTL16_SANITIZERS "," sanitizers)
    target_compile_options(${target} PRIVATE
      -fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${sanitizers})
  endif()
endfunction()

# Everything a target of this project gets: the standard, warnings,
# sanitizers, and in a fuzzing build the coverage that guides the fuzzer.
function(zelutl16_configure_target target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  zelutl16_set_warnings(${target})
  zelutl16_apply_sanitizers(${target})
  if(ZELUTL16_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
