#pragma once

#include <guiddef.h>

namespace tavrelin::win32 {

// The class through which Explorer hands the program a selection of any size: the installer
// registers it as the DropTarget of the shell verbs it adds, with tavrelin.exe as its local
// server. Explorer starts the program, asks it for the class's drop target and drops the
// selection on it, so that no name goes through the command line and its 32,767 characters.
// The text is the registry's form of the same class; packaging/windows reads it from here.
inline constexpr CLSID kDropTargetClass = {
    0x2e469176, 0x3f85, 0x40e8, {0x99, 0x80, 0x15, 0xaa, 0xb6, 0xd0, 0x4e, 0x04}};
inline constexpr wchar_t kDropTargetClassText[] = L"{2E469176-3F85-40E8-9980-15AAB6D04E04}";

}  // namespace tavrelin::win32
