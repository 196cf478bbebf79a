#!/usr/bin/env python3
"""tavrelin-cli against what a hostile user tried: special files and inputs at the output, a filter
into its own input, names that drive the terminal, the creation mask, a cancelled batch."""

import fcntl
import os
import pty
import re
import shutil
import signal
import struct
import termios
import stat
import subprocess
import time
import unittest

from cli_test import CLI, TIMEOUT, CliTest


def hidden(name):
    """The documented form of a hidden file the tool leaves for the output name when killed."""
    h = 2166136261
    for byte in name.encode():
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return f".{name}.tavrelin-{h:08x}-0123456789abcdef"


class Safety(CliTest):
    def test_special_files_at_the_output_are_refused_even_with_force(self):
        self.write("in", b"data")
        os.mkfifo(self.path("in.cypher"))
        for force in ([], ["-f"]):
            r = self.run_cli(*force, "--passphrase-file", "pass", "in")
            self.assertEqual(r.returncode, 1)
            self.assertLines(r, "tavrelin-cli: in.cypher: exists and is not a regular file "
                                "(not replaced, not even with --force)")
            self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("in.cypher")).st_mode))
        with open(self.path("in"), "rb") as f:
            r = self.run_cli("-f", "-e", "-", "-o", "/dev/null", "--passphrase-file", "pass",
                             stdin=f)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_an_output_that_a_later_input_reads_is_refused(self):
        self.write("x", b"OLD\n")
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "x").returncode, 0)
        self.write("x", b"NEW\n")
        r = self.run_cli("-f", "--passphrase-file", "pass", "x.cypher", "x")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: x: is also an input of this run, read later "
                            "(not replaced; run the two apart)")
        self.assertEqual(self.read("x"), b"NEW\n")
        os.remove(self.path("x"))
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "x.cypher").returncode, 0)
        self.assertEqual(self.read("x"), b"NEW\n")

    def test_two_inputs_with_one_output_write_it_once(self):
        self.write("x", b"FIRST\n")
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "-q", "x").returncode, 0)
        os.rename(self.path("x.cypher"), self.path("x.CYPHER"))
        self.write("x", b"SECOND\n")
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "-q", "x").returncode, 0)
        r = self.run_cli("-f", "-v", "--passphrase-file", "pass", "x.CYPHER", "x.cypher")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "x.CYPHER: decrypted to x",
                         "tavrelin-cli: x: is also the output of an earlier input of this run "
                         "(not written twice; run the two apart)")
        self.assertNotIn("x.cypher: decrypted", r.stderr.decode())
        self.assertEqual(self.read("x"), b"FIRST\n")

    def as_alice(self, groups, *args):
        """tavrelin-cli as a user of its own: uid 4243, primary group 4245 ("users"), the
        supplementary groups given."""
        return subprocess.run([CLI, *args], cwd=self.path("alice"), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT, start_new_session=True,
                              user=4243, group=4245, extra_groups=groups)

    def alice_replaces(self, groups, folder_group=None):
        """x and x.cypher as alice's, group 4244 ("hsecret"), 0640; x replaced by decrypting."""
        shutil.rmtree(self.path("alice"), ignore_errors=True)
        os.mkdir(self.path("alice"))
        os.chown(self.path("alice"), 4243, folder_group if folder_group else 4245)
        if folder_group:
            os.chmod(self.path("alice"), 0o2770)
        self.write("alice/pass", b"correct horse\n")
        self.write("alice/x", b"SECRET\n")
        for name in ("pass", "x"):
            os.chown(self.path("alice/" + name), 4243, 4245)
        r = self.as_alice([], "--passphrase-file", "pass", "x")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in ("x", "x.cypher"):
            os.chown(self.path("alice/" + name), 4243, 4244)
            os.chmod(self.path("alice/" + name), 0o640)
        r = self.as_alice(groups, "-f", "--passphrase-file", "pass", "x.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("alice/x"), b"SECRET\n")
        return os.stat(self.path("alice/x"))

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root for users")
    def test_a_replaced_file_keeps_its_group_or_none_can_read(self):
        os.chmod(self.dir, 0o755)
        # A member of the group: the new file has it.
        st = self.alice_replaces([4244])
        self.assertEqual((st.st_gid, stat.S_IMODE(st.st_mode)), (4244, 0o640))
        # A folder whose set-group-ID bit gives its own group to new files.
        st = self.alice_replaces([4244], folder_group=4246)
        self.assertEqual((st.st_gid, stat.S_IMODE(st.st_mode)), (4244, 0o640))
        # No member of it: the group it gets reads nothing.
        st = self.alice_replaces([])
        self.assertEqual((st.st_gid, stat.S_IMODE(st.st_mode)), (4245, 0o600))

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root for users")
    def test_a_replaced_file_keeps_its_access_list(self):
        os.chmod(self.dir, 0o755)
        self.write("x", b"SECRET\n")
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "x").returncode, 0)
        os.chmod(self.path("x"), 0o644)
        os.chmod(self.path("x.cypher"), 0o644)
        # Everyone may read x but user 4242: user::rw- user:4242:--- group::r-- mask::r-- other::r--
        acl = struct.pack("<I", 2) + b"".join(
            struct.pack("<HHI", tag, perm, qualifier) for tag, perm, qualifier in
            [(0x01, 6, 0xFFFFFFFF), (0x02, 0, 4242), (0x04, 4, 0xFFFFFFFF),
             (0x10, 4, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)])
        try:
            os.setxattr(self.path("x"), "system.posix_acl_access", acl)
        except OSError as e:
            self.skipTest(f"no access control lists here: {e}")
        def bob_reads():
            return subprocess.run(["cat", self.path("x")], capture_output=True, timeout=TIMEOUT,
                                  user=4242, group=4242, extra_groups=[]).returncode == 0
        self.assertFalse(bob_reads())
        r = self.run_cli("-f", "--passphrase-file", "pass", "x.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("x"), b"SECRET\n")
        self.assertFalse(bob_reads())
        self.assertEqual(os.getxattr(self.path("x"), "system.posix_acl_access"), acl)

    # A sanitizer's shadow memory alone is larger than these limits.
    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "the sanitizers need more address space")
    def test_memory_that_runs_out_is_said_so_at_every_limit(self):
        import resource
        with open(self.path("big"), "wb") as f:
            f.write(os.urandom(8 << 20))
        seen = set()
        for limit in range(4 << 20, 48 << 20, 1 << 20):
            def limited(limit=limit):
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            r = subprocess.run([CLI, "-f", "--passphrase-file", "pass", "big"], cwd=self.dir,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                               start_new_session=True, preexec_fn=limited)
            err = r.stderr.decode()
            if r.returncode == 127:  # not even the libraries fit
                continue
            if r.returncode == 0:
                seen.add("written")
                self.assertEqual(os.path.getsize(self.path("big.cypher")), (8 << 20) + 36)
                continue
            self.assertEqual(r.returncode, 1, f"{limit}: {err}")
            self.assertIn(err, ("tavrelin-cli: big: not enough memory\n",
                                "tavrelin-cli: not enough memory\n",
                                "tavrelin-cli: not enough memory to begin; nothing was done\n"),
                          limit)
            seen.add(err)
        if "tavrelin-cli: big: not enough memory\n" not in seen:
            self.skipTest(f"no limit failed the file alone here: {seen}")
        self.assertIn("written", seen)

    def test_a_filter_into_its_own_input_is_refused(self):
        self.write("f", b"grows for ever")
        self.assertEqual(self.shell('"$CLI" -e - --passphrase-file pass <f >>f'), 1)
        self.assertEqual(self.read("f"), b"grows for ever")

    def test_names_are_quoted_when_they_hold_control_characters(self):
        r = self.run_cli("--passphrase-file", "pass", "evil\n\x1b[2Jname")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: $'evil\\n\\033[2Jname': No such file or directory")

    def test_outputs_take_the_creation_mask(self):
        self.write("tool", b"#!/bin/sh\n")
        os.chmod(self.path("tool"), 0o6755)
        self.assertEqual(self.shell('umask 077; "$CLI" --passphrase-file pass tool'), 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("tool.cypher")).st_mode), 0o700)
        self.assertEqual(self.shell('umask 027; "$CLI" -e - -o piped --passphrase-file pass <tool'),
                         0)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("piped")).st_mode), 0o640)

    def test_a_filter_into_a_file_removes_its_leftovers_but_not_its_input(self):
        self.write("in", b"data")
        self.write(hidden("out"), b"left by a killed run")
        self.assertEqual(self.shell('"$CLI" -e - -o out --passphrase-file pass <in'), 0)
        self.assertFalse(os.path.exists(self.path(hidden("out"))))
        # The file it reads is never taken for one.
        self.write(hidden("out"), b"read as the input")
        self.assertEqual(self.shell(f'"$CLI" -f -e - -o out --passphrase-file pass <{hidden("out")}'),
                         0)
        self.assertEqual(self.read(hidden("out")), b"read as the input")
        self.assertEqual(os.path.getsize(self.path("out")), len(b"read as the input") + 36)

    def test_the_passphrase_file_is_never_taken_for_a_leftover(self):
        self.write("x", b"data\n")
        self.write(hidden("x.cypher"), b"correct horse\n")
        r = self.run_cli("--passphrase-file", hidden("x.cypher"), "-v", "x")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read(hidden("x.cypher")), b"correct horse\n")
        # Nor through a filter into the output.
        r = self.run_cli("-f", "-e", "-", "-o", "x.cypher", "--passphrase-file",
                         hidden("x.cypher"), input=b"piped")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read(hidden("x.cypher")), b"correct horse\n")

    def test_a_named_input_refused_up_front_is_never_taken_for_a_leftover(self):
        self.write("x", b"data\n")
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "-q", "x").returncode, 0)
        os.remove(self.path("x"))
        # Named, but refused before the run: a folder stands at its output.
        self.write(hidden("x"), b"precious\n")
        os.mkdir(self.path(hidden("x") + ".cypher"))
        r = self.run_cli("--passphrase-file", "pass", "-v", "x.cypher", hidden("x"))
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, f"tavrelin-cli: {hidden('x')}.cypher: exists and is not a regular "
                            "file (not replaced, not even with --force)")
        self.assertEqual(self.read("x"), b"data\n")
        self.assertEqual(self.read(hidden("x")), b"precious\n")
        # Refused as not a .cypher file when decrypting.
        os.remove(self.path("x"))
        r = self.run_cli("--passphrase-file", "pass", "-d", "x.cypher", hidden("x"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.read("x"), b"data\n")
        self.assertEqual(self.read(hidden("x")), b"precious\n")

    def test_a_cancelled_batch_lists_what_it_did_not_reach(self):
        with open(self.path("big"), "wb") as f:
            f.truncate(256 << 20)
        self.write("after", b"after")
        # The passphrase comes through a FIFO: once the tool reads it, its handlers are in place.
        os.mkfifo(self.path("key"))
        p = subprocess.Popen([CLI, "--passphrase-file", "key", "big", "after"], cwd=self.dir,
                             stderr=subprocess.PIPE, start_new_session=True)
        with open(self.path("key"), "wb") as key:
            key.write(b"correct horse\n")
        time.sleep(0.05)  # well inside the quarter gigabyte
        p.send_signal(signal.SIGINT)
        err = p.stderr.read().decode()
        status = p.wait(timeout=TIMEOUT)
        p.stderr.close()
        if status == 0:
            self.skipTest("the batch finished before the interrupt")
        self.assertEqual(status, 130)
        # The signal may come while big is in hand, or just before it starts.
        self.assertRegex(err, r"tavrelin-cli: big: (cancelled|not processed \(cancelled before it\))\n")
        self.assertIn("tavrelin-cli: after: not processed (cancelled before it)\n", err)
        self.assertFalse(os.path.exists(self.path("after.cypher")))

    def test_the_progress_line_fits_the_terminal(self):
        # Standard error on a terminal 20 columns wide; a stream that takes about a second.
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 20, 0, 0))
        p = subprocess.Popen([CLI, "-e", "-", "-o", "out.cypher", "--passphrase-file", "pass"],
                             cwd=self.dir, stdin=subprocess.PIPE, stderr=slave,
                             start_new_session=True)
        os.close(slave)
        for _ in range(20):
            p.stdin.write(b"\0" * (1 << 18))
            p.stdin.flush()
            time.sleep(0.05)
        p.stdin.close()
        self.assertEqual(p.wait(timeout=TIMEOUT), 0)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the tool has closed its side
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        lines = [l for l in re.sub(r"\x1b\[K", "", shown.decode()).split("\r") if l.strip()]
        self.assertTrue(lines, "no progress line was shown")
        for line in lines:
            # The last column stays free: a character there would wrap the line.
            self.assertLessEqual(len(line), 19, line)
            self.assertRegex(line, r"^(standard input|\.\.\..*)\s+\d+(\.\d)? (B|KiB|MiB)$")

if __name__ == "__main__":
    unittest.main()
