# SPDX-License-Identifier: MIT
# Install rules: the library, its headers, a CMake package, a pkg-config
# file and the licence, all in the component zelutl16 (the tool zelidx has a
# component of its own, see tools/CMakeLists.txt).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zelutl16
  EXPORT zelutl16Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT zelutl16)

set(ZELUTL16_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelutl16)

install(EXPORT zelutl16Targets
  NAMESPACE zelutl16::
  DESTINATION ${ZELUTL16_CMAKE_DIR}
  COMPONENT zelutl16)

# The same targets for a consumer that uses this build tree directly.
export(EXPORT zelutl16Targets
  NAMESPACE zelutl16::
  FILE ${PROJECT_BINARY_DIR}/zelutl16Targets.cmake)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/zelutl16Config.cmake.in
  ${PROJECT_BINARY_DIR}/zelutl16Config.cmake
  INSTALL_DESTINATION ${ZELUTL16_CMAKE_DIR})

write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/zelutl16ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

install(FILES
  ${PROJECT_BINARY_DIR}/zelutl16Config.cmake
  ${PROJECT_BINARY_DIR}/zelutl16ConfigVersion.cmake
  DESTINATION ${ZELUTL16_CMAKE_DIR}
  COMPONENT zelutl16)

# The pkg-config file finds the prefix relative to its own place, so that
# it stays right wherever the tree is installed (cmake --install --prefix).
set(ZELUTL16_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZELUTL16_PKGCONFIG_TO_PREFIX
  /prefix/${ZELUTL16_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZELUTL16_PKGCONFIG_TO_PREFIX "${ZELUTL16_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelutl16.pc.in
  ${PROJECT_BINARY_DIR}/zelutl16.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelutl16.pc
  DESTINATION ${ZELUTL16_PKGCONFIG_DIR}
  COMPONENT zelutl16)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT zelutl16)
