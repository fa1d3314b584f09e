# Empty dependencies file for binconv.
# This may be replaced when dependencies are built.
