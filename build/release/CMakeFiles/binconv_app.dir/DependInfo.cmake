
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/app/arguments.cpp" "CMakeFiles/binconv_app.dir/app/arguments.cpp.o" "gcc" "CMakeFiles/binconv_app.dir/app/arguments.cpp.o.d"
  "/work/main/app/failure.cpp" "CMakeFiles/binconv_app.dir/app/failure.cpp.o" "gcc" "CMakeFiles/binconv_app.dir/app/failure.cpp.o.d"
  "/work/main/app/files.cpp" "CMakeFiles/binconv_app.dir/app/files.cpp.o" "gcc" "CMakeFiles/binconv_app.dir/app/files.cpp.o.d"
  "/work/main/app/platform_posix.cpp" "CMakeFiles/binconv_app.dir/app/platform_posix.cpp.o" "gcc" "CMakeFiles/binconv_app.dir/app/platform_posix.cpp.o.d"
  "/work/main/app/report.cpp" "CMakeFiles/binconv_app.dir/app/report.cpp.o" "gcc" "CMakeFiles/binconv_app.dir/app/report.cpp.o.d"
  "/work/main/app/run.cpp" "CMakeFiles/binconv_app.dir/app/run.cpp.o" "gcc" "CMakeFiles/binconv_app.dir/app/run.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/release/CMakeFiles/binconv_convert.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
