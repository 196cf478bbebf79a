#include "batch/GroupCommit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace tavrelin::engine {
namespace {

using platform::Error;
using platform::FileId;
using platform::FileInfo;
using platform::Follow;

// More files to a group make fewer commits but longer waits for each: 128 measured best.
constexpr std::size_t kGroupFiles = 128;
constexpr uint64_t kGroupBytes = uint64_t{64} << 20;
// Syncs in flight at once: enough for the disk's queue and the journal to take many at a time.
constexpr std::size_t kSyncThreads = 8;
// Open files left to everything but the groups: the input, the pipeline, a toolkit's own.
constexpr std::size_t kSpareFiles = 64;

// Just before a thread beside the run starts: a test's refusal comes as the system's would, as the
// std::system_error that the caller then does without the thread.
void BeforeThread(const RunOptions& options) {
  if (options.startingThread) options.startingThread();
}

template <typename T>
bool Contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// The data syncs of a group from a few threads at once, in the group's order, so that the caller
// can put each file in place as soon as its own sync has returned. A file that is to replace
// another gets its hidden name only then, from the caller, so that a kill leaves as few of them
// as it can. The threads stay for the run's next groups.
class GroupCommit::Syncs {
 public:
  explicit Syncs(const RunOptions& options) : options_(options) {}
  ~Syncs() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }
  Syncs(const Syncs&) = delete;
  Syncs& operator=(const Syncs&) = delete;

  // Starts the syncs of a group's files; each has returned once the round is gone.
  class Round {
   public:
    Round(Syncs& syncs, std::vector<platform::TempFile*> files) : syncs_(syncs) {
      syncs_.Start(std::move(files));
    }
    ~Round() { syncs_.End(); }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;
    // The result of file i's sync, once it has returned.
    Error Wait(std::size_t i) { return syncs_.Wait(i); }

   private:
    Syncs& syncs_;
  };

 private:
  void Start(std::vector<platform::TempFile*> files) {
    {
      std::lock_guard lock(mutex_);
      files_ = std::move(files);
      results_.assign(files_.size(), {});
      done_.assign(files_.size(), 0);
      next_ = 0;
      ++round_;
    }
    // Threads only where there is more than one file to sync.
    while (files_.size() > 1 && helpers_.size() < kSyncThreads) {
      try {
        BeforeThread(options_);
        helpers_.emplace_back([this] { Work(); });
      } catch (const std::exception&) {
        // Fewer threads (or none: then Wait syncs) only make it slower. The round has begun for
        // the threads there are: it must not end here, before its Round waits for them.
        break;
      }
    }
    start_.notify_all();
  }

  void End() {
    std::unique_lock lock(mutex_);
    next_ = files_.size();  // nothing more is started
    returned_.wait(lock, [this] { return running_ == 0; });
    files_.clear();
  }

  Error Wait(std::size_t i) {
    std::unique_lock lock(mutex_);
    while (!done_[i])
      if (!SyncNext(lock)) returned_.wait(lock, [&] { return done_[i] != 0; });
    return results_[i];
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (uint64_t seen = 0;;) {
      start_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      while (SyncNext(lock)) {
      }
    }
  }

  // Syncs the next file of the round, if any is left; called and returning with the lock held.
  bool SyncNext(std::unique_lock<std::mutex>& lock) {
    if (next_ >= files_.size()) return false;
    const std::size_t i = next_++;
    platform::TempFile* file = files_[i];
    ++running_;
    lock.unlock();
    Error e;
    if (file != nullptr) e = file->Sync();
    lock.lock();
    --running_;
    results_[i] = e;
    done_[i] = 1;
    returned_.notify_all();
    return true;
  }

  const RunOptions& options_;
  std::mutex mutex_;
  std::condition_variable start_, returned_;
  std::vector<platform::TempFile*> files_;
  std::vector<Error> results_;
  std::vector<char> done_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  uint64_t round_ = 0;
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

// A thread beside the run for the work it need not wait for until its next commit: starting the
// writeback of each file as it is staged (so that the disk is busy while the next ones are), and
// removing the hidden names of replaced files after a commit, while the next group is staged. Each
// request gets a number, so that a commit waits only for what its own files asked. Where no thread
// can be had, the work is done at once.
class GroupCommit::Background {
 public:
  Background(platform::Io& io, const RunOptions& options) : io_(io), options_(options) {}
  ~Background() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  uint64_t StartWriteback(platform::WriteEnd end) {
    return Push([this, end] { (void)io_.StartWriteback(end); });
  }
  uint64_t Remove(std::string name) {
    return Push([this, name = std::move(name)] { (void)io_.Remove(name); });
  }

  // Returns once request number ticket and those before it are done.
  void Drain(uint64_t ticket) {
    std::unique_lock lock(mutex_);
    wake_.notify_all();
    idle_.wait(lock, [&] { return done_ >= ticket; });
  }
  void Drain() {
    std::unique_lock lock(mutex_);
    wake_.notify_all();
    idle_.wait(lock, [&] { return done_ >= asked_; });
  }

 private:
  using Task = std::function<void()>;

  uint64_t Push(Task t) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
      try {
        BeforeThread(options_);
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        const uint64_t ticket = ++asked_;
        lock.unlock();
        RunTask(t);
        lock.lock();
        ++done_;
        return ticket;
      }
    }
    todo_.push_back(std::move(t));  // counted once it is in: a drain never waits for a lost one
    const uint64_t ticket = ++asked_;
    // Woken for a few requests at a time, the thread costs the run fewer system calls.
    if (todo_.size() >= kBatch) wake_.notify_all();
    return ticket;
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
      if (todo_.empty()) return;  // stopped
      Task t = std::move(todo_.front());
      todo_.pop_front();
      lock.unlock();
      RunTask(t);
      lock.lock();
      ++done_;
      if (todo_.empty()) idle_.notify_all();
    }
  }

  // A writeback is only a hint and a removal is tried again by a later run: neither may end the
  // thread, or the program, when memory runs out for a name.
  static void RunTask(const Task& t) noexcept {
    try {
      t();
    } catch (const std::exception&) {
    }
  }

  static constexpr std::size_t kBatch = 16;

  platform::Io& io_;
  const RunOptions& options_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Task> todo_;
  uint64_t asked_ = 0;
  uint64_t done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Held files are made, written and sent to the disk from a few threads while the run stages the
// next ones, so that the run's own thread only reads and ciphers. Each content is wiped and freed
// once written. Where no thread can be had, a file is written at once.
class GroupCommit::Writers {
 public:
  Writers(platform::Io& io, const RunOptions& options) : io_(io), options_(options) {}
  ~Writers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Writers(const Writers&) = delete;
  Writers& operator=(const Writers&) = delete;

  void Write(platform::TempFile* temp, HeldContent* held) {
    std::unique_lock lock(mutex_);
    if (threads_.size() < kThreads) {
      try {
        BeforeThread(options_);
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          lock.unlock();
          WriteOne({temp, held});
          return;
        }
      }
    }
    todo_.push_back({temp, held});
    // Woken for a few files at a time, the threads cost the run fewer system calls.
    if (todo_.size() >= kBatch) wake_.notify_all();
  }

  // Returns once every file asked for is written.
  void Drain() {
    std::unique_lock lock(mutex_);
    wake_.notify_all();
    idle_.wait(lock, [this] { return todo_.empty() && busy_ == 0; });
  }

 private:
  struct Task {
    platform::TempFile* temp;
    HeldContent* held;
  };

  void WriteOne(const Task& t) noexcept {
    HeldContent& held = *t.held;
    try {
      held.error = t.temp->Open();
      if (!held.error) held.error = platform::WriteFully(io_, t.temp->end(), held.bytes);
      if (!held.error) held.error = t.temp->SetMode(held.mode);
    } catch (const std::bad_alloc&) {  // the temporary file's name
      held.error = platform::ErrorOf(platform::ErrorKind::NoMemory);
    }
    held.Release();
    if (!held.error) (void)io_.StartWriteback(t.temp->end());
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
      if (todo_.empty()) return;  // stopped
      const Task t = todo_.front();
      todo_.pop_front();
      ++busy_;
      lock.unlock();
      WriteOne(t);
      lock.lock();
      --busy_;
      if (todo_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

  static constexpr std::size_t kThreads = 4;
  static constexpr std::size_t kBatch = 8;

  platform::Io& io_;
  const RunOptions& options_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Task> todo_;
  std::size_t busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

GroupCommit::Limits GroupCommit::LimitsFor(const RunOptions& options) noexcept {
  Limits limits{options.groupFiles ? options.groupFiles : kGroupFiles,
                options.groupBytes ? options.groupBytes : kGroupBytes};
  const std::size_t open = platform::OpenFileLimit();
  const std::size_t room = open > 2 * kSpareFiles ? open - kSpareFiles : open / 2;
  limits.files = std::max<std::size_t>(1, std::min(limits.files, room));
  return limits;
}

GroupCommit::GroupCommit(platform::Io& io, const RunOptions& options, PlacedOutputs& placed)
    : io_(io),
      options_(options),
      placed_(placed),
      background_(std::make_unique<Background>(io, options)),
      writers_(std::make_unique<Writers>(io, options)),
      syncs_(std::make_unique<Syncs>(options)),
      limits_(LimitsFor(options)) {}

// The thread beside the run may still hold a file of the group.
GroupCommit::~GroupCommit() {
  writers_->Drain();
  background_->Drain();
}

bool GroupCommit::Takes(uint64_t bytes) const noexcept {
  return members_.size() < limits_.files && bytes <= limits_.bytes - bytes_;
}

bool GroupCommit::KeyOf(const std::string& path, NameKey& key) {
  const std::string folder = platform::FolderOf(path);
  key.name = platform::NameOf(path);
  for (const auto& [name, id] : folderIds_)
    if (name == folder) {
      key.folder = id;
      return true;
    }
  FileInfo info;
  if (platform::Inspect(folder, Follow::Links, info)) return false;
  folderIds_.emplace_back(folder, info.id);
  key.folder = info.id;
  return true;
}

bool GroupCommit::Holds(const Job& job, const FileInfo& input) {
  if (members_.empty()) return false;
  NameKey output, inputName;
  // What cannot be told apart is taken as the same.
  if (!KeyOf(job.output, output) || !KeyOf(job.input, inputName) ||
      input.kind == platform::FileKind::Missing)
    return true;
  return outputs_.contains(output) || outputs_.contains(inputName) || earlier_.contains(input.id);
}

void GroupCommit::Add(std::size_t slot, StagedFile staged, uint64_t bytes) {
  NameKey key;
  if (KeyOf(staged.outcome.output, key)) outputs_.insert(std::move(key));
  // The file at the name, and the one a link there leads to: either may be read again.
  const FileInfo& existing = staged.temp->existing();
  if (existing.kind != platform::FileKind::Missing) earlier_.insert(existing.id);
  FileInfo target;
  if (existing.kind == platform::FileKind::Link &&
      !platform::Inspect(staged.outcome.output, Follow::Links, target))
    earlier_.insert(target.id);
  // In the group before a thread beside the run gets its content: a file that cannot be taken
  // in goes with its content, which no thread holds yet.
  members_.push_back({slot, std::move(staged), {}, false, {}});
  bytes_ += std::min(bytes, limits_.bytes - bytes_);
  StagedFile& added = members_.back().staged;
  try {
    if (added.held)
      writers_->Write(added.temp.get(), added.held.get());
    else
      writebacks_ = background_->StartWriteback(added.temp->end());
  } catch (const std::bad_alloc&) {
    // Only a writeback hint is lost, or a held file that no writer took: it fails at the commit.
    if (added.held) added.held->error = platform::ErrorOf(platform::ErrorKind::NoMemory);
  }
}

bool GroupCommit::CancelDrops(OnCancel onCancel) const {
  return onCancel == OnCancel::Discard && options_.cancelled && options_.cancelled();
}

bool GroupCommit::Fails(Member& m, const Error& e) {
  m.staged.outcome = CommitFailure(m.staged.outcome, e, options_.replace != Replace::No);
  return EndsRun(m.staged.outcome, options_);
}

// In the run's order, each as soon as its data is on the disk, so that a failure that ends the run
// leaves the files before it written. A cancel that counts drops the files not yet in place.
bool GroupCommit::PlaceAll(OnCancel onCancel) {
  // A held file that could not be written has nothing to sync: it fails with its own error.
  auto unwritten = [](const Member& m) { return m.staged.held ? m.staged.held->error : Error{}; };
  std::vector<platform::TempFile*> files;
  for (Member& m : members_) files.push_back(unwritten(m) ? nullptr : m.staged.temp.get());
  Syncs::Round syncs(*syncs_, std::move(files));
  bool ended = false, cancelled = false;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    Member& m = members_[i];
    platform::TempFile& temp = *m.staged.temp;
    Error e = unwritten(m) ? unwritten(m) : syncs.Wait(i);
    cancelled = cancelled || CancelDrops(onCancel);
    if (ended || cancelled) {
      temp.Discard();
      m.staged.outcome.status = cancelled ? FileStatus::Cancelled : FileStatus::NotProcessed;
      continue;
    }
    if (e) {
      temp.Discard();
    } else if (auto twice = PlacedTwice(placed_, m.staged)) {
      m.staged.outcome = std::move(*twice);  // an earlier file of the run, maybe of this group
      continue;
    } else {
      m.kept = KeptReplaced(options_, io_, m.staged.outcome.output);
      e = m.kept.Refusal();
      if (e)
        temp.Discard();
      else
        e = temp.Place(options_.replace != Replace::No, m.kept.Hold());  // gone again when it fails
    }
    if (e) {
      m.kept.Undo();
      ended = Fails(m, e);
      m.staged.outcome.secondNameLeft = m.kept.Left();
    } else {
      placed_.Add(m.staged.outcome.output, temp.placedFile(), m.staged.input,
                  m.staged.outcome.direction);
      m.kept.Keep(io_, temp);
      m.placed = true;
      m.staged.outcome.replacedWithoutTrash = m.kept.WithoutTrash();
    }
  }
  return ended || cancelled;
}

// Once per folder. A folder whose sync fails takes its files back: each gets its earlier output
// again, and fails.
bool GroupCommit::SyncFolders() {
  bool ended = false;
  std::vector<std::string> folders;
  for (const Member& m : members_)
    if (m.placed && !Contains(folders, m.staged.temp->folder()))
      folders.push_back(m.staged.temp->folder());
  for (const std::string& folder : folders) {
    const Error e = io_.SyncFolder(folder);
    unsettled_.erase(folder);
    if (!e) continue;
    for (Member& m : members_)
      if (m.placed && m.staged.temp->folder() == folder) {
        placed_.Drop(m.staged.temp->placedFile().id);
        m.staged.temp->Undo();
        m.kept.Undo();
        m.placed = false;
        ended = Fails(m, e) || ended;
        m.staged.outcome.secondNameLeft = m.kept.Left();
      }
  }
  for (Member& m : members_) {
    if (!m.placed) continue;
    m.staged.outcome.replacedWithoutTrash = m.kept.Finish();
    m.staged.outcome.keptInTrash = m.kept.InTrash();
    std::string earlier = m.staged.temp->ReleaseEarlier();
    if (earlier.empty()) continue;
    removals_ = background_->Remove(std::move(earlier));
    unsettled_.insert(m.staged.temp->folder());
  }
  return ended;
}

// Memory ran out on the way: a file in place is kept once its folder is synced; any other fails.
void GroupCommit::Rescue(const std::exception& e) noexcept {
  for (Member& m : members_) {
    platform::TempFile& temp = *m.staged.temp;
    const Error synced = m.placed ? io_.SyncFolder(temp.folder()) : Error{};
    if (m.placed && !synced) {
      m.staged.outcome.replacedWithoutTrash = m.kept.Finish();
      m.staged.outcome.keptInTrash = m.kept.InTrash();
      temp.Settle();
      continue;
    }
    if (m.placed) placed_.Drop(temp.placedFile().id);
    temp.Undo();
    m.kept.Undo();
    temp.Discard();
    FileOutcome& o = m.staged.outcome;
    if (o.status != FileStatus::Written) continue;
    o.status = FileStatus::Failed;
    o.outputFailed = true;
    const platform::Error error = synced ? synced : platform::ErrorOf(platform::ErrorKind::Other);
    o.errorKind = error.kind;
    o.error = error.code;
    o.errorText = e.what();
    try {
      o.secondNameLeft = m.kept.Left();
    } catch (...) {
      // Not even for the name: the outcome does without it.
    }
  }
}

GroupCommit::Committed GroupCommit::Commit(OnCancel onCancel) noexcept {
  Committed result;
  // The threads beside the run are done with the group's files first, however it goes on; and
  // the last group's earlier files are gone before this one's take hidden names, so that a kill
  // leaves no more than two groups' worth.
  writers_->Drain();
  background_->Drain(std::max(writebacks_, removals_));
  // Room for the outcomes before anything is put in place, so that handing them over cannot fail.
  // Without it the files are dropped (Rescue) and stay not processed: nothing of theirs was done.
  bool room = true;
  try {
    result.outcomes.reserve(members_.size());
  } catch (const std::bad_alloc&) {
    room = false;
  }
  try {
    if (!room) throw std::bad_alloc();
    if (!members_.empty()) {
      if (CancelDrops(onCancel)) {
        for (Member& m : members_) {
          m.staged.temp->Discard();
          m.staged.outcome.status = FileStatus::Cancelled;
        }
        result.ended = true;
      } else {
        const bool ended = PlaceAll(onCancel);
        result.ended = SyncFolders() || ended;
      }
    }
  } catch (const std::exception& e) {
    Rescue(e);
  }
  if (room)
    for (Member& m : members_) result.outcomes.emplace_back(m.slot, std::move(m.staged.outcome));
  else
    result.ended = true;
  members_.clear();
  bytes_ = 0;
  outputs_.clear();
  earlier_.clear();
  folderIds_.clear();
  return result;
}

void GroupCommit::Close() {
  background_->Drain();
  for (const std::string& folder : unsettled_) (void)io_.SyncFolder(folder);
  unsettled_.clear();
}

}  // namespace tavrelin::engine
