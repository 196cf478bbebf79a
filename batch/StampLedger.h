#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cipher/CCrypto.h"
#include "platform/StampFile.h"

namespace tavrelin::engine {

// Time stamps that never repeat for one user on one machine: not across runs, not across
// processes that run at once (the dialog and the command-line tool), not after the clock was set
// back. Two containers with one passphrase and one stamp share their keystream, so every stamp
// that may reach a header is claimed in the user's state file (StampFile) before it is handed
// out: a block at a time, from the clock or from just after the last stamp anyone claimed,
// whichever is later.
//
// Stamps are 32-bit local wall-clock seconds (GetTimeStamp) and are compared the way they wrap,
// as CCrypto compares them. When the state file cannot be used (no home folder, a read-only or
// full disk, a lock that never comes) the ledger says so (Durable false, Problem, and onProblem
// at once) and goes on with the clock alone: later stamps than it handed out before (and than
// the file or its copy held, where either could be read), but no promise across runs. Where the
// lock could be had, the copy in the lock file still takes the stamps claimed; Record tries once
// more at the end of the run. A state file that holds no stamp is replaced by a sound one, and
// onProblem says that too.
//
// One thread at a time; the ledger must outlive the TimeSource it hands out.
class StampLedger {
 public:
  using Clock = CCrypto::TimeSource;
  using OnProblem = std::function<void(const platform::StampProblem&)>;

  // file: the state file (empty: none, the clock alone). clock: GetTimeStamp unless given.
  // onProblem: told of every problem with the file as it happens.
  explicit StampLedger(std::filesystem::path file = platform::DefaultStampFile(),
                       Clock clock = nullptr, OnProblem onProblem = nullptr);

  // Claims a block for count more stamps (and a spare for a stamp that CCrypto moves on), on
  // disk before this returns. Optional: Next claims a block when it has none, and a new one when
  // the block runs out or the clock has passed it.
  void Reserve(std::size_t count);

  // The next stamp: later than every stamp this ledger handed out or was told of, and than every
  // stamp any other ledger on the file claimed; the clock's own second when that is later still.
  [[nodiscard]] int32_t Next();

  // The stamp that actually reached a header: CCrypto moves a stamp on by a second when its seed
  // words are unusable, or when the object encoded with it before. Later stamps pass it. False
  // when it lies beyond what this ledger claimed and may have been claimed by another ledger
  // meanwhile: the header must not be used then.
  [[nodiscard]] bool Used(int32_t stamp);

  // At the end of a run that went on with the clock alone: one more try, waiting
  // kStampRecordPatience at most for the lock, to record the stamps it handed out, so that the
  // next run starts past them. Nothing is said of a try that fails: the problem was told before.
  void Record();

  // CCrypto's time source drawing on Next.
  [[nodiscard]] CCrypto::TimeSource Source();

  // False once the state file could not be used; Problem then says why.
  [[nodiscard]] bool Durable() const noexcept { return durable_; }
  [[nodiscard]] const std::optional<platform::StampProblem>& Problem() const noexcept {
    return problem_;
  }

 private:
  void Claim();
  // What an update of the file said: false when it failed, and the ledger gave up on the file.
  bool Took(const platform::StampUpdate& update);

  std::filesystem::path file_;
  Clock clock_;
  OnProblem onProblem_;
  bool durable_ = true;
  std::optional<platform::StampProblem> problem_;
  bool claimed_ = false;  // a block is held: end_ is its last stamp
  int32_t end_ = 0;
  bool started_ = false;  // cursor_ is the earliest stamp that may still be handed out
  int32_t cursor_ = 0;
  std::size_t wanted_ = 1;  // stamps the run still expects, for the size of the next block
};

}  // namespace tavrelin::engine
