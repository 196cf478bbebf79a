/*
 * Hands the program's start to RunProgram and returns its result.
 */
#include <windows.h>

#include "app/win32/Program.h"

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int ShowCommand) {
  return tavrelin::win32::RunProgram(Instance, ShowCommand);
}
