#pragma once

#include "common/RuntimeError.h"

namespace tavrelin::testing {

// The number of the run-time error that Call raises (6 overflow, 9 subscript), or 0 when it
// returns normally.
template <class Call>
int ErrorOf(Call&& call) {
  try {
    call();
  } catch (const RuntimeError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace tavrelin::testing
