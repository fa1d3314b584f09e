# GoogleTest for the tests. The host's libraries are built for the host: a
# cross build compiles its own from the sources of Debian's googletest
# package, with GoogleTest's own settings, warnings not made errors.
if(CMAKE_CROSSCOMPILING)
  set(BINCONV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, for cross builds")
  block()
    set(INSTALL_GTEST OFF)
    set(BUILD_GMOCK OFF)
    set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
    add_subdirectory(${BINCONV_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)  # gives GTest::gtest_main
  endblock()
else()
  find_package(GTest REQUIRED)
endif()
