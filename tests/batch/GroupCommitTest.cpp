// Runs of many small files, committed in groups: the order of data syncs, names and reports that
// the crash promise rests on; faults and cancels in the middle of a group; files that must wait for
// a group; and the open-file limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "cipher/CCrypto.h"
#include "platform/FilesTesting.h"
#include "tests/batch/BatchFolderTest.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::ErrorKind;
using platform::WriteEnd;
using S = FileStatus;

constexpr char16_t kPass[] = u"group passphrase";

std::optional<std::vector<uint8_t>> Opened(const std::vector<uint8_t>& container) {
  CCrypto crypto;
  crypto.CreateSession();
  crypto.Key(kPass);
  Verification v{};
  const ByteArray plain = crypto.DecodeBytes(ByteArray::FromBytes(container), true, &v);
  crypto.CloseSession();
  if (v != Verification::Accepted) return std::nullopt;
  return std::vector<uint8_t>(plain.Bytes().begin(), plain.Bytes().end());
}

bool Hidden(const std::string& path) { return platform::NameOf(path).starts_with("."); }

// The system calls the crash promise rests on, checked as they happen (from any thread): a
// temporary file takes an output's name only after its data sync returned; a replaced file keeps
// a hidden name until a sync of its folder after the new name; a file is reported written only
// after that sync; and no output is named twice before its folder is synced in between. As on
// btrfs (unnamedSyncsLost), only a data sync of a file that has a name counts.
class OrderCheck {
  template <typename F>
  auto Locked(F&& f) -> decltype(f()) {
    std::lock_guard lock(mutex_);
    return f();
  }

 public:
  explicit OrderCheck(HookedIo& io) {
    io.write = [this, &io](WriteEnd e, std::span<const uint8_t> b) {
      Written(e);
      return io.SystemWrite(e, b);
    };
    io.syncData = [this, &io](WriteEnd e) {
      struct stat st {};
      const bool named = ::fstat(static_cast<int>(e.value), &st) == 0 && st.st_nlink > 0;
      const Error r = io.SystemSyncData(e);
      // btrfs's sync logs nothing for a file without a name: its data is not yet the file's.
      if (!r && (named || !unnamedSyncsLost)) Locked([&] { dirty_.erase(e.value); });
      return r;
    };
    io.linkOpen = [this, &io](WriteEnd e, const std::string& to) {
      const Error r = io.Io::LinkOpen(e, to);
      if (!r) Named(e.value, to);
      return r;
    };
    io.link = [this, &io](const std::string& from, const std::string& to) {
      const Error r = io.Io::Link(from, to);
      if (!r && from.starts_with("/proc/self/fd/"))
        Named(std::stoi(from.substr(14)), to);
      else if (!r)
        // An earlier output keeps a second name, for the placement that follows.
        Locked([&] { earlier_[to] = {from, GenerationOf(from) + 1}; });
      return r;
    };
    io.rename = [this, &io](const std::string& from, const std::string& to, bool replace) {
      const std::optional<intptr_t> fd = Locked([&] { return FdOf(from); });
      const Error r = io.Io::Rename(from, to, replace);
      if (!r && fd) Placed(*fd, to);
      return r;
    };
    io.exchange = [this, &io](const std::string& a, const std::string& b) {
      const std::optional<intptr_t> fd = Locked([&] { return FdOf(a); });
      const Error r = io.Io::Exchange(a, b);
      if (!r && fd) {
        Placed(*fd, b);
        Locked([&] { earlier_[a] = {b, GenerationOf(b)}; });
      }
      return r;
    };
    io.syncFolder = [this, &io](const std::string& folder) {
      const Error r = io.SystemSyncFolder(folder);
      Locked([&] {
        ++folderSyncs;
        if (r) return;
        unsettled_.erase(folder);
        for (auto& [output, state] : placed_)
          if (platform::FolderOf(output) == folder) state.synced = true;
      });
      return r;
    };
    io.remove = [this, &io](const std::string& path) {
      Locked([&] {
        const auto it = earlier_.find(path);
        if (it == earlier_.end()) return;
        const auto& [output, generation] = it->second;
        // Only the placement that replaced it counts: a later one of the same output is checked
        // by its own rules.
        const auto p = placed_.find(output);
        if (p != placed_.end() && p->second.generation == generation && !p->second.synced)
          problems.push_back("the earlier " + output + " lost its name before the folder sync");
        ++earlierRemoved;
      });
      const Error r = io.Io::Remove(path);
      Locked([&] {
        if (!r && earlier_.contains(path)) unsettled_.insert(platform::FolderOf(path));
      });
      return r;
    };
  }

  void Outcome(const FileOutcome& o) {
    if (o.status != S::Written) return;
    Locked([&] {
      const auto p = placed_.find(o.output);
      if (p == placed_.end() || !p->second.synced)
        problems.push_back(o.output + " reported before its folder was synced");
    });
  }

  // Once the run is over: every hidden earlier file removed was followed by a sync of its folder,
  // so that a crash later brings none of them back.
  std::vector<std::string> Problems() {
    return Locked([&] {
      std::vector<std::string> all = problems;
      for (const std::string& folder : unsettled_)
        all.push_back("a hidden earlier file's removal in " + folder + " was never synced");
      return all;
    });
  }

  std::vector<std::string> problems;
  // As on btrfs: a data sync of a file without a name makes nothing last.
  bool unnamedSyncsLost = false;
  int folderSyncs = 0;
  int earlierRemoved = 0;

 private:
  struct Placement {
    bool synced = false;
    int generation = 0;  // how many times the output was named
  };

  int GenerationOf(const std::string& output) {
    const auto p = placed_.find(output);
    return p == placed_.end() ? 0 : p->second.generation;
  }

  // Notes the file as written, with the name it has now ("... (deleted)" while it has none).
  void Written(WriteEnd e) {
    char target[4096];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(e.value)).c_str(), target, sizeof target);
    Locked([&] {
      dirty_.insert(e.value);
      if (n > 0) nameOf_[e.value] = std::string(target, static_cast<std::size_t>(n));
    });
  }

  std::optional<intptr_t> FdOf(const std::string& name) {
    for (const auto& [fd, n] : nameOf_)
      if (n == fs::absolute(name).string()) return fd;
    return std::nullopt;
  }

  void Named(intptr_t fd, const std::string& to) {
    if (Hidden(to))
      Locked([&] { nameOf_[fd] = fs::absolute(to).string(); });
    else
      Placed(fd, to);
  }

  void Placed(intptr_t fd, const std::string& output) {
    Locked([&] {
      if (dirty_.contains(fd)) problems.push_back(output + " named before its data sync");
      const auto p = placed_.find(output);
      if (p != placed_.end() && !p->second.synced)
        problems.push_back(output + " named twice without a folder sync in between");
      placed_[output] = {false, GenerationOf(output) + 1};
      nameOf_.erase(fd);
    });
  }

  std::mutex mutex_;
  std::set<intptr_t> dirty_;                 // written since their last data sync
  std::map<intptr_t, std::string> nameOf_;   // temporary files by descriptor
  std::map<std::string, Placement> placed_;  // outputs named, and whether synced since
  // hidden name -> the output it was, and the placement that replaced it
  std::map<std::string, std::pair<std::string, int>> earlier_;
  std::set<std::string> unsettled_;  // folders where an earlier file went since their last sync
};

class GroupCommitTest : public BatchFolderTest {
 protected:
  void SetUp() override {
    BatchFolderTest::SetUp();
    dir_ = fs::canonical(dir_);  // the names /proc gives back
  }
  void TearDown() override {
    platform::seams::UseNamedFiles(false);
    platform::seams::ReportFileSystemType(0);
    BatchFolderTest::TearDown();
  }

  // The command line's way: every input judged, then run; replace as with --force.
  std::vector<FileOutcome> RunFiles(const std::vector<std::string>& names, bool replace,
                                    RunOptions options) {
    Request request;
    for (const auto& n : names) request.inputs.push_back(Path(n));
    const Plan plan = PlanRun(request, CliOptions(replace));
    EXPECT_TRUE(plan.Refused().empty());
    options.replace = replace ? Replace::Yes : Replace::No;
    options.stopOnFailure = false;
    return RunPlan(plan, kPass, options);
  }

  // The dialog's way (stops at a failure, always replaces) or the command line's.
  std::vector<FileOutcome> RunAs(bool dialog, const std::vector<std::string>& names, bool replace,
                                 const RunOptions& options) {
    if (!dialog) return RunFiles(names, replace, options);
    std::vector<std::string> entries;
    for (const auto& n : names) entries.push_back(Path(n));
    return EncodeFiles(ExistingFiles(entries), kPass, options);
  }

  void ExpectOpensTo(const std::string& container, const std::vector<uint8_t>& plain) {
    EXPECT_EQ(Opened(Read(container)), plain) << container;
  }

  // Each output written holds its input's new container; any other kept its earlier content.
  void ExpectOutputs(const std::vector<std::string>& names, const std::vector<S>& statuses,
                     const std::map<std::string, std::vector<uint8_t>>& content,
                     const std::vector<uint8_t>& earlier) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (statuses[i] == S::Written)
        ExpectOpensTo(names[i] + ".cypher", content.at(names[i]));
      else
        EXPECT_EQ(Read(names[i] + ".cypher"), earlier) << names[i];
  }
};

TEST_F(GroupCommitTest, EachFileIsSyncedBeforeItsNameAndReportedAfterItsFolder) {
  fs::create_directory(Path("a"));
  fs::create_directory(Path("b"));
  std::vector<std::string> names;
  std::map<std::string, std::vector<uint8_t>> content;
  for (const char* folder : {"", "a/", "b/"})
    for (int i = 0; i < 7; ++i) {
      const std::string name = std::string(folder) + "f" + std::to_string(i);
      // One file larger than a group takes the way of a file on its own.
      content[name] = Pattern(name == "a/f3" ? 40000 : 100 + 300 * i, static_cast<uint32_t>(i));
      names.push_back(name);
    }
  // btrfs as statfs tells it (linux/magic.h), and the file system the test runs on.
  constexpr uint64_t kBtrfs = 0x9123683E;
  for (const uint64_t fileSystem : {uint64_t{0}, kBtrfs})
    for (const bool named : {false, true})
      for (const bool replace : {false, true}) {
        SCOPED_TRACE(std::string(fileSystem ? "btrfs, " : "") + (named ? "named" : "anonymous") +
                     (replace ? " replacing" : ""));
        for (const auto& [name, bytes] : content) {
          Write(name, bytes);
          if (replace)
            Write(name + ".cypher", Pattern(50, 99));
          else
            fs::remove(Path(name + ".cypher"));
        }
        platform::seams::UseNamedFiles(named);
        platform::seams::ReportFileSystemType(fileSystem);
        HookedIo io;
        OrderCheck check(io);
        check.unnamedSyncsLost = fileSystem == kBtrfs;
        RunOptions options;
        options.io = &io;
        options.groupFiles = 5;
        options.groupBytes = 16 << 10;
        options.onOutcome = [&](const FileOutcome& o) { check.Outcome(o); };
        const auto outcomes = RunFiles(names, replace, options);
        EXPECT_EQ(Statuses(outcomes), std::vector<S>(names.size(), S::Written));
        EXPECT_EQ(check.Problems(), std::vector<std::string>{});
        // Each replaced file kept a hidden name up to its folder's sync.
        EXPECT_EQ(check.earlierRemoved, replace ? static_cast<int>(names.size()) : 0);
        // A sync per folder and group, not per file.
        EXPECT_LT(check.folderSyncs, static_cast<int>(names.size()));
        for (const auto& [name, bytes] : content) ExpectOpensTo(name + ".cypher", bytes);
        for (const char* folder : {".", "a", "b"})
          for (const auto& e : fs::directory_iterator(Path(folder)))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
      }
}

// A fault at one file in the middle of a group, or at a file larger than a group, which goes on
// its own; in groups of the engine's size (one here) and of two files. The command line goes on
// after a failed file; the dialog stops there: the files before it are written, and so are the
// others of its group when the fault is its folder's sync, which comes once the whole group has
// its names. Every row runs under the order check. Replacing (--force, and the dialog) is one
// thing; an earlier output at the name is another.
TEST_F(GroupCommitTest, AFaultAtOneFileIsThatFilesAlone) {
  struct Fault {
    const char* what;
    S status;  // of the file hit
    int error;
    bool replace = true;
    bool earlier = true;       // an earlier output stands at every name
    bool twoInFolder = false;  // another file of the group shares the victim's folder
  };
  const std::vector<Fault> faults{
      {"a short write", S::Written, 0},
      {"EINTR on a write", S::Written, 0},
      {"EINTR on a read", S::Written, 0},
      {"a full disk", S::Failed, ENOSPC},
      {"a failed data sync", S::Failed, EIO},
      {"a failed folder sync", S::Failed, EIO},
      {"a failed folder sync", S::Failed, EIO, true, false},
      {"a failed folder sync", S::Failed, EIO, true, true, true},
      {"a failed folder sync", S::Failed, EIO, false, false, true},
      {"a name that appeared meanwhile", S::OutputExists, 0, false, false},
      {"on btrfs, a hidden name refused before the data sync", S::Failed, EIO},
      {"on btrfs, a hidden name refused before the data sync", S::Failed, EIO, false, false},
  };
  fs::create_directory(Path("lone"));
  const auto earlier = Pattern(77, 5);
  for (const Fault& fault : faults)
    for (const std::size_t groupFiles : {std::size_t{0}, std::size_t{2}})
      for (const bool large : {false, true})
        for (const bool dialog : {false, true}) {
          if (dialog && !fault.replace) continue;  // the dialog always replaces
          if (large && fault.twoInFolder) continue;
          SCOPED_TRACE(std::string(fault.what) + (large ? ", a large file" : ", in a group") +
                       (dialog ? ", dialog" : ", command line") +
                       (fault.replace ? ", replacing" : "") +
                       (fault.earlier ? ", over earlier outputs" : ", new outputs") +
                       (fault.twoInFolder ? ", two files in its folder" : "") +
                       (groupFiles ? ", groups of two" : ""));
          const std::string victim = "lone/victim";
          const std::string fourth = fault.twoInFolder ? "lone/f4" : "f4";
          const std::vector<std::string> names{"f1", "f2", victim, fourth, "f5"};
          // The victim's container is written whole by its first write (from whichever thread
          // writes it), so its size tells it apart.
          const std::size_t victimBytes = large ? 100000 : 3001;
          std::map<std::string, std::vector<uint8_t>> content;
          for (const auto& n : names) {
            content[n] = Pattern(n == victim ? victimBytes : 3000,
                                 static_cast<uint32_t>(n.size() + n.back()));
            Write(n, content[n]);
            if (fault.earlier)
              Write(n + ".cypher", earlier);
            else
              fs::remove(Path(n + ".cypher"));
          }
          const auto before = Names();
          std::set<std::string> loneBefore;
          for (const auto& e : fs::directory_iterator(Path("lone")))
            loneBefore.insert(e.path().filename().string());

          const bool btrfs = std::string_view(fault.what).starts_with("on btrfs");
          platform::seams::ReportFileSystemType(btrfs ? 0x9123683E : 0);
          HookedIo io;
          OrderCheck check(io);
          check.unnamedSyncsLost = btrfs;
          // The order check's calls stand for the system's below the faults.
          const auto write = io.write;
          const auto syncData = io.syncData;
          const auto syncFolder = io.syncFolder;
          const auto linkOpen = io.linkOpen;
          std::mutex mutex;
          bool inHand = false, done = false;
          std::optional<intptr_t> victimFd;
          // Once, at the file hit: a read while it is in hand, a write to its temporary file.
          auto hit = [&](bool victims) {
            std::lock_guard lock(mutex);
            if (!victims || done) return false;
            done = true;
            return true;
          };
          const std::string what = fault.what;
          io.write = [&](WriteEnd e, std::span<const uint8_t> b) -> long {
            bool victims;
            {
              std::lock_guard lock(mutex);
              if (b.size() == victimBytes + HeaderLen) victimFd = e.value;
              victims = victimFd == e.value;
            }
            if (what == "a short write" && b.size() > 1 && hit(victims))
              return write(e, b.first(b.size() / 2));
            if ((what == "EINTR on a write" || what == "a full disk") && hit(victims)) {
              errno = what == "a full disk" ? ENOSPC : EINTR;
              return -1;
            }
            return write(e, b);
          };
          io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) -> long {
            bool victims;
            {
              std::lock_guard lock(mutex);
              victims = inHand;
            }
            if (what == "EINTR on a read" && hit(victims)) {
              errno = EINTR;
              return -1;
            }
            return io.SystemRead(e, b);
          };
          io.syncData = [&](WriteEnd e) {
            bool victimsSync;
            {
              std::lock_guard lock(mutex);
              victimsSync = victimFd == e.value && !done;
              if (victimsSync) done = true;
            }
            if (victimsSync && what == "a failed data sync")
              return platform::ErrorOf(ErrorKind::Io);
            if (victimsSync && what == "a name that appeared meanwhile")
              Write(victim + ".cypher", earlier);
            return syncData(e);
          };
          io.linkOpen = [&](WriteEnd e, const std::string& to) {
            bool victims;
            {
              std::lock_guard lock(mutex);
              victims = victimFd == e.value;
            }
            if (btrfs && Hidden(to) && hit(victims)) return platform::ErrorOf(ErrorKind::Io);
            return linkOpen(e, to);
          };
          io.syncFolder = [&](const std::string& folder) {
            if (what == "a failed folder sync" && folder == Path("lone"))
              return platform::ErrorOf(ErrorKind::Io);
            return syncFolder(folder);
          };

          RunOptions options;
          options.io = &io;
          options.groupBytes = 64 << 10;
          options.groupFiles = groupFiles;
          options.onProgress = [&](const Progress& p) {
            std::lock_guard lock(mutex);
            inHand = p.path == Path(victim);
          };
          options.onOutcome = [&](const FileOutcome& o) { check.Outcome(o); };
          const auto outcomes = RunAs(dialog, names, fault.replace, options);

          // The dialog ends the run at the failed file, or at the end of its group when its
          // folder's sync failed. The other file in the victim's folder fails with it.
          const bool folderFault = what == "a failed folder sync";
          const bool stops = dialog && fault.status == S::Failed;
          const bool groupGoesOn = stops && folderFault && !large;
          auto after = [&](std::size_t i) {  // the files after the victim, by index
            if (fault.twoInFolder && i == 3) return S::Failed;
            if (!stops) return S::Written;
            const bool sameGroup = groupFiles == 0 || i == 3;
            return groupGoesOn && sameGroup ? S::Written : S::NotProcessed;
          };
          const std::vector<S> expected{S::Written, S::Written, fault.status, after(3), after(4)};
          EXPECT_EQ(Statuses(outcomes), expected);
          EXPECT_EQ(outcomes[2].error, fault.error);
          EXPECT_EQ(check.Problems(), std::vector<std::string>{});
          for (std::size_t i = 0; i < names.size(); ++i) {
            if (expected[i] == S::Written) {
              ExpectOpensTo(names[i] + ".cypher", content.at(names[i]));
            } else if (fault.earlier) {
              EXPECT_EQ(Read(names[i] + ".cypher"), earlier) << names[i];
            } else if (i != 2 || fault.status != S::OutputExists) {
              EXPECT_FALSE(fs::exists(Path(names[i] + ".cypher"))) << names[i];
            }
          }
          // No temporary file and no hidden earlier file is left: the names are the inputs and
          // outputs.
          auto withoutOutputs = [&](std::set<std::string> found, const char* folder) {
            for (const auto& n : names)
              if (platform::FolderOf(n) == folder) found.erase(platform::NameOf(n) + ".cypher");
            return found;
          };
          std::set<std::string> lone;
          for (const auto& e : fs::directory_iterator(Path("lone")))
            lone.insert(e.path().filename().string());
          EXPECT_EQ(withoutOutputs(Names(), "."), withoutOutputs(before, "."));
          EXPECT_EQ(withoutOutputs(lone, "lone"), withoutOutputs(loneBefore, "lone"));
          for (const auto& n : names) fs::remove(Path(n + ".cypher"));
          if (fault.twoInFolder) fs::remove(Path(fourth));
        }
}

// A group's failure that ends the dialog's run shows when the next file needs the group committed:
// that file and every later one stay not processed, however many follow.
TEST_F(GroupCommitTest, AGroupThatEndsTheRunEndsItBeforeEveryLaterFile) {
  const std::vector<std::string> names{"a", "b", "c", "d"};
  for (const std::string& n : names) {
    Write(n, Pattern(300, static_cast<uint32_t>(n[0])));
    fs::remove(Path(n + ".cypher"));
  }
  HookedIo io;
  bool failed = false;
  io.syncData = [&](WriteEnd e) {
    if (!std::exchange(failed, true)) return platform::ErrorOf(ErrorKind::Io);
    return io.SystemSyncData(e);
  };
  RunOptions options;
  options.io = &io;
  options.groupFiles = 1;
  const auto outcomes = RunAs(true, names, true, options);
  EXPECT_EQ(Statuses(outcomes),
            (std::vector<S>{S::Failed, S::NotProcessed, S::NotProcessed, S::NotProcessed}));
  for (const std::string& n : names) EXPECT_FALSE(fs::exists(Path(n + ".cypher"))) << n;
}

// Cancel drops the file in hand and finishes the groups before it. Once the last file is done, a
// cancel drops the files of the last group not yet in place, as a single file is dropped up to
// its commit; a group committed on the way is finished.
TEST_F(GroupCommitTest, CancelInTheMiddleOfAGroup) {
  enum class When { SecondFileDone, ThirdFileRead, FirstSync, TwoInPlace };
  struct Case {
    const char* what;
    When when;
    std::size_t groupFiles;
    std::vector<S> expected;
    std::vector<S> commandLine = {};  // where the command line's run differs
  };
  const std::vector<Case> cases{
      // Both see it before they start the third file, which is the one cancelled.
      {"between the second and the third file",
       When::SecondFileDone,
       8,
       {S::Written, S::Written, S::Cancelled, S::NotProcessed, S::NotProcessed}},
      {"while the third file is read",
       When::ThirdFileRead,
       8,
       {S::Written, S::Written, S::Cancelled, S::NotProcessed, S::NotProcessed}},
      {"while the last group is synced",
       When::FirstSync,
       8,
       {S::Cancelled, S::Cancelled, S::Cancelled, S::Cancelled, S::Cancelled}},
      {"once two files of the last group are in place",
       When::TwoInPlace,
       8,
       {S::Written, S::Written, S::Cancelled, S::Cancelled, S::Cancelled}},
      {"while a group on the way is synced",
       When::FirstSync,
       2,
       {S::Written, S::Written, S::Cancelled, S::NotProcessed, S::NotProcessed}},
  };
  const std::vector<std::string> names{"f1", "f2", "f3", "f4", "f5"};
  std::map<std::string, std::vector<uint8_t>> content;
  for (const auto& n : names) content[n] = Pattern(2000, n.back());
  const auto earlier = Pattern(60, 3);
  for (const Case& c : cases)
    for (const bool dialog : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dialog ? ", dialog" : ", command line"));
      for (const auto& n : names) {
        Write(n, content[n]);
        Write(n + ".cypher", earlier);
      }
      const auto before = Names();
      std::atomic<bool> cancel{false};
      std::atomic<int> placed{0};
      HookedIo io;
      OrderCheck check(io);  // its calls stand for the system's below the cancels
      const auto syncData = io.syncData;
      const auto exchange = io.exchange;
      const auto rename = io.rename;
      io.syncData = [&](WriteEnd e) {
        if (c.when == When::FirstSync) cancel = true;
        return syncData(e);
      };
      // A file goes in place over its earlier output by a swap of names, or a rename where the
      // file system has no swap.
      auto inPlace = [&](const Error& r) {
        if (!r && c.when == When::TwoInPlace && ++placed == 2) cancel = true;
        return r;
      };
      io.exchange = [&](const std::string& a, const std::string& b) {
        return inPlace(exchange(a, b));
      };
      io.rename = [&](const std::string& a, const std::string& b, bool replace) {
        return inPlace(rename(a, b, replace));
      };
      RunOptions options;
      options.io = &io;
      options.groupFiles = c.groupFiles;
      options.cancelled = [&] { return cancel.load(); };
      options.onOutcome = [&](const FileOutcome& o) { check.Outcome(o); };
      options.onProgress = [&](const Progress& p) {
        if (c.when == When::ThirdFileRead && p.path == Path("f3")) cancel = true;
        if (c.when == When::SecondFileDone && p.path == Path("f2") && p.bytesDone == p.bytesTotal)
          cancel = true;
      };
      const auto& expected = dialog || c.commandLine.empty() ? c.expected : c.commandLine;
      EXPECT_EQ(Statuses(RunAs(dialog, names, true, options)), expected);
      ExpectOutputs(names, expected, content, earlier);
      EXPECT_EQ(check.Problems(), std::vector<std::string>{});
      EXPECT_EQ(Names(), before);
    }
}

// A file that reads or writes what a file of the open group is still to write waits for the
// group's commit, as it waited for that file's own commit before groups: a path listed twice gives
// the second result, and a container of the run's own making decrypts to its new content (the
// dialog's sorted list holds x before x.cypher).
TEST_F(GroupCommitTest, AFileWaitsForTheGroupThatWritesWhatItReads) {
  fs::create_directory(Path("sub"));
  const auto oldPlain = Pattern(500, 1), newPlain = Pattern(700, 2);
  struct Case {
    const char* what;
    std::vector<std::string> list;
    std::function<void()> prepare;
  };
  auto earlierContainer = [&] {
    Write("x", oldPlain);
    ASSERT_EQ(Statuses(Run({"x"}, kPass)), (std::vector<S>{S::Written}));
    Write("x", newPlain);
  };
  const std::vector<Case> cases{
      {"the same name", {"x", "x.cypher"}, [] {}},
      {"another spelling of it", {"x", "sub/../x.cypher"}, [] {}},
      {"a link to it",
       {"x", "link.cypher"},
       [&] { fs::create_symlink(Path("x.cypher"), Path("link.cypher")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    earlierContainer();
    c.prepare();
    HookedIo io;
    OrderCheck check(io);
    RunOptions options;
    options.io = &io;
    options.onOutcome = [&](const FileOutcome& o) { check.Outcome(o); };
    EXPECT_EQ(Statuses(Run(c.list, kPass, options)), (std::vector<S>{S::Written, S::Written}));
    const std::string decrypted = c.list[1].substr(0, c.list[1].size() - 7);
    EXPECT_EQ(Read(decrypted), newPlain);
    EXPECT_EQ(check.Problems(), std::vector<std::string>{});
    fs::remove(Path("link.cypher"));
    fs::remove(Path("link"));
  }

  // Listed twice: the second container is the one that stays.
  Write("x", newPlain);
  HookedIo io;
  OrderCheck check(io);
  RunOptions options;
  options.io = &io;
  int32_t stamp = 1000000;
  options.clock = [&] { return stamp++; };
  options.onOutcome = [&](const FileOutcome& o) { check.Outcome(o); };
  EXPECT_EQ(Statuses(Run({"x", "x"}, kPass, options)), (std::vector<S>{S::Written, S::Written}));
  EXPECT_EQ(check.Problems(), std::vector<std::string>{});
  const auto container = Read("x.cypher");
  ASSERT_EQ(container.size(), newPlain.size() + 36);
  ContainerHeader::Bytes header;
  std::copy_n(container.begin(), HeaderLen, header.begin());
  EXPECT_EQ(ContainerHeader::FromBytes(header).TimeStamp, stamp - 1);
}

// Where the system gives no thread beside the run (a process or memory limit), the run does that
// work on its own thread, with every promise kept: the first `allowed` starts succeed and the
// rest fail, from none at all to every thread the run asks for, so that each mix of writers,
// syncs and clean-up with and without their threads is run. Under the order check, with new and
// replaced outputs in three folders, in groups and one file on its own, and a file whose data
// sync fails: each output old or new, the statuses right, nothing left behind.
TEST_F(GroupCommitTest, WithoutThreadsBesideTheRunEveryPromiseHolds) {
  fs::create_directory(Path("a"));
  fs::create_directory(Path("b"));
  std::vector<std::string> names;
  std::map<std::string, std::vector<uint8_t>> content;
  const std::string victim = "a/f2";
  const std::size_t victimBytes = 3001;  // its container goes out in one write of this size
  for (const char* folder : {"", "a/", "b/"})
    for (int i = 0; i < 6; ++i) {
      const std::string name = std::string(folder) + "f" + std::to_string(i);
      const std::size_t size = name == victim ? victimBytes : name == "b/f4" ? 40000 : 3000;
      content[name] = Pattern(size, static_cast<uint32_t>(name.size() * 31 + name.back()));
      names.push_back(name);
    }
  const auto earlier = Pattern(50, 99);
  auto refusing = [](std::atomic<int>& starts, int allowed) {
    return [&starts, allowed] {
      if (starts++ >= allowed) throw std::system_error(EAGAIN, std::generic_category());
    };
  };
  // How many threads a run asks for when it gets them all.
  int asked = 0;
  {
    for (const auto& [name, bytes] : content) Write(name, bytes);
    std::atomic<int> starts{0};
    RunOptions options;
    options.groupFiles = 5;
    options.startingThread = refusing(starts, 1000);
    (void)RunFiles(names, true, options);
    asked = starts;
    ASSERT_GT(asked, 2);
  }
  for (int allowed = 0; allowed <= asked; ++allowed)
    for (const bool replace : {false, true})
      for (const bool dialog : {false, true}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads" + (replace ? ", replacing" : "") +
                     (dialog ? ", dialog" : ", command line"));
        for (const auto& [name, bytes] : content) {
          Write(name, bytes);
          if (replace)
            Write(name + ".cypher", earlier);
          else
            fs::remove(Path(name + ".cypher"));
        }
        std::map<std::string, std::set<std::string>> before;
        for (const char* folder : {".", "a", "b"})
          for (const auto& e : fs::directory_iterator(Path(folder)))
            before[folder].insert(e.path().filename().string());

        HookedIo io;
        OrderCheck check(io);
        const auto write = io.write;
        const auto syncData = io.syncData;
        std::mutex mutex;
        std::optional<intptr_t> victimFd;
        io.write = [&](WriteEnd e, std::span<const uint8_t> b) {
          {
            std::lock_guard lock(mutex);
            if (b.size() == victimBytes + HeaderLen) victimFd = e.value;
          }
          return write(e, b);
        };
        io.syncData = [&](WriteEnd e) {
          {
            std::lock_guard lock(mutex);
            if (victimFd == e.value) {
              victimFd.reset();  // once: the descriptor's number comes again for later files
              return platform::ErrorOf(ErrorKind::Io);
            }
          }
          return syncData(e);
        };
        std::atomic<int> starts{0};
        RunOptions options;
        options.io = &io;
        options.groupFiles = 5;
        options.startingThread = refusing(starts, allowed);
        options.onOutcome = [&](const FileOutcome& o) { check.Outcome(o); };
        const auto outcomes = RunAs(dialog, names, replace, options);
        if (!dialog && allowed < asked) {
          EXPECT_GT(starts, allowed);  // the command line's run went as far: a start was refused
        }

        // The command line goes on after the failed file; the dialog ends the run at it.
        std::vector<S> expected;
        bool past = false;
        for (const auto& n : names) {
          expected.push_back(n == victim      ? S::Failed
                             : dialog && past ? S::NotProcessed
                                              : S::Written);
          past = past || n == victim;
        }
        EXPECT_EQ(Statuses(outcomes), expected);
        EXPECT_EQ(check.Problems(), std::vector<std::string>{});
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (expected[i] == S::Written)
            ExpectOpensTo(names[i] + ".cypher", content.at(names[i]));
          else if (replace)
            EXPECT_EQ(Read(names[i] + ".cypher"), earlier) << names[i];
          else
            EXPECT_FALSE(fs::exists(Path(names[i] + ".cypher"))) << names[i];
        }
        // No temporary file and no hidden earlier file is left.
        for (const char* folder : {".", "a", "b"}) {
          std::set<std::string> now;
          for (const auto& e : fs::directory_iterator(Path(folder)))
            now.insert(e.path().filename().string());
          for (const auto& n : names)
            if (platform::FolderOf(n) == folder) {
              now.erase(platform::NameOf(n) + ".cypher");
              before[folder].erase(platform::NameOf(n) + ".cypher");
            }
          EXPECT_EQ(now, before[folder]) << folder;
        }
      }
}

// Each file of a group holds a file open until its commit: a group never takes more than the
// process may open beside what it needs anyway.
TEST_F(GroupCommitTest, AGroupStaysWithinTheOpenFileLimit) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back(std::to_string(i) + ".txt");
    Write(names.back(), Pattern(10, static_cast<uint32_t>(i)));
  }
  const auto outcomes = Run(names, kPass);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(Statuses(outcomes), std::vector<S>(names.size(), S::Written));
  ExpectOpensTo("299.txt.cypher", Pattern(10, 299));
}

// A program started with its standard input closed (`<&-`, some launchers) hands descriptor 0 to
// the first file it opens after an input it let go: that number is a file's like any other.
TEST_F(GroupCommitTest, WithStandardInputClosedItsNumberServesAsAnyOther) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "anonymous");
    for (const char* n : {"a", "b", "c"}) {
      Write(n, Pattern(300, static_cast<uint32_t>(n[0])));
      fs::remove(Path(std::string(n) + ".cypher"));
    }
    platform::seams::UseNamedFiles(named);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    RunOptions options;
    int notices = 0;  // the state file of stamps is one of the files
    options.onNotice = [&](const Notice&) { ++notices; };
    const auto outcomes = Run({"a", "b", "c"}, kPass, options);
    const bool leftOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;  // by whatever had it last
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(Statuses(outcomes), std::vector<S>(3, S::Written));
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(notices, 0);
    for (const char* n : {"a", "b", "c"})
      ExpectOpensTo(std::string(n) + ".cypher", Pattern(300, static_cast<uint32_t>(n[0])));
    for (const std::string& name : Names()) EXPECT_FALSE(Hidden(name)) << name;
  }
}

// Every file a run opens is closed by its end, however it replaces: with a name from the start or
// without, over nothing, over the earlier file, into the trash; in groups and alone; both ways. A
// run of the dialog's that left one open per file would end the program after a few thousand.
TEST_F(GroupCommitTest, ARunLeavesNoDescriptorOpen) {
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const std::vector<std::string> names{"a", "b", "c", "big"};
  for (const std::string& n : names)
    Write(n, Pattern(n == "big" ? 40000 : 500, static_cast<uint32_t>(n[0])));
  const auto before = openDescriptors();
  for (const bool named : {false, true})
    for (const Replace replace : {Replace::No, Replace::Yes, Replace::ToTrash}) {
      SCOPED_TRACE(std::string(named ? "named" : "anonymous") + " replace " +
                   std::to_string(static_cast<int>(replace)));
      platform::seams::UseNamedFiles(named);
      if (replace == Replace::No)
        for (const std::string& n : names) fs::remove(Path(n + ".cypher"));
      for (const bool decrypt : {false, true}) {
        Request request;
        for (const std::string& n : names)
          request.inputs.push_back(Path(decrypt ? n + ".cypher" : n));
        RunOptions options;
        options.replace = decrypt ? Replace::Yes : replace;
        options.stopOnFailure = false;
        options.groupFiles = 2;
        options.groupBytes = 16 << 10;
        const Plan plan = PlanRun(request, options);
        EXPECT_EQ(Statuses(RunPlan(plan, kPass, options)),
                  std::vector<S>(names.size(), S::Written));
        EXPECT_EQ(openDescriptors(), before) << (decrypt ? "decrypting" : "encrypting");
      }
    }
}

}  // namespace
}  // namespace tavrelin::engine
