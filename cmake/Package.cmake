# Two Debian packages from one build: `testencoding`, the program, and
# `testencoding-dev`, the libraries with their headers and CMake package files.
set(CPACK_PACKAGE_NAME testencoding)
set(CPACK_PACKAGE_CONTACT "testencoding maintainers <maintainers@example.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_APP_PACKAGE_NAME testencoding)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_APP_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs and message box in the user's language.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "qt6-translations-l10n")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME testencoding-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libicu-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "The text-encoding libraries of testencoding: headers, static libraries and CMake package")

set(CPACK_COMPONENTS_ALL dev)
if(TARGET testencoding OR TARGET testencoding-convert)
  list(APPEND CPACK_COMPONENTS_ALL app)
endif()
include(CPack)
