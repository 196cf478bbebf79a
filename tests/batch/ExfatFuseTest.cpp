// The engine on exFAT through FUSE (Debian's exfat-fuse), as a USB stick is often mounted: names in
// any letter case are one name, there are no hard links, no rename that refuses to replace and no
// swap of two names, and every folder is everyone's. It needs root, a free loop device and FUSE;
// the test skips where one is missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/batch/BatchFolderTest.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using S = FileStatus;

constexpr int kSkip = 77;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  ::_exit(1);
}
[[noreturn]] void Skip(const std::string& why) {
  std::fprintf(stderr, "skipped: %s\n", why.c_str());
  ::_exit(kSkip);
}

// A loop device over image that detaches itself once its last user (the FUSE daemon) closes it,
// however the test ends. Its descriptor, or -1.
int LoopOver(const fs::path& image, std::string& device) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (control < 0 || backing < 0) return -1;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) break;
    device = "/dev/loop" + std::to_string(n);
    fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) break;
    loop_config config{};
    config.fd = static_cast<uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd, LOOP_CONFIGURE, &config) != 0) {
      ::close(fd);
      fd = -1;  // taken meanwhile by another process: the next free one
    }
  }
  ::close(backing);
  ::close(control);
  return fd;
}

// mount.exfat-fuse in the foreground, ended with this process (PR_SET_PDEATHSIG), so that neither
// it nor its mount (in this process's mount namespace) outlives the test.
pid_t MountExfat(const std::string& device, const fs::path& mnt) {
  const pid_t daemon = ::fork();
  if (daemon != 0) return daemon;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  ::execlp("mount.exfat-fuse", "mount.exfat-fuse", "-d", device.c_str(), mnt.c_str(), nullptr);
  ::_exit(127);
}

bool Mounted(const fs::path& mnt) {
  struct stat at {
  }, above{};
  return ::stat(mnt.c_str(), &at) == 0 && ::stat(mnt.parent_path().c_str(), &above) == 0 &&
         at.st_dev != above.st_dev;
}

std::string Text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

RunOptions Way(Replace replace, bool dialog) {
  RunOptions options;
  options.replace = replace;
  options.skipNonFiles = dialog;
  options.judgeOutputsFirst = !dialog;
  options.stopOnFailure = false;
  options.clock = [] { return 1000; };
  return options;
}

std::vector<FileOutcome> RunOn(const std::vector<fs::path>& inputs, const RunOptions& options) {
  Request request;
  for (const fs::path& p : inputs) request.inputs.push_back(p.string());
  return RunPlan(PlanRun(request, options), u"pw", options);
}

void Expect(const std::vector<FileOutcome>& outcomes, const std::vector<S>& wanted,
            const std::string& what) {
  bool same = outcomes.size() == wanted.size();
  for (std::size_t i = 0; same && i < wanted.size(); ++i) same = outcomes[i].status == wanted[i];
  if (same) return;
  std::ostringstream got;
  got << what << ": statuses";
  for (const FileOutcome& o : outcomes)
    got << " " << static_cast<int>(o.status) << (o.errorText.empty() ? "" : ":") << o.errorText;
  Fail(got.str());
}

// What runs on the mounted file system, in a child process of the test.
void OnExfat(const fs::path& mnt, const fs::path& dir) {
  // A new output without replacing: the name is free, so the file goes there, although neither
  // rename that refuses to replace nor a hard link is to be had.
  Put(mnt / "a", "FIRST\n");
  Expect(RunOn({mnt / "a"}, Way(Replace::No, false)), {S::Written}, "a new output");
  if (!fs::exists(mnt / "a.cypher")) Fail("no a.cypher");
  Expect(RunOn({mnt / "a"}, Way(Replace::No, false)), {S::OutputExists}, "an existing output");

  // The dialog replaces a file there: no trash on this file system may be used (every folder is
  // everyone's), so the summary says it was replaced, and no trash folder is left behind.
  fs::remove(mnt / "a");
  Put(mnt / "a", "NEWER\n");
  const FileOutcome kept = RunOn({mnt / "a.cypher"}, Way(Replace::ToTrash, true))[0];
  if (kept.status != S::Written || !kept.replacedWithoutTrash || kept.keptInTrash)
    Fail("replaced in the dialog: status " + std::to_string(static_cast<int>(kept.status)));
  if (Text(mnt / "a") != "FIRST\n") Fail("a holds \"" + Text(mnt / "a") + "\"");
  for (const auto& e : fs::directory_iterator(mnt))
    if (e.path().filename().string().starts_with(".Trash"))
      Fail("left behind: " + e.path().filename().string());
  if (fs::exists(dir / "data/Trash/files")) Fail("kept in the home trash on another disk");

  // Two inputs whose outputs differ in letter case only: one output here. The first writes it,
  // the later one is refused, in a group of small files and in either front end's way.
  for (const bool dialog : {false, true}) {
    const std::string what = dialog ? "letter case, dialog" : "letter case, command line";
    for (const auto& e : fs::directory_iterator(mnt)) fs::remove_all(e.path());
    Put(mnt / "plain", "SECOND\n");
    Expect(RunOn({mnt / "plain"}, Way(Replace::No, false)), {S::Written}, what);
    fs::rename(mnt / "plain.cypher", mnt / "b.cypher.cypher");  // decrypts to b.cypher
    Put(mnt / "B", "FIRST\n");                                  // encrypts to B.cypher
    Expect(RunOn({mnt / "B", mnt / "b.cypher.cypher"}, Way(Replace::Yes, dialog)),
           {S::Written, S::OutputTwice}, what);
    fs::remove(mnt / "B");
    Expect(RunOn({mnt / "B.cypher"}, Way(Replace::No, false)), {S::Written}, what);
    if (Text(mnt / "B") != "FIRST\n") Fail(what + ": B holds \"" + Text(mnt / "B") + "\"");
  }
}

[[noreturn]] void InChild(const fs::path& dir) {
  if (::getuid() != 0) Skip("not root");
  if (std::system("command -v mkfs.exfat mount.exfat-fuse >/dev/null 2>&1") != 0)
    Skip("no exfatprogs or exfat-fuse");
  if (::access("/dev/fuse", R_OK | W_OK) != 0) Skip("no /dev/fuse");
  const fs::path image = dir / "exfat.img", mnt = dir / "mnt";
  {
    std::ofstream(image).close();
    fs::resize_file(image, 16 << 20);
  }
  const std::string format = "mkfs.exfat '" + image.string() + "' >/dev/null 2>&1";
  if (std::system(format.c_str()) != 0) Skip("mkfs.exfat failed");
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
    Skip("no mount namespace of our own");
  std::string device;
  const int loop = LoopOver(image, device);
  if (loop < 0) Skip("no free loop device");
  fs::create_directory(mnt);
  const pid_t daemon = MountExfat(device, mnt);
  for (int i = 0; i < 500 && !Mounted(mnt); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(loop);  // the daemon holds it now: it detaches when the daemon ends
  if (!Mounted(mnt)) {
    ::kill(daemon, SIGKILL);
    Skip("mount.exfat-fuse did not mount");
  }
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const pid_t work = ::fork();
  if (work == 0) {
    OnExfat(mnt, dir);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(work, &status, 0);
  if (::umount2(mnt.c_str(), 0) != 0) ::umount2(mnt.c_str(), MNT_DETACH);
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

class ExfatFuse : public BatchFolderTest {};

TEST_F(ExfatFuse, NewOutputsCaseAliasesAndTheTrash) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) InChild(dir_);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "needs root, exfat-fuse, FUSE, a loop device";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavrelin::engine
