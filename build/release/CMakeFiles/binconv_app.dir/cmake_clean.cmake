file(REMOVE_RECURSE
  "CMakeFiles/binconv_app.dir/app/arguments.cpp.o"
  "CMakeFiles/binconv_app.dir/app/arguments.cpp.o.d"
  "CMakeFiles/binconv_app.dir/app/failure.cpp.o"
  "CMakeFiles/binconv_app.dir/app/failure.cpp.o.d"
  "CMakeFiles/binconv_app.dir/app/files.cpp.o"
  "CMakeFiles/binconv_app.dir/app/files.cpp.o.d"
  "CMakeFiles/binconv_app.dir/app/platform_posix.cpp.o"
  "CMakeFiles/binconv_app.dir/app/platform_posix.cpp.o.d"
  "CMakeFiles/binconv_app.dir/app/report.cpp.o"
  "CMakeFiles/binconv_app.dir/app/report.cpp.o.d"
  "CMakeFiles/binconv_app.dir/app/run.cpp.o"
  "CMakeFiles/binconv_app.dir/app/run.cpp.o.d"
  "libbinconv_app.a"
  "libbinconv_app.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/binconv_app.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
