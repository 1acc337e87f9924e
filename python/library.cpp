// The private shared copy of libvantor the Python package loads when the library is built static:
// the static libvantor is linked in whole (see CMakeLists.txt), so this file needs no code of its
// own. The vantor_* functions are the only names it exports, as in the shared libvantor.
