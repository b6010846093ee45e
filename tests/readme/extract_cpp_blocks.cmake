# SPDX-License-Identifier: MIT
# Turns every ```cpp block of a Markdown file into one function of a C++
# source, and calls them all from main, so that the code shown compiles and
# runs. The #include lines of a block go to the top of the source; the rest
# of the block is the function's body.
#
#   cmake -DINPUT=README.md -DOUTPUT=readme_blocks.cpp -P extract_cpp_blocks.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" text)
# Semicolons and brackets would split or group CMake list elements: hide
# them while the blocks travel through lists.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${text}")

set(includes "")
set(functions "")
set(calls "")
set(index 0)
foreach(block IN LISTS blocks)
  math(EXPR index "${index} + 1")
  string(REGEX REPLACE "^```cpp\n(.*)```$" "\\1" block "${block}")
  string(REGEX MATCHALL "#include [^\n]*\n" blockIncludes "${block}")
  string(REGEX REPLACE "#include [^\n]*\n" "" body "${block}")
  string(APPEND includes ${blockIncludes})
  string(APPEND functions "// Block ${index} of the file.\nvoid Block${index}() {\n${body}}\n\n")
  string(APPEND calls "  Block${index}()<semicolon>\n")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "no cpp block in ${INPUT}")
endif()

# The blocks name only the library's headers; the standard ones they use
# come from here.
set(standardHeaders "")
foreach(header algorithm cstdint cstdio iostream sstream string string_view unordered_set vector)
  string(APPEND standardHeaders "#include <${header}>\n")
endforeach()

set(source "// Generated from ${INPUT}: do not edit.\n${standardHeaders}${includes}\nnamespace {\n\n${functions}}  // namespace\n\nint main() {\n${calls}}\n")
string(REPLACE "<semicolon>" ";" source "${source}")
string(REPLACE "<open>" "[" source "${source}")
string(REPLACE "<close>" "]" source "${source}")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
