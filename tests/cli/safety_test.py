#!/usr/bin/env python3
"""tavrelin-cli against what a hostile user tried: special files and inputs at the output, a filter
into its own input, names that drive the terminal, the creation mask, a cancelled batch."""

import fcntl
import os
import pty
import re
import signal
import struct
import termios
import stat
import subprocess
import time
import unittest

from cli_test import CLI, TIMEOUT, CliTest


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
        def hidden(name):  # the documented form of a hidden name
            h = 2166136261
            for byte in name.encode():
                h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
            return f".{name}.tavrelin-{h:08x}-0123456789abcdef"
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
