#include "EngineCall.h"

#include <algorithm>

#include "FileBatch.h"

namespace tavrelin::dialog {
namespace {

FileStatus StatusOf(batch::FileStatus Status) {
  switch (Status) {
    case batch::FileStatus::Written:
      return FileStatus::Written;
    case batch::FileStatus::Skipped:
      return FileStatus::Skipped;
    case batch::FileStatus::WrongPassphrase:
      return FileStatus::WrongPassphrase;
    case batch::FileStatus::NoContainer:
      return FileStatus::NoContainer;
    case batch::FileStatus::Undecodable:
      return FileStatus::Undecodable;
    case batch::FileStatus::OutputExists:
      return FileStatus::OutputExists;
    case batch::FileStatus::Failed:
      return FileStatus::Failed;
    case batch::FileStatus::Cancelled:
      return FileStatus::Cancelled;
    case batch::FileStatus::NotProcessed:
      break;
  }
  return FileStatus::NotProcessed;
}

}  // namespace

bool EncryptsAny(const std::vector<std::string>& Entries) {
  return std::any_of(Entries.begin(), Entries.end(), [](const std::string& Entry) {
    return batch::DirectionOf(Entry) == batch::Direction::Encrypt && batch::FileExists(Entry);
  });
}

std::vector<FileOutcome> RunEngine(const std::vector<std::string>& Entries,
                                   std::u16string_view Passphrase, const EngineOptions& Options) {
  batch::BatchOptions options;
  options.io = Options.io;
  options.cancelled = Options.cancelled;
  if (Options.onProgress) {
    options.onProgress = [&Options](const batch::Progress& p) {
      Options.onProgress({p.fileIndex, p.fileCount, p.path, p.bytesDone, p.bytesTotal});
    };
  }
  CCrypto crypto;
  const std::vector<batch::FileOutcome> outcomes =
      batch::EncodeFiles(crypto, batch::ExistingFiles(Entries), Passphrase, options);

  std::vector<FileOutcome> result;
  result.reserve(outcomes.size());
  for (const batch::FileOutcome& o : outcomes)
    result.push_back(
        {o.path, o.output, StatusOf(o.status), o.error, o.errorText, o.outputFailed, false});
  return result;
}

}  // namespace tavrelin::dialog
