#!/usr/bin/env python3
"""tavrelin-cli under faults: a full disk, a kill mid-file, inputs that go away after the list was
judged, a folder it may not write to. TAVRELIN_CLI names the binary."""

import os
import pwd
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from cli_test import CLI, TIMEOUT, CliTest  # noqa: E402

# Set in the copy of a test that runs inside a user and mount namespace of its own.
IN_NAMESPACE = "TAVRELIN_FAULTS_IN_NAMESPACE"
EARLIER = b"the earlier output, which must survive"


def hidden_temporary(output):
    """The name a temporary file gets where the file system has no anonymous files."""
    return re.compile(re.escape("." + output + ".tavrelin-") + "[0-9a-f]{8}-[0-9a-f]{16}$")


def stop(p):
    """Ends p if a failed or timed-out case left it running, and reaps it."""
    if p.poll() is None:
        p.kill()
    p.wait()
    for stream in (p.stdin, p.stdout, p.stderr):
        if stream:
            stream.close()


def works(*wrapper):
    """Whether a command can run under wrapper here (a container may forbid namespaces)."""
    try:
        return subprocess.run([*wrapper, "true"], capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def has_anonymous_files(folder):
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except OSError:
        return False


class FaultTest(CliTest):
    def cli(self, *args, tool=CLI, wrapper=(), cwd=None, **options):
        options.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run([*wrapper, tool, *args], cwd=cwd or self.dir, capture_output=True,
                              timeout=TIMEOUT, start_new_session=True, **options)

    def seal(self, name):
        """name.cypher from name, through the tool itself."""
        r = self.cli("-q", "-f", "--passphrase-file", self.path("pass"), name)
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.read(name + ".cypher")

    def files(self, folder):
        """Every file in folder with its content."""
        found = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
        return found

    def small_file_system(self):
        """A 2 MiB tmpfs in the test folder; None where the test ran in a namespace instead."""
        folders = self.small_file_systems("disk")
        return folders[0] if folders else None

    def small_file_systems(self, *names):
        """A new 2 MiB tmpfs for each name in the test folder; None where the test ran in a
        namespace instead."""
        folders = [self.path(name) for name in names]
        for folder in folders:
            os.mkdir(folder)
        if os.geteuid() == 0:
            mounted = []
            for folder in folders:
                r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tavrelin-faults",
                                    folder], capture_output=True)
                if r.returncode != 0:
                    break
                self.addCleanup(subprocess.run, ["umount", "-l", folder], check=True)
                mounted.append(folder)
            if mounted == folders:
                return folders
            self.assertNotIn(IN_NAMESPACE, os.environ, r.stderr)
        # Only root may mount: the same test again as root of a user namespace of its own,
        # whose mounts end with it.
        unshare = ["unshare", "--user", "--map-root-user", "--mount"]
        if not works(*unshare):
            self.skipTest("no tmpfs: mount was refused and unshare --user is not allowed here; "
                          "test_a_file_size_limit covers the write error")
        test = self.id().split(".", 1)[1]
        r = subprocess.run([*unshare, sys.executable, os.path.abspath(__file__), "-v", test],
                           env={**os.environ, IN_NAMESPACE: "1"}, capture_output=True,
                           timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return None


class FullDisk(FaultTest):
    def fill_up(self, folder, reason, **options):
        """A 1.3 MB file whose output cannot fit: encrypted, decrypted and filtered with -o."""
        plain = os.urandom(1300 << 10)
        self.write("big", plain)
        container = self.seal("big")
        pass_file = self.path("pass")
        for what, files, args, output in [
                ("encrypt", {"big": plain, "big.cypher": EARLIER, "small": b"s"},
                 ["-f", "big", "small"], "big.cypher"),
                ("decrypt", {"big.cypher": container, "big": EARLIER, "small": b"s"},
                 ["-f", "big.cypher", "small"], "big"),
                ("filter", {"big": plain, "out.cypher": EARLIER}, ["-f", "-e", "-", "-o",
                                                                   "out.cypher"], "out.cypher"),
        ]:
            with self.subTest(what):
                for name in os.listdir(folder):
                    os.remove(os.path.join(folder, name))
                for name, data in files.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                with open(os.path.join(folder, "big"), "rb") as stdin:
                    r = self.cli("-q", "--passphrase-file", pass_file, *args, cwd=folder,
                                 stdin=stdin, **options)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(f"tavrelin-cli: {output}: {reason}\n", r.stderr.decode())
                # The earlier output is whole, nothing else is left, and the batch went on:
                # the failed file's space was given back.
                after = self.files(folder)
                self.assertEqual(after.pop("small.cypher", None) is not None, "small" in files)
                self.assertEqual(after, files)

    def test_a_full_file_system(self):
        folder = self.small_file_system()
        if folder:
            self.fill_up(folder, "No space left on device")

    def test_a_file_size_limit(self):
        # The limit holds for root as well. The tool itself must keep the signal it raises from
        # ending it, so the test leaves SIGXFSZ at its default.
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

        folder = self.path("disk")
        os.mkdir(folder)
        self.fill_up(folder, "File too large", preexec_fn=limit)


class Killed(FaultTest):
    def test_killed_mid_file_keeps_the_earlier_output(self):
        with open(self.path("big"), "wb") as f:
            f.truncate(300 << 20)  # sparse: quick to make, as long to encrypt as any
        self.write("big.cypher", EARLIER)
        before = self.names()
        p = subprocess.Popen([*self.observable(), CLI, "-q", "-f", "--passphrase-file", "pass",
                              "big"], cwd=self.dir, stdin=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(stop, p)
        try:
            self.wait_until_written(p, 8 << 20)
        finally:
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, -signal.SIGKILL, "the file was done before the kill")
        self.assertEqual(self.read("big.cypher"), EARLIER)
        left = self.names() - before
        if has_anonymous_files(self.dir):
            self.assertEqual(left, set())
        else:
            # A named temporary file outlives a killed process; it never takes the output's place.
            print(f"\nno anonymous files in {self.dir}: the kill left {left}", file=sys.stderr)
            self.assertTrue(all(hidden_temporary("big.cypher").match(n) for n in left), left)

    def test_killed_during_many_small_files_leaves_each_output_old_or_new(self):
        """Outputs are committed in groups: a kill at any moment leaves every output with its
        earlier or its new content, and hidden leftovers at most, which the next run removes."""
        names = [f"f{i:04}" for i in range(1500)]
        old = {n: os.urandom(1 + (i * 7919) % 6000) for i, n in enumerate(names)}
        new = {n: os.urandom(1 + (i * 104729) % 6000) for i, n in enumerate(names)}
        for n in names:
            self.write(n, old[n])
        run = [CLI, "-q", "-f", "--passphrase-file", "pass", *names]
        r = self.cli(*run[1:])
        self.assertEqual(r.returncode, 0, r.stderr)
        earlier = {n: self.read(n + ".cypher") for n in names}
        for n in names:
            self.write(n, new[n])
        total = sum(len(c) for c in earlier.values())
        leftover = re.compile(r"\.f\d{4}\.cypher\.tavrelin-[0-9a-f]{8}-[0-9a-f]{16}$")
        killed = 0
        for fraction in (0.2, 0.5, 0.8):
            with self.subTest(fraction=fraction):
                for n in names:
                    self.write(n + ".cypher", earlier[n])
                p = subprocess.Popen([*self.observable(), *run], cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
                try:
                    self.wait_until_written(p, int(total * fraction))
                finally:
                    p.kill()
                    p.wait()
                killed += p.returncode == -signal.SIGKILL
                left = {x for x in self.names() - set(names) if not x.endswith(".cypher")}
                self.assertTrue(all(leftover.match(x) for x in left - {"pass", "wrong"}), left)
                opened = self.opened(names)
                self.assertEqual([n for n in names if opened[n] not in (old[n], new[n])], [])
        if not killed:
            self.skipTest("every run was done before it could be killed")
        # The next run writes every output and takes what a kill left behind.
        r = self.cli(*run[1:])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.names(), {"pass", "wrong", *names, *(n + ".cypher" for n in names)})
        self.assertEqual(self.opened(names), new)

    def opened(self, names):
        """Each name's output, decrypted by the tool in a folder of its own."""
        check = self.path("check")
        os.mkdir(check)
        try:
            for n in names:
                shutil.copy(self.path(n + ".cypher"), os.path.join(check, n + ".cypher"))
            r = self.cli("-q", "--passphrase-file", self.path("pass"),
                         *(n + ".cypher" for n in names), cwd=check)
            self.assertEqual(r.returncode, 0, r.stderr)
            opened = {}
            for n in names:
                with open(os.path.join(check, n), "rb") as f:
                    opened[n] = f.read()
            return opened
        finally:
            shutil.rmtree(check)

    @staticmethod
    def observable():
        """What the tool runs under so that this process may read its /proc/PID/io.

        The tool makes itself undumpable, which closes that file to anyone without CAP_SYS_PTRACE
        over it: the owner of a user namespace has that within it, root outside a container too."""
        unshare = ("unshare", "--user", "--map-root-user")  # runs the tool in its own process
        return unshare if works(*unshare) else ()

    def wait_until_written(self, p, count):
        """Returns once p has written count bytes, or has run a while where that cannot be seen."""
        start = time.monotonic()
        seen = False
        while p.poll() is None:
            try:
                with open(f"/proc/{p.pid}/io") as f:
                    written = int(re.search(r"^wchar: (\d+)$", f.read(), re.M).group(1))
                seen = True
                if written >= count:
                    return
            except OSError:
                if time.monotonic() - start > 0.2:
                    return
            self.assertLess(time.monotonic() - start, TIMEOUT)
            time.sleep(0.001)
        if not seen:
            self.skipTest("the tool was done before it could be killed, and its progress "
                          "cannot be seen here (no /proc/PID/io, no user namespace)")


class VanishingInput(FaultTest):
    def test_an_input_that_goes_after_the_list_was_judged(self):
        def folder(p):
            os.remove(p)
            os.mkdir(p)

        def fifo(p):
            os.remove(p)
            os.mkfifo(p)

        changes = [("removed", os.remove, "No such file or directory"),
                   ("a folder now", folder, "Is a directory"),
                   ("a FIFO now", fifo, "Invalid argument")]
        if os.geteuid() != 0:
            changes.append(("unreadable", lambda p: os.chmod(p, 0), "Permission denied"))
        else:
            with self.subTest("unreadable"):
                self.skipTest("root reads whatever the permission bits say "
                              "(LockedFolder covers permissions as nobody)")
        for what, change, reason in changes:
            with self.subTest(what):
                for name in ("first", "victim", "later"):
                    self.write(name, os.urandom(1000))
                self.write("victim.cypher", EARLIER)
                os.mkfifo(self.path("key"))
                p = subprocess.Popen(
                    [CLI, "-f", "--passphrase-file", "key", "first", "victim", "later"],
                    cwd=self.dir, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    start_new_session=True)
                self.addCleanup(stop, p)
                # The tool opens the passphrase file once every input is judged.
                key = self.open_for_writing(p, self.path("key"))
                change(self.path("victim"))
                os.write(key, b"correct horse\n")
                os.close(key)
                _, err = p.communicate(timeout=TIMEOUT)
                self.assertEqual(p.returncode, 1, err)
                self.assertIn(f"tavrelin-cli: victim: {reason}\n", err.decode())
                self.assertEqual(self.read("victim.cypher"), EARLIER)
                self.assertEqual(self.names() - {"victim"},
                                 {"pass", "wrong", "key", "first", "first.cypher", "later",
                                  "later.cypher", "victim.cypher"})
                for name in ("key", "first.cypher", "later.cypher"):
                    os.remove(self.path(name))
                if os.path.isdir(self.path("victim")):
                    os.rmdir(self.path("victim"))
                elif os.path.lexists(self.path("victim")):
                    os.remove(self.path("victim"))

    def open_for_writing(self, p, fifo):
        """The writing end of fifo, once p has opened it for reading."""
        start = time.monotonic()
        while True:
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                os.set_blocking(fd, True)
                return fd
            except OSError:  # ENXIO: no reader yet
                self.assertIsNone(p.poll(), "the tool ended before it read the passphrase")
                self.assertLess(time.monotonic() - start, TIMEOUT)
                time.sleep(0.01)


class LockedFolder(FaultTest):
    def test_an_output_folder_without_write_permission(self):
        locked = self.path("locked")
        os.mkdir(locked)
        self.write("locked/doc", b"document")
        self.write("locked/doc.cypher", EARLIER)
        self.write("locked/sealed", b"sealed")
        self.seal("locked/sealed")
        os.remove(self.path("locked/sealed"))
        self.write("free", b"free")
        wrapper, tool = self.unprivileged()
        os.chmod(locked, 0o555)
        self.addCleanup(os.chmod, locked, 0o755)
        before = self.files(locked)
        for args, output, done in [(["-f", "locked/doc", "free"], "locked/doc.cypher", True),
                                   (["locked/sealed.cypher"], "locked/sealed", False),
                                   (["-o", "locked/out", "free"], "locked/out", False)]:
            with self.subTest(args=args):
                r = self.cli("--passphrase-file", "pass", *args, tool=tool, wrapper=wrapper)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(f"tavrelin-cli: {output}: Permission denied\n", r.stderr.decode())
                self.assertEqual(self.files(locked), before)
                self.assertEqual(os.path.exists(self.path("free.cypher")), done)
                if done:
                    os.remove(self.path("free.cypher"))

    def unprivileged(self):
        """How to run the tool so that permission bits hold: when this is root, as nobody, who
        then owns the test folder."""
        if os.geteuid() != 0:
            return (), CLI
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("root ignores permission bits, and there is no user nobody")
        wrapper = ("setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups")
        if not works(*wrapper):
            self.skipTest("root ignores permission bits, and setpriv cannot become nobody here")
        for folder, _, names in os.walk(self.dir):
            for name in [folder, *(os.path.join(folder, n) for n in names)]:
                os.chown(name, user.pw_uid, user.pw_gid)
        # The build folder may be closed to nobody: a copy of the tool it can reach.
        tool = self.path("tavrelin-cli")
        shutil.copy(CLI, tool)
        os.chmod(tool, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
        return wrapper, tool


class Identity(FaultTest):
    """Files are told apart by their file system and their number on it: two new tmpfs give
    their files the same numbers, in the order they are made."""

    def test_files_with_one_number_on_two_file_systems_are_two_files(self):
        folders = self.small_file_systems("one", "two")
        if folders is None:
            return
        one, two = folders
        made = {}
        for folder, names in ((one, ("in", "in.cypher")), (two, ("out", "later"))):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(EARLIER)
                made[name] = os.stat(path).st_ino
        if made["in"] != made["out"] or made["in.cypher"] != made["later"]:
            self.skipTest("the two file systems number their files apart")
        pass_file = self.path("pass")
        # An output with the input's number on another file system is not the input.
        r = self.cli("-q", "-f", "--passphrase-file", pass_file, "-o", os.path.join(two, "out"),
                     os.path.join(one, "in"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # An output with the number of a later input on another file system is not read later.
        r = self.cli("-q", "-f", "-e", "--passphrase-file", pass_file, os.path.join(one, "in"),
                     os.path.join(two, "later"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(one, "in.cypher"), "rb") as f:
            self.assertEqual(len(f.read()), len(EARLIER) + 36)

if __name__ == "__main__":
    unittest.main()
