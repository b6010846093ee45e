# SPDX-License-Identifier: MIT
# Per-target build settings shared by every target of the project.
# Nothing here touches the global compile flags.

# Warnings, for code of this project only, and as errors when the project
# is built on its own (ZELUTL16_WARNINGS_AS_ERRORS): inside another project a
# newer compiler's new warning must not break that project's build.
# -Wsign-conversion is part of clang's -Wconversion but not of g++'s: named
# here, it makes both compilers report the same conversions.
function(zelutl16_set_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
      $<$<BOOL:${ZELUTL16_WARNINGS_AS_ERRORS}>:-Werror>)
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
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  zelutl16_set_warnings(${target})
  zelutl16_apply_sanitizers(${target})
  if(ZELUTL16_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
