# Installs the libraries as a CMake package: `find_package(testencoding)` then link
# `testencoding::encoded_list` (or `::encodings`, `::platform`). Headers go under
# include/testencoding, so a consumer writes the same includes as this project
# ("encoded_list/TestEncoding2.h") without clashing with anything else installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed names that cannot clash with other libraries: libtestencoding_platform.a.
foreach(Library IN LISTS TESTENCODING_LIBRARIES)
  set_target_properties(${Library} PROPERTIES OUTPUT_NAME testencoding_${Library})
endforeach()

set(TESTENCODING_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/testencoding)

install(TARGETS ${TESTENCODING_LIBRARIES}
  EXPORT testencodingTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/testencoding COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/testencoding)

install(EXPORT testencodingTargets
  NAMESPACE testencoding::
  DESTINATION ${TESTENCODING_CMAKE_DIR}
  COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/testencodingConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/testencodingConfig.cmake
  INSTALL_DESTINATION ${TESTENCODING_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/testencodingConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/testencodingConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/testencodingConfigVersion.cmake
  DESTINATION ${TESTENCODING_CMAKE_DIR}
  COMPONENT dev)
