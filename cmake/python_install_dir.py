"""Prints the folder, relative to any prefix, that this interpreter's prefix layout gives pure
Python packages: lib/python3.X/site-packages. A Python installed at the prefix, or a virtual
environment made there, looks in it by itself."""

import os
import sysconfig

base = os.path.abspath(os.sep + "prefix")
path = sysconfig.get_path("purelib", "posix_prefix", vars={"base": base, "platbase": base})
print(os.path.relpath(path, base))
