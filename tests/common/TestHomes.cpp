// Linked into every test program on POSIX: what the programs keep for the user (the time stamps'
// state file, the trash) goes to folders of the build's own, never to the home folder of whoever
// runs the tests. A value already set (by ctest, say) stays.

#include <stdlib.h>

namespace {

const bool kHomesSet = [] {
  ::setenv("XDG_STATE_HOME", TAVRELIN_TEST_STATE_HOME, 0);
  ::setenv("XDG_DATA_HOME", TAVRELIN_TEST_DATA_HOME, 0);
  return true;
}();

}  // namespace
