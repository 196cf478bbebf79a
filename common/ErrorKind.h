#pragma once

namespace tavrelin {

// What went wrong with a file, in terms that do not depend on the system: the platform's errors
// and the engine's outcomes share this list.
enum class ErrorKind {
  None,
  NotFound,
  Exists,
  IsDirectory,
  NotDirectory,
  SpecialFile,  // a device, FIFO or socket where a regular file is wanted
  NoAccess,
  NoSpace,
  QuotaExceeded,
  TooLarge,
  NameTooLong,
  ReadOnly,
  InUse,
  TooManyFiles,
  LinkLoop,
  OtherFileSystem,
  NoMemory,
  Interrupted,
  Cancelled,
  NotSupported,
  Invalid,
  Io,
  Other,
};

}  // namespace tavrelin
