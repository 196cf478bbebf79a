// The module the page and its worker call: the engine's rules and stream door, and the dialog's
// texts, as plain C functions over the module's memory. Strings go in as UTF-8 (names) or UTF-16
// (passphrases) and come out as UTF-16 through Out(); one call at a time, as a page's thread
// makes them.

#include <emscripten/emscripten.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchTexts.h"
#include "app/DialogTexts.h"
#include "app/NativeName.h"
#include "app/PassphraseInput.h"
#include "batch/include/Engine.h"
#include "batch/include/StreamCoder.h"
#include "common/SecureWipe.h"
#include "random/Keystream.h"
#include "web/WebTexts.h"

namespace {

using namespace tavrelin;
using engine::FileOutcome;
using engine::FileStatus;

std::u16string out;
std::vector<std::string> entries;
std::vector<FileOutcome> outcomes;
dialog::Summary summary;
engine::StreamCoder coder;
engine::StreamCoder::Header header{};

int SetOut(std::u16string_view text) {
  out.assign(text);
  return static_cast<int>(out.size());
}

std::u16string_view Passphrase(const char16_t* text, int length) {
  return {text, static_cast<std::size_t>(length)};
}

struct NamedText {
  std::string_view name;
  std::u16string_view text;
};

// The texts the page shows as they stand, by the name they have in the headers.
constexpr NamedText kTexts[] = {
    {"kDialogCaption", dialog::texts::kDialogCaption},
    {"kDialogDescription", dialog::texts::kDialogDescription},
    {"kPassphraseLabel", dialog::texts::kPassphraseLabel},
    {"kPassphraseDescription", dialog::texts::kPassphraseDescription},
    {"kActionButton", dialog::texts::kActionButton},
    {"kActionDescription", dialog::texts::kActionDescription},
    {"kListName", dialog::texts::kListName},
    {"kListDescription", dialog::texts::kListDescription},
    {"kNoFilesTitle", dialog::texts::kNoFilesTitle},
    {"kNoFilesText", dialog::texts::kNoFilesText},
    {"kWeakTitle", dialog::texts::kWeakTitle},
    {"kProgressCancel", dialog::texts::kProgressCancel},
    {"kCloseQuestion", dialog::texts::kCloseQuestion},
    {"kPageTitle", web::texts::kPageTitle},
    {"kFilesLabel", web::texts::kFilesLabel},
    {"kDropHint", web::texts::kDropHint},
    {"kFolderButton", web::texts::kFolderButton},
    {"kFolderNone", web::texts::kFolderNone},
    {"kFolderChosen", web::texts::kFolderChosen},
    {"kRemove", web::texts::kRemove},
    {"kBatchProgress", web::texts::kBatchProgress},
    {"kYes", web::texts::kYes},
    {"kNo", web::texts::kNo},
    {"kOk", web::texts::kOk},
    {"kDone", web::texts::kDone},
    {"kStampsNotDurable", web::texts::kStampsNotDurable},
    {"kTooManyDownloads", web::texts::kTooManyDownloads},
    {"kHandedToDownloads", web::texts::kHandedToDownloads},
};

struct NamedStatus {
  std::string_view name;
  FileStatus status;
};

constexpr NamedStatus kStatuses[] = {
    {"Written", FileStatus::Written},
    {"Skipped", FileStatus::Skipped},
    {"WrongPassphrase", FileStatus::WrongPassphrase},
    {"NoContainer", FileStatus::NoContainer},
    {"Undecodable", FileStatus::Undecodable},
    {"OutputExists", FileStatus::OutputExists},
    {"OutputTwice", FileStatus::OutputTwice},
    {"NoOutputName", FileStatus::NoOutputName},
    {"Failed", FileStatus::Failed},
    {"Cancelled", FileStatus::Cancelled},
    {"NotProcessed", FileStatus::NotProcessed},
};

struct NamedKind {
  std::string_view name;
  engine::ErrorKind kind;
};

// The browser's errors (DOMException names) as the system's error kinds that the dialog words.
constexpr NamedKind kKinds[] = {
    {"NotFoundError", engine::ErrorKind::NotFound},
    {"NotReadableError", engine::ErrorKind::Io},
    {"NotAllowedError", engine::ErrorKind::NoAccess},
    {"SecurityError", engine::ErrorKind::NoAccess},
    {"QuotaExceededError", engine::ErrorKind::QuotaExceeded},
    {"NoModificationAllowedError", engine::ErrorKind::ReadOnly},
    {"InvalidModificationError", engine::ErrorKind::InUse},
    {"AbortError", engine::ErrorKind::Interrupted},
    {"TypeMismatchError", engine::ErrorKind::IsDirectory},
    // The page's own: the browser takes no more downloads from this run (worker.js).
    {"TooManyDownloads", engine::ErrorKind::TooManyFiles},
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char16_t* tv_out() { return out.c_str(); }

EMSCRIPTEN_KEEPALIVE void tv_out_wipe() { SecureWipe(out); }

// A text by its name; -1 for a name that has none.
EMSCRIPTEN_KEEPALIVE int tv_text(const char* name) {
  for (const NamedText& t : kTexts)
    if (t.name == name) return SetOut(t.text);
  return -1;
}

// 1 where the name is decrypted, 0 where it is encrypted.
EMSCRIPTEN_KEEPALIVE int tv_decrypts(const char* name) {
  return engine::DirectionOf(name) == engine::Direction::Decrypt;
}

EMSCRIPTEN_KEEPALIVE int tv_output_name(const char* name) {
  const std::string output = engine::OutputPathFor(name, engine::DirectionOf(name));
  return SetOut(DecodeNativeName(output));
}

// 0 for a passphrase that encrypts as strongly as it looks; otherwise 1, and Out() holds the
// question to ask before encrypting with it.
EMSCRIPTEN_KEEPALIVE int tv_weakness(const char16_t* text, int length) {
  const engine::PassphraseWeakness weakness = engine::CheckPassphrase(Passphrase(text, length));
  if (!weakness.Weak()) return 0;
  SetOut(dialog::WeakPassphraseQuestion(weakness));
  return 1;
}

std::size_t cutLength = 0;

// After text was put into the passphrase box (its content `text`, the cursor after the inserted
// part): where the part to cut starts, -1 for none; tv_cut_length says how long it is.
EMSCRIPTEN_KEEPALIVE int tv_line_break_cut(const char16_t* text, int length, int cursor) {
  const auto cut = dialog::LineBreakCut(Passphrase(text, length), static_cast<std::size_t>(cursor));
  if (!cut) return -1;
  cutLength = cut->Length;
  return static_cast<int>(cut->From);
}

EMSCRIPTEN_KEEPALIVE int tv_cut_length() { return static_cast<int>(cutLength); }

// The progress window's title for a batch over the names added since the last clear.
EMSCRIPTEN_KEEPALIVE void tv_entries_clear() { entries.clear(); }
EMSCRIPTEN_KEEPALIVE void tv_entry_add(const char* name) { entries.emplace_back(name); }
EMSCRIPTEN_KEEPALIVE int tv_progress_title() { return SetOut(dialog::ProgressTitle(entries)); }

EMSCRIPTEN_KEEPALIVE void tv_outcomes_clear() { outcomes.clear(); }

// One file's outcome for the summary. For Failed: at the input (1) or the output (2), the
// browser's name for the error and its text (UTF-8).
EMSCRIPTEN_KEEPALIVE int tv_outcome_add(const char* path, const char* status, int error,
                                        const char* kind, const char* detail) {
  FileOutcome o;
  o.path = path;
  bool known = false;
  for (const NamedStatus& s : kStatuses)
    if (s.name == status) o.status = s.status, known = true;
  if (!known) return 0;
  if (error != 0) {
    o.error = error;
    o.outputFailed = error == 2;
    o.errorKind = engine::ErrorKind::Io;
    for (const NamedKind& k : kKinds)
      if (k.name == kind) o.errorKind = k.kind;
    o.errorText = detail;
  }
  outcomes.push_back(std::move(o));
  return 1;
}

// Out() holds the summary's title; tv_summary_text its text. 0: information, 1: a warning,
// -1: nothing to show.
EMSCRIPTEN_KEEPALIVE int tv_summary() {
  summary = dialog::Summarize(outcomes);
  SetOut(summary.title);
  if (summary.text.empty()) return -1;
  return summary.tone == dialog::Summary::Tone::Warning ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int tv_summary_text() { return SetOut(summary.text); }

EMSCRIPTEN_KEEPALIVE int tv_progress_label(int index, int count, const char* name, double done,
                                           double total) {
  engine::Progress p;
  p.fileIndex = static_cast<std::size_t>(index);
  p.fileCount = static_cast<std::size_t>(count);
  p.bytesDone = static_cast<uint64_t>(done);
  p.bytesTotal = static_cast<uint64_t>(total);
  return SetOut(dialog::ProgressLabel(p, DecodeNativeName(name)));
}

EMSCRIPTEN_KEEPALIVE int tv_stamp_now() { return engine::StampNow(); }

EMSCRIPTEN_KEEPALIVE int tv_next_stamp(int hasLast, int last, int now) {
  return engine::NextStamp(hasLast ? std::optional<int32_t>(last) : std::nullopt, now);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* tv_header() { return header.data(); }

// Starts an encryption at `stamp` (the page's ledger gives it); the header is at tv_header().
// Returns the stamp the header holds, which the ledger keeps.
EMSCRIPTEN_KEEPALIVE int tv_begin_encrypt(const char16_t* text, int length, int stamp) {
  header = coder.BeginEncrypt(Passphrase(text, length), stamp);
  return coder.Stamp();
}

// 0 accepted, 1 wrong passphrase, 2 no container, 3 undecodable.
EMSCRIPTEN_KEEPALIVE int tv_begin_decrypt(const char16_t* text, int length, const uint8_t* bytes,
                                          int count) {
  return static_cast<int>(
      coder.BeginDecrypt(Passphrase(text, length), {bytes, static_cast<std::size_t>(count)}));
}

EMSCRIPTEN_KEEPALIVE void tv_transform(uint8_t* bytes, int count) {
  coder.Transform({bytes, static_cast<std::size_t>(count)});
}

EMSCRIPTEN_KEEPALIVE void tv_end() { coder.End(); }

// The keystream split over workers: tv_keystream_bank puts the eight chains and the next chain
// (bank[8]) of the open session in bank, or returns 0 where there is no such bank. Each worker
// takes `count` of the chains through tv_draws; tv_mix XORs their bytes into a chunk.
EMSCRIPTEN_KEEPALIVE int tv_keystream_bank(uint32_t* bank) {
  KeystreamState state;
  if (!coder.KeystreamBank(state)) return 0;
  std::memcpy(bank, state.chains.data(), sizeof state.chains);
  bank[8] = state.next;
  SecureWipe(&state, sizeof state);
  return 1;
}

EMSCRIPTEN_KEEPALIVE void tv_draws(uint32_t* chains, int count, uint8_t* draws, int steps) {
  KeystreamDraws(chains, static_cast<unsigned>(count), draws, static_cast<std::size_t>(steps));
}

}  // extern "C"

namespace {

// Whole rows of eight keystream bytes: kGroup bytes of each worker's draws per row, in order.
template <unsigned kGroup>
void MixRows(uint8_t* data, std::size_t rows, const uint8_t** from) {
  constexpr unsigned kWorkers = 8 / kGroup;
  for (std::size_t r = 0; r < rows; ++r, data += 8) {
    uint64_t word = 0;
    for (unsigned w = 0; w < kWorkers; ++w) {
      uint64_t part = 0;
      std::memcpy(&part, from[w] + kGroup * r, kGroup);
      word |= part << (8 * kGroup * w);
    }
    uint64_t bytes;
    std::memcpy(&bytes, data, sizeof bytes);
    bytes ^= word;
    std::memcpy(data, &bytes, sizeof bytes);
  }
  for (unsigned w = 0; w < kWorkers; ++w) from[w] += kGroup * rows;
}

}  // namespace

extern "C" {

// XORs the keystream into data[0, count): byte i is keystream byte phase + i of a row (mod 8),
// from worker (phase + i) % 8 / group, whose draws for this chunk lie in order at
// draws + w * stride. group is 1, 2, 4 or 8 chains per worker.
EMSCRIPTEN_KEEPALIVE void tv_mix(uint8_t* data, int count, int phase, int group,
                                 const uint8_t* draws, int stride) {
  const uint8_t* from[8];
  const unsigned workers = 8u / static_cast<unsigned>(group);
  for (unsigned w = 0; w < workers; ++w) from[w] = draws + static_cast<std::size_t>(stride) * w;
  const std::size_t n = static_cast<std::size_t>(count);
  unsigned at = static_cast<unsigned>(phase) & 7u;
  std::size_t i = 0;
  const auto one = [&] {
    data[i++] ^= *from[at / static_cast<unsigned>(group)]++;
    at = (at + 1u) & 7u;
  };
  while (i < n && at != 0) one();
  const std::size_t rows = (n - i) / 8;
  switch (group) {
    case 1:
      MixRows<1>(data + i, rows, from);
      break;
    case 2:
      MixRows<2>(data + i, rows, from);
      break;
    case 4:
      MixRows<4>(data + i, rows, from);
      break;
    default:
      MixRows<8>(data + i, rows, from);
      break;
  }
  i += rows * 8;
  while (i < n) one();
}

}  // extern "C"
