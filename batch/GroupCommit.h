#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batch/FileJob.h"

namespace tavrelin::engine {

// Small files committed together, so that a run of many of them goes at the speed of the disk
// rather than of one sync after another: a held file is written by a few threads while the run
// stages the next ones, the data of every file of a group is synced while the others' is (from a
// few threads), each file is put in place once its own sync has returned, then each folder is
// synced once. A file is written only then. The promise stays a single file's: after
// a crash at any moment each output holds its earlier or its new content, and a failure is one
// file's alone.
class GroupCommit {
 public:
  struct Limits {
    std::size_t files = 0;
    uint64_t bytes = 0;
  };
  // A run's bounds: 128 files and 64 MiB (or the options' bounds, for tests), and no more open
  // temporary files than the open-file limit leaves room for beside everything else.
  [[nodiscard]] static Limits LimitsFor(const RunOptions& options) noexcept;

  // placed: the files the run's commits put in place, this group's among them.
  GroupCommit(platform::Io& io, const RunOptions& options, PlacedOutputs& placed);
  ~GroupCommit();  // an open group is discarded
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  [[nodiscard]] const Limits& limits() const noexcept { return limits_; }
  // Whether the group takes another file of this many bytes.
  [[nodiscard]] bool Takes(uint64_t bytes) const noexcept;
  // Whether the job reads or writes a name that a file of the group is still to write. It must
  // wait for the group's commit, as it would have waited for that file's own commit: a path
  // listed twice gives the second result, and an output read again gives its new content.
  [[nodiscard]] bool Holds(const Job& job, const platform::FileInfo& input);
  // Takes a staged file into the group, its outcome for slot, and starts writing it to the disk
  // (a held file is made and written first, beside the run).
  void Add(std::size_t slot, StagedFile staged, uint64_t bytes);

  // What a cancel does while the group is committed.
  enum class OnCancel {
    Discard,  // drops the files not yet in place: each keeps its earlier output, and is Cancelled
    Finish,   // commits them all the same
  };
  struct Committed {
    std::vector<std::pair<std::size_t, FileOutcome>> outcomes;  // by slot, in the run's order
    bool ended = false;  // a cancel, or a failure that stops the run (the rest NotProcessed)
  };
  // Commits the files of the group and empties it.
  [[nodiscard]] Committed Commit(OnCancel onCancel) noexcept;

  // After the last group: the folders whose earlier files lost their hidden names are synced
  // once more, so that a crash later leaves no hidden copy behind.
  void Close();

 private:
  struct Member {
    std::size_t slot = 0;
    StagedFile staged;
    platform::Error synced;
    bool placed = false;
    KeptReplaced kept;
  };
  // A name in a folder, by the folder's identity: two spellings of one folder give one key.
  struct NameKey {
    platform::FileId folder;
    std::string name;
    friend auto operator<=>(const NameKey&, const NameKey&) = default;
  };
  class Background;
  class Writers;
  class Syncs;

  [[nodiscard]] bool KeyOf(const std::string& path, NameKey& key);
  [[nodiscard]] bool CancelDrops(OnCancel onCancel) const;
  bool PlaceAll(OnCancel onCancel);
  bool SyncFolders();
  void Rescue(const std::exception& e) noexcept;
  bool Fails(Member& m, const platform::Error& e);

  platform::Io& io_;
  const RunOptions& options_;
  PlacedOutputs& placed_;
  std::unique_ptr<Background> background_;
  std::unique_ptr<Writers> writers_;
  std::unique_ptr<Syncs> syncs_;
  Limits limits_;
  std::vector<Member> members_;
  uint64_t bytes_ = 0;
  std::set<NameKey> outputs_;           // the names the group is to write
  std::set<platform::FileId> earlier_;  // what stood at those names when the files came in
  uint64_t writebacks_ = 0;             // the last writeback asked for a file of the group
  uint64_t removals_ = 0;               // the last hidden name of a replaced file to remove
  std::vector<std::pair<std::string, platform::FileId>> folderIds_;
  std::set<std::string> unsettled_;  // folders to sync once more for a removed hidden name
};

}  // namespace tavrelin::engine
