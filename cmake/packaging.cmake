# `cpack` (or the `package` target) in a Windows build gives
# binconv-<version>-win64.zip; in a Linux build a .deb, or with
# BINCONV_ARCHIVE binconv-<version>-linux-<machine>.tar.gz.
set(CPACK_PACKAGE_NAME binconv)
set(CPACK_PACKAGE_VENDOR "The binconv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "binconv-${PROJECT_VERSION}-win64")
elseif(BINCONV_ARCHIVE)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME "binconv-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The binconv developers <maintainers@users.noreply.c-seed-52b95915.example>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # A static program depends on no package; a dynamic one on the libraries
  # that dpkg-shlibdeps finds it needs.
  if(NOT BINCONV_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # A cross build names its machine as Debian does; a native one takes
  # dpkg's own name for it.
  if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BINCONV_DEBIAN_ARCH})
  endif()
  # Below the summary line, the description that package tools show.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
binconv MODE INPUT OUTPUT reads a text file line by line and writes one
line, ended by CR LF, for every line it reads. In mode K each line holds a
signed 32-bit integer, in decimal or hexadecimal, and becomes its 32-bit
pattern in binary digits, padded with zeros to at least 24 digits. In mode
D each line of binary digits becomes its unsigned decimal value.
.
A line that is not a valid integer ends the run with a three-line report
on standard error and exit status 1. Files of any size convert in constant
memory.]])
  # The changelog names the version the package is built as.
  file(STRINGS "${PROJECT_SOURCE_DIR}/doc/changelog" changelog_entry LIMIT_COUNT 1)
  if(NOT changelog_entry MATCHES "^binconv \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "doc/changelog: its first entry is not version ${PROJECT_VERSION}")
  endif()
endif()

# Two builds of one source give the same bytes: the packages' time stamps are
# SOURCE_DATE_EPOCH when it is set while packaging, else the time of the
# changelog's latest entry, which cpack takes from the file written here.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/changelog)
file(STRINGS "${PROJECT_SOURCE_DIR}/doc/changelog" changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s
                OUTPUT_VARIABLE changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/package_time.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${changelog_time})\nendif()\n")

include(CPack)
