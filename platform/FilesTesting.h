#pragma once

namespace tavrelin::platform::seams {

// Tests only: temporary files behave as on a file system without files that have no name, or as
// in a root without /proc.
void UseNamedFiles(bool named) noexcept;
void HideProc(bool hidden) noexcept;

}  // namespace tavrelin::platform::seams
