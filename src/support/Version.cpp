#include <VantorLibCpp/version.h>

namespace VantorLibCpp {

const char* Version() {
  return VANTORLIBCPP_VERSION_STRING;  // compiled into the library, not the host
}

}  // namespace VantorLibCpp
