// Linked into every test program: what the programs keep for the user (the time stamps' state
// file, the trash) goes to folders of the build's own, never to the home folder of whoever runs
// the tests. A value already set (by ctest, say) stays.

#include "tests/common/TestEnv.h"

namespace {

#ifndef _WIN32
void SetUnlessSet(const char* name, const char* value) {
  if (!tavrelin::testing::GetEnv(name)) tavrelin::testing::SetEnv(name, std::string(value));
}
#endif

const bool kHomesSet = [] {
#ifdef _WIN32
  // The state file lives under %LOCALAPPDATA%, which Windows (and wine) always sets: replaced.
  tavrelin::testing::SetEnv("LOCALAPPDATA", std::string(TAVRELIN_TEST_STATE_HOME));
#else
  SetUnlessSet("XDG_STATE_HOME", TAVRELIN_TEST_STATE_HOME);
  SetUnlessSet("XDG_DATA_HOME", TAVRELIN_TEST_DATA_HOME);
#endif
  return true;
}();

}  // namespace
