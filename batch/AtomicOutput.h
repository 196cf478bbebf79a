#pragma once

#include <sys/types.h>

#include <string>

namespace tavrelin::batch {

// A file that appears at its path whole or not at all. The data goes to a temporary file in the
// same folder (anonymous where the file system allows it, so that not even a killed process
// leaves it behind); Commit flushes it to disk and renames it over the path. Without a Commit the
// temporary file is removed and an existing file at the path stays exactly as it was.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(AtomicOutput&& other) noexcept;
  AtomicOutput& operator=(AtomicOutput&& other) noexcept;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // False with errno set when no temporary file can be made beside path.
  bool Open(const std::string& path);

  [[nodiscard]] int fd() const noexcept { return fd_; }

  // Gives the file the permission bits `mode`, flushes it, and renames it over the path.
  // False with errno set on failure, after which the temporary file is gone.
  bool Commit(mode_t mode);

  // Removes the temporary file (also what the destructor does without a Commit).
  void Abort() noexcept;

 private:
  [[nodiscard]] std::string TempName() const;

  std::string path_;
  std::string dir_;
  std::string tempName_;  // set once the temporary file has a name in the folder
  int fd_ = -1;
  bool anonymous_ = false;
};

}  // namespace tavrelin::batch
