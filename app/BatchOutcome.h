#pragma once

#include "batch/include/Engine.h"

namespace tavrelin::dialog {

// What the dialog knows of a batch: the engine's outcomes, notices and progress reports. Paths
// are the system's bytes (see NativeName.h).
using engine::FileOutcome;
using engine::FileStatus;
using engine::Notice;
using engine::Progress;

}  // namespace tavrelin::dialog
