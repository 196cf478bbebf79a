#include "EngineCall.h"

#include <algorithm>

namespace tavrelin::dialog {

bool EncryptsAny(const std::vector<std::string>& Entries) {
  return std::any_of(Entries.begin(), Entries.end(), [](const std::string& Entry) {
    return engine::DirectionOf(Entry) == engine::Direction::Encrypt && engine::FileExists(Entry);
  });
}

std::vector<FileOutcome> RunEngine(const std::vector<std::string>& Entries,
                                   std::u16string_view Passphrase, const EngineOptions& Options) {
  engine::Options options;
  options.keepReplaced = true;
  options.io = Options.io;
  options.cancelled = Options.cancelled;
  options.onProgress = Options.onProgress;
  return engine::EncodeFiles(engine::ExistingFiles(Entries), Passphrase, options);
}

}  // namespace tavrelin::dialog
