// <vantor.h> as libvantor's own sources see it: its declarations exported, everything else of the
// library hidden. Each source that defines entry points includes this instead of <vantor.h>.
#pragma once

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
#include <vantor.h>
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
