#pragma once

#include <windows.h>

#include <functional>

#include "app/win32/Win32BatchController.h"

namespace tavrelin::win32 {

// The whole program after its entry point: the arguments from the command line, the dialog, and
// its message loop until the dialog is closed. Prepare: what tests change in the batch runner
// before the dialog is shown (its system calls, its progress delay). Returns the exit code.
int RunProgram(HINSTANCE Instance, int ShowCommand,
               const std::function<void(Win32BatchController&)>& Prepare = {});

}  // namespace tavrelin::win32
