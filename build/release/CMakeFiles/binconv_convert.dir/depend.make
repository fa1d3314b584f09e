# Empty dependencies file for binconv_convert.
# This may be replaced when dependencies are built.
