file(REMOVE_RECURSE
  "CMakeFiles/binconv_convert.dir/convert/parse.cpp.o"
  "CMakeFiles/binconv_convert.dir/convert/parse.cpp.o.d"
  "libbinconv_convert.a"
  "libbinconv_convert.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/binconv_convert.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
