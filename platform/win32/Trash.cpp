#include "Trash.h"

namespace tavrelin::platform {

// The Recycle Bin takes files through the shell's file operations, which the dialog uses; the
// engine's replace-in-one-step way has no Windows form yet.
Error KeepInTrash(const std::string&, TrashEntry&) { return ErrorOf(ErrorKind::NotSupported); }

void DropFromTrash(const TrashEntry&) noexcept {}

}  // namespace tavrelin::platform
