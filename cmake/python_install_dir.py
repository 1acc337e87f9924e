"""Prints where the package goes under the prefix given, relative to it: where this interpreter
looks by itself when the prefix is one of its own (Debian's /usr/local gives
lib/python3.X/dist-packages), else the prefix's site-packages (lib/python3.X/site-packages)."""

import os
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
own = sysconfig.get_path("purelib")
if not own.startswith(prefix + os.sep):
    own = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(own, prefix))
