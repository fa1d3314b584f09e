file(REMOVE_RECURSE
  "libbinconv_app.a"
)
