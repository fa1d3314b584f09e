file(REMOVE_RECURSE
  "libbinconv_convert.a"
)
