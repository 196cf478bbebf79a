#include "batch/StampLedger.h"

#include <algorithm>
#include <optional>

#include "cipher/modCrypto.h"

namespace tavrelin::engine {
namespace {

// One stamp beyond the block's last use: CCrypto may move the last stamp handed out on by a
// second, which must still be this ledger's.
constexpr uint32_t kSpare = 1;
// A run that stops early leaves the rest of its block unused, and the next run starts after it;
// small blocks keep the stamps near the clock. A new block costs one flushed write.
constexpr std::size_t kMaxBlock = 256;

int32_t Plus(int32_t stamp, uint32_t seconds) {
  return static_cast<int32_t>(static_cast<uint32_t>(stamp) + seconds);
}

using platform::LaterStamp;
using platform::StampAfter;

}  // namespace

StampLedger::StampLedger(std::filesystem::path file, Clock clock, OnProblem onProblem)
    : file_(std::move(file)),
      clock_(clock ? std::move(clock) : Clock(GetTimeStamp)),
      onProblem_(std::move(onProblem)) {}

bool StampLedger::Took(const platform::StampUpdate& update) {
  const std::optional<platform::StampProblem>& problem =
      update.failed ? update.failed : update.repaired;
  if (problem) {
    problem_ = problem;
    if (onProblem_) onProblem_(*problem);
  }
  if (!update.failed) return true;
  durable_ = false;
  claimed_ = false;
  return false;
}

void StampLedger::Claim() {
  const auto size = static_cast<uint32_t>(std::min(wanted_, kMaxBlock)) + kSpare;
  int32_t start = 0;
  bool read = false;
  const auto update = platform::UpdateStampFile(file_, [&](std::optional<int32_t> last) {
    read = true;
    start = clock_();
    if (last) start = LaterStamp(start, Plus(*last, 1));
    if (started_) start = LaterStamp(start, cursor_);
    return Plus(start, size - 1);
  });
  if (!Took(update)) {
    // The file was read (or its copy), but the block could not be stored: the clock alone goes
    // on from past what was read, and the copy holds the block where it could be written.
    if (read) {
      cursor_ = start;
      started_ = true;
    }
    return;
  }
  claimed_ = true;
  end_ = Plus(start, size - 1);
  cursor_ = start;
  started_ = true;
}

void StampLedger::Reserve(std::size_t count) {
  wanted_ = std::max<std::size_t>(count, 1);
  if (durable_) Claim();
}

int32_t StampLedger::Next() {
  const int32_t now = clock_();
  int32_t stamp = started_ ? LaterStamp(now, cursor_) : now;
  if (durable_ && (!claimed_ || StampAfter(Plus(stamp, kSpare), end_))) {
    Claim();
    if (durable_) stamp = LaterStamp(now, cursor_);
  }
  cursor_ = Plus(stamp, 1);
  started_ = true;
  if (wanted_ > 1) --wanted_;
  return stamp;
}

bool StampLedger::Used(int32_t stamp) {
  cursor_ = started_ ? LaterStamp(cursor_, Plus(stamp, 1)) : Plus(stamp, 1);
  started_ = true;
  if (!durable_ || (claimed_ && !StampAfter(stamp, end_))) return true;
  // Beyond the block: it is this ledger's only if nobody has claimed past the block since.
  bool ours = false;
  const auto update = platform::UpdateStampFile(file_, [&](std::optional<int32_t> last) {
    ours = !last || !claimed_ || !StampAfter(*last, end_);
    if (!ours) return *last;
    return last ? LaterStamp(*last, stamp) : stamp;
  });
  if (!Took(update)) return false;
  if (ours) {
    end_ = LaterStamp(end_, stamp);
    claimed_ = true;
  }
  return ours;
}

void StampLedger::Record() {
  if (durable_ || !started_ || file_.empty()) return;
  // cursor_ is past every stamp handed out, and past the second CCrypto may move the last one on.
  const int32_t last = cursor_;
  (void)platform::UpdateStampFile(
      file_,
      [&](std::optional<int32_t> stored) { return stored ? LaterStamp(*stored, last) : last; },
      platform::kStampRecordPatience);
}

CCrypto::TimeSource StampLedger::Source() {
  return [this] { return Next(); };
}

}  // namespace tavrelin::engine
