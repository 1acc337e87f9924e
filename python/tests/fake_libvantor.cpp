// A library that says it is libvantor VANTOR_FAKE_VERSION and has nothing else: the package must
// refuse it by its version as it loads it.
extern "C" __attribute__((visibility("default"))) const char* vantor_version(void) {
  return VANTOR_FAKE_VERSION;
}
