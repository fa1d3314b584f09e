# Empty dependencies file for binconv_app.
# This may be replaced when dependencies are built.
