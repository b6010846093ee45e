# SPDX-License-Identifier: MIT
# zelidx_core: everything of zelidx but its main, shared by the tool, its
# tests and the fuzz target of the index reader. Included, not added as a
# directory, so that the fuzz build can include it without the tools.

find_package(ZLIB REQUIRED)
# libdeflate expands the index's blocks and frames, whose expanded sizes
# are stored, each in one call, at about twice zlib's speed, and computes
# their checksums; zlib writes them, and reads gzip input.
find_path(ZELIDX_LIBDEFLATE_INCLUDE_DIR libdeflate.h)
if(ZELIDX_STATIC_LIBDEFLATE)
  find_library(ZELIDX_LIBDEFLATE_LIBRARY NAMES libdeflate.a deflate)
else()
  find_library(ZELIDX_LIBDEFLATE_LIBRARY NAMES deflate)
endif()
if(NOT ZELIDX_LIBDEFLATE_INCLUDE_DIR OR NOT ZELIDX_LIBDEFLATE_LIBRARY)
  message(FATAL_ERROR "zelidx needs libdeflate: install libdeflate-dev (Debian, Ubuntu), "
                      "or configure with -DZELUTL16_BUILD_TOOLS=OFF to build the library alone")
endif()
find_package(Threads REQUIRED)

add_library(zelidx_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/candidate_positions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collection_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_stamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manual_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_evaluator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/demo_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelidx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matching_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optional_sections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_sections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_terms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/word_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/word_positions.cpp)
target_include_directories(zelidx_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
# The library's objects go into this archive, so that the program carries
# the code it uses and starts without loading, relocating and binding a
# shared library (each query is a process of its own).
target_include_directories(zelidx_core SYSTEM PRIVATE ${ZELIDX_LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(zelidx_core PUBLIC zelutl16_objects ZLIB::ZLIB ${ZELIDX_LIBDEFLATE_LIBRARY}
                                         Threads::Threads)
# The demo's sample collection: in the source tree, and where an install puts
# it (tools/CMakeLists.txt), relative to the installed program.
include(GNUInstallDirs)
set(ZELIDX_INSTALL_SAMPLE_DIR ${CMAKE_INSTALL_DATADIR}/zelidx/sample)
file(RELATIVE_PATH zelidx_bin_to_sample
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${ZELIDX_INSTALL_SAMPLE_DIR})
target_compile_definitions(zelidx_core PRIVATE
  ZELIDX_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/data/sample"
  ZELIDX_INSTALLED_SAMPLE_DIR="${zelidx_bin_to_sample}"
  ZELIDX_VERSION="${PROJECT_VERSION}")
zelutl16_configure_target(zelidx_core)
