#pragma once

#include <cstdint>

namespace tavrelin::platform::seams {

// Tests only: temporary files behave as on a file system without files that have no name, or as
// in a root without /proc.
void UseNamedFiles(bool named) noexcept;
void HideProc(bool hidden) noexcept;
#ifndef _WIN32
// Tests only: the type that every folder's file system reports (statfs's f_type); 0 for the real
// one.
void ReportFileSystemType(uint64_t type) noexcept;
#endif

}  // namespace tavrelin::platform::seams
