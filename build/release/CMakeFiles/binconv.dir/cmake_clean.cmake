file(REMOVE_RECURSE
  "CMakeFiles/binconv.dir/app/main.cpp.o"
  "CMakeFiles/binconv.dir/app/main.cpp.o.d"
  "binconv"
  "binconv.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/binconv.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
