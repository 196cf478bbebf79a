#!/usr/bin/env python3
"""tavrelin-cli on real files: TAVRELIN_CLI names the binary, TAVRELIN_VERSION its version."""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

CLI = os.environ["TAVRELIN_CLI"]
VERSION = os.environ["TAVRELIN_VERSION"]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
TIMEOUT = 120  # seconds for anything to finish; only a hang comes near it
# Seconds a program on a terminal may keep quiet before a test takes it for waiting on a reply it
# will not get (a prompt asked once more than expected, say): the test ends it and fails.
EXPECT_TIMEOUT = 30

# What tests/cli/data/greeting.txt.cypher holds: made once by CCrypto with Key(u"Grüße€").
GREETING = "Tavrelin fixture: Grüße from the dialog's code path.\n".encode()
GREETING_PASSPHRASE = "Grüße€"


def read_terminal(test, pid, fd, output=b"", until=None):
    """Reads the program's terminal until until is in the output or, without until, until the
    program closes it. A program that stays quiet for EXPECT_TIMEOUT seconds is killed and the
    test fails with what it said."""
    while until is None or until not in output:
        ready, _, _ = select.select([fd], [], [], EXPECT_TIMEOUT)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)
            test.fail(f"no {until!r} after {EXPECT_TIMEOUT} s: {output!r}" if until else
                      f"still running after {EXPECT_TIMEOUT} s of silence: {output!r}")
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the program has ended and closed the terminal
            chunk = b""
        if not chunk:
            test.assertIsNone(until, output)
            return output
        output += chunk
    return output


def wait_until_asleep(pid):
    """Waits until the process sleeps (state S): the tool has nothing else to do before the
    wait a test is after."""
    for _ in range(TIMEOUT * 100):
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "S":
                return
        time.sleep(0.01)
    raise AssertionError(f"process {pid} never waited")


class CliTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="tavrelin-cli-")
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.write("pass", b"correct horse\n")
        self.write("wrong", b"wrong horse\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def names(self):
        return set(os.listdir(self.dir))

    def run_cli(self, *args, stdin=subprocess.DEVNULL, input=None):
        # A session of its own: no controlling terminal, so nothing can wait on a real one.
        if input is not None:
            stdin = None
        return subprocess.run([CLI, *args], cwd=self.dir, stdin=stdin, input=input,
                              capture_output=True, timeout=TIMEOUT, start_new_session=True)

    def shell(self, command):
        """Runs command with $CLI in sh, in the folder; returns the exit status."""
        return subprocess.run(["sh", "-c", command], cwd=self.dir, env={**os.environ, "CLI": CLI},
                              timeout=TIMEOUT, start_new_session=True).returncode

    def assertLines(self, result, *lines):
        err = result.stderr.decode()
        for line in lines:
            self.assertIn(line + "\n", err)


class Files(CliTest):
    def test_both_directions_by_suffix(self):
        big, empty = os.urandom((3 << 20) + 5), b""
        self.write("a.bin", big)
        self.write("empty", empty)
        r = self.run_cli("-v", "--passphrase-file", "pass", "a.bin", "empty")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertLines(r, "a.bin: encrypted to a.bin.cypher", "empty: encrypted to empty.cypher")
        self.assertEqual(len(self.read("a.bin.cypher")), len(big) + 36)
        self.assertEqual(len(self.read("empty.cypher")), 36)

        os.remove(self.path("a.bin"))
        os.remove(self.path("empty"))
        r = self.run_cli("-q", "-v", "--passphrase-file", "pass", "a.bin.cypher", "empty.cypher")
        self.assertEqual((r.returncode, r.stderr), (0, b""))  # -q silences -v too
        self.assertEqual(self.read("a.bin"), big)
        self.assertEqual(self.read("empty"), empty)

    def test_a_reader_that_goes_away_ends_the_run_cleanly(self):
        # Messages into `head -2`: the first write after it is gone ends the run as a signal to
        # end does (exit 141), with every output its earlier file or its whole new one and no
        # hidden copy left; the files not reached are never replaced.
        old, new = {}, {}
        for i in range(300):
            name = f"f{i:03}" + "-" * 100
            new[name] = os.urandom(600 + i)
            self.write(name, new[name])
        self.assertEqual(self.run_cli("--passphrase-file", "pass",
                                      *sorted(new)).returncode, 0)
        for name in new:
            old[name] = os.urandom(50)
            self.write(name, old[name])
        p = subprocess.Popen([CLI, "-v", "-f", "--passphrase-file", "pass",
                              *sorted(n + ".cypher" for n in new)], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True)
        try:
            # The smallest pipe, so that the lines of the run fill it long before its end.
            fcntl.fcntl(p.stderr.fileno(), fcntl.F_SETPIPE_SZ, 4096)
            for _ in range(2):
                self.assertTrue(p.stderr.readline().endswith(b"\n"))
            p.stderr.close()
            self.assertEqual(p.wait(timeout=TIMEOUT), 141)
        finally:
            p.kill()
            p.wait()
        kept = 0
        for name in new:
            self.assertIn(self.read(name), (old[name], new[name]), name)
            kept += self.read(name) == old[name]
        self.assertGreater(kept, 0)
        self.assertEqual({n for n in self.names() if n.startswith(".")}, set())

        # Standard output into a reader that takes ten bytes: no output file to keep, the same end.
        p = subprocess.Popen([CLI, "-d", "-", "--passphrase-file", "pass"], cwd=self.dir,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        try:
            writer = threading.Thread(
                target=lambda: self.feed(p.stdin, "f299" + "-" * 100 + ".cypher", 40))
            writer.start()
            self.assertEqual(len(p.stdout.read(10)), 10)
            p.stdout.close()
            self.assertEqual(p.wait(timeout=TIMEOUT), 141)
            writer.join()
        finally:
            p.kill()
            p.wait()
            for pipe in (p.stdin, p.stdout, p.stderr):
                pipe.close()

    def feed(self, pipe, name, times):
        """Writes a container and then its body again and again, until the reader is gone."""
        data = self.read(name)
        try:
            pipe.write(data)
            for _ in range(times):
                pipe.write(data[36:] * 1000)
            pipe.close()
        except BrokenPipeError:
            pass

    def test_refusals_leave_outputs_untouched_and_the_rest_goes_on(self):
        self.write("doc", b"secret document")
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "doc").returncode, 0)
        self.write("doc", b"keep me")
        self.write("tiny.cypher", b"x" * 35)
        self.write("next.txt", b"next")
        os.mkdir(self.path("folder"))
        r = self.run_cli("--force", "--passphrase-file", "wrong",
                         "doc.cypher", "tiny.cypher", "missing", "folder", "next.txt")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: doc.cypher: wrong passphrase, or not an encrypted file",
                         "tavrelin-cli: tiny.cypher: not an encrypted file "
                         "(shorter than the 36-byte header)",
                         "tavrelin-cli: missing: No such file or directory",
                         "tavrelin-cli: folder: not a regular file")
        self.assertEqual(self.read("doc"), b"keep me")
        self.assertEqual(self.names(), {"pass", "wrong", "doc", "doc.cypher", "tiny.cypher",
                                        "next.txt", "next.txt.cypher", "folder"})

        # Nothing left to do: no passphrase is asked (there is no terminal to ask on).
        r = self.run_cli("missing")
        self.assertEqual(r.returncode, 1)
        self.assertNotIn(b"terminal", r.stderr)

    def test_existing_output_is_kept_without_force(self):
        self.write("x", b"plain")
        self.write("x.cypher", b"old")
        r = self.run_cli("--passphrase-file", "pass", "x")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: x.cypher: output exists (use --force)")
        self.assertEqual(self.read("x.cypher"), b"old")

        self.assertEqual(self.run_cli("-f", "--passphrase-file", "pass", "x").returncode, 0)
        os.remove(self.path("x"))
        self.assertEqual(self.run_cli("--passphrase-file", "pass", "x.cypher").returncode, 0)
        self.assertEqual(self.read("x"), b"plain")

    def test_forced_directions_and_named_outputs(self):
        self.write("x.cypher", b"not a container")
        self.assertEqual(self.run_cli("-e", "--passphrase-file", "pass", "x.cypher").returncode, 0)
        os.rename(self.path("x.cypher.cypher"), self.path("sealed"))

        r = self.run_cli("-d", "--passphrase-file", "pass", "sealed")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: sealed: not a .cypher file (use -o to name the output)")
        r = self.run_cli("-d", "-o", "opened", "--passphrase-file", "pass", "sealed")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("opened"), b"not a container")

        # Even with --force the input is not replaced by its own result.
        r = self.run_cli("-e", "-f", "-o", "./opened", "--passphrase-file", "pass", "opened")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: opened: the output is the input file")
        self.assertEqual(self.read("opened"), b"not a container")

    def test_double_dash_ends_the_options(self):
        self.write("-v", b"dash")
        r = self.run_cli("--passphrase-file", "pass", "--", "-v")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertIn("-v.cypher", self.names())


class Passphrases(CliTest):
    def test_first_line_of_a_file_or_descriptor(self):
        self.write("t", b"text")
        self.write("crlf", b"secret\r\nsecond line\n")
        self.assertEqual(self.run_cli("--passphrase-file", "crlf", "t").returncode, 0)
        os.remove(self.path("t"))
        for given, status in [(b"secret\n", 0), (b"secret", 0), (b"secret\r\n", 0),
                              (b"secret \n", 1), (b"Secret\n", 1)]:
            with self.subTest(given=given):
                r = self.run_cli("--passphrase-fd", "0", "-f", "t.cypher", input=given)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(os.path.exists(self.path("t")), status == 0)
                if status == 0:
                    self.assertEqual(self.read("t"), b"text")
                    os.remove(self.path("t"))

    def test_non_ascii_passphrase_opens_a_container_of_the_dialog(self):
        shutil.copy(os.path.join(DATA, "greeting.txt.cypher"), self.dir)
        # A byte-order mark before UTF-8 text is no part of the passphrase.
        self.write("bom", b"\xef\xbb\xbf" + GREETING_PASSPHRASE.encode() + b"\r\n")
        r = self.run_cli("--passphrase-file", "bom", "greeting.txt.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("greeting.txt"), GREETING)
        os.remove(self.path("greeting.txt"))
        r = self.run_cli("--passphrase-fd", "0", "greeting.txt.cypher",
                         input=GREETING_PASSPHRASE.encode() + b"\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("greeting.txt"), GREETING)

    def test_a_passphrase_that_is_not_utf8_is_refused(self):
        # The same letters as Windows-1252 bytes would give the key "Gr??e?", which words of the
        # same shape match.
        shutil.copy(os.path.join(DATA, "greeting.txt.cypher"), self.dir)
        cp1252 = GREETING_PASSPHRASE.encode("cp1252") + b"\n"
        self.write("latin", cp1252)
        for args, given, message in [
                (["--passphrase-file", "latin"], None,
                 "passphrase file latin: not UTF-8 text (save it as UTF-8)"),
                (["--passphrase-fd", "0"], cp1252,
                 "descriptor 0: not UTF-8 text (give the passphrase as UTF-8)")]:
            with self.subTest(args=args):
                r = self.run_cli(*args, "greeting.txt.cypher", input=given)
                self.assertEqual(r.returncode, 1)
                self.assertLines(r, "tavrelin-cli: " + message)
                self.assertNotIn("greeting.txt", self.names())

    def test_a_first_line_beyond_64_kib_is_refused_and_an_endless_one_ends(self):
        self.write("t", b"text")
        bound = 64 * 1024
        self.write("longest", b"a" * bound + b"\r\nrest")
        self.write("longer", b"a" * (bound + 1) + b"\n")
        for source, status in [("longest", 0), ("longer", 1), ("/dev/zero", 1)]:
            with self.subTest(source=source):
                r = self.run_cli("-f", "--passphrase-file", source, "t")
                self.assertEqual(r.returncode, status, r.stderr)
                if status:
                    self.assertLines(r, f"tavrelin-cli: passphrase file {source}: the first line "
                                        "is longer than 64 KiB, which no passphrase is")
        with open("/dev/zero", "rb") as zero:
            r = self.run_cli("-f", "--passphrase-fd", "0", "t", stdin=zero)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"descriptor 0: the first line is longer than 64 KiB", r.stderr)

    def test_a_shared_file_descriptor_keeps_what_follows_the_line(self):
        self.write("t", b"text")
        self.write("lines", b"correct horse\nfor the next reader\n")
        with open(self.path("lines"), "rb") as f:
            r = self.run_cli("--passphrase-fd", "0", "t", stdin=f)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(f.read(), b"for the next reader\n")

    def test_a_passphrase_the_format_weakens_needs_an_explicit_option_to_encrypt(self):
        self.write("t", b"text")
        gap = "52 to 63, where the file format"
        avoid = "A passphrase of up to 51, or of 64 or more, characters of Windows-1252"
        for passphrase, reasons in [
                ("k" * 51, None), ("k" * 64, None), ("Grüße, €uro", None),
                ("k" * 52, ["length of 52 characters lies in the range " + gap,
                            "drops the top byte of the time stamp"]),
                ("k" * 55, ["leaves the last character out of the keystream"]),
                ("k" * 56, ["drops the top two bytes of the time stamp",
                            "leaves the last 2 characters out of the keystream"]),
                ("k" * 63, ["does not check the characters after the 56th"]),
                ("пароль", ["characters outside Windows-1252, which all become '?'"])]:
            with self.subTest(length=len(passphrase), passphrase=passphrase[:8]):
                given = passphrase.encode() + b"\n"
                r = self.run_cli("--passphrase-fd", "0", "t", input=given)
                if reasons is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    os.remove(self.path("t.cypher"))
                    continue
                self.assertEqual(r.returncode, 1)
                err = r.stderr.decode()
                self.assertIn("tavrelin-cli: a weak passphrase, refused for encryption:", err)
                for reason in reasons + [avoid, "--allow-weak-passphrase encrypts with this one"]:
                    self.assertIn(reason, err)
                self.assertNotIn("t.cypher", self.names())
                # Allowed, it encrypts; decryption takes it without being asked.
                r = self.run_cli("--allow-weak-passphrase", "--passphrase-fd", "0", "t",
                                 input=given)
                self.assertEqual(r.returncode, 0, r.stderr)
                os.rename(self.path("t"), self.path("t.orig"))
                r = self.run_cli("--passphrase-fd", "0", "t.cypher", input=given)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("t"), b"text")
                os.remove(self.path("t.orig"))
                os.remove(self.path("t.cypher"))

    def test_ctrl_c_while_a_fifo_has_no_writer(self):
        self.write("t", b"text")
        os.mkfifo(self.path("fifo"))
        p = subprocess.Popen([CLI, "--passphrase-file", "fifo", "t"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True)
        try:
            wait_until_asleep(p.pid)
            p.send_signal(signal.SIGINT)
            self.assertEqual(p.wait(timeout=TIMEOUT), 130, p.stderr.read())
        finally:
            p.kill()
            p.wait()
            p.stderr.close()
        self.assertNotIn("t.cypher", self.names())

    def test_missing_or_empty_passphrase(self):
        self.write("t", b"text")
        self.write("blank", b"\n")
        for args, reason in [(["--passphrase-file", "blank"], "empty passphrase"),
                             (["--passphrase-file", "nowhere"],
                              "tavrelin-cli: passphrase file nowhere: No such file"),
                             (["--passphrase-fd", "9"], "descriptor 9: Bad file descriptor"),
                             ([], "no terminal to ask for the passphrase")]:
            with self.subTest(args=args):
                r = self.run_cli(*args, "t")
                self.assertEqual(r.returncode, 1)
                self.assertIn(reason, r.stderr.decode())
                self.assertNotIn("t.cypher", self.names())


class Filter(CliTest):
    def test_through_pipes_both_ways(self):
        data = os.urandom((3 << 20) + 7)
        self.write("f", data)
        self.assertEqual(self.shell('cat f | "$CLI" -e - --passphrase-fd 3 3<pass > f.cypher'), 0)
        self.assertEqual(len(self.read("f.cypher")), len(data) + 36)
        self.assertEqual(self.shell('cat f.cypher | "$CLI" -d - --passphrase-fd 3 3<pass > back'),
                         0)
        self.assertEqual(self.read("back"), data)

        # A refused stream writes nothing at all.
        self.assertEqual(self.shell('"$CLI" -d - --passphrase-file wrong < f.cypher > none'), 1)
        self.assertEqual(self.read("none"), b"")

        # The passphrase line may share standard input with the data.
        self.assertEqual(self.shell('cat pass f | "$CLI" -e - --passphrase-fd 0 > g.cypher'), 0)
        self.assertEqual(self.shell('"$CLI" -d - --passphrase-file pass < g.cypher > g'), 0)
        self.assertEqual(self.read("g"), data)

    def test_output_file_instead_of_standard_output(self):
        self.write("f", b"filtered")
        with open(self.path("f"), "rb") as f:
            r = self.run_cli("-e", "-", "-o", "s.cypher", "--passphrase-file", "pass", stdin=f)
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        with open(self.path("s.cypher"), "rb") as f:
            r = self.run_cli("-d", "-", "-o", "f", "--passphrase-file", "pass", stdin=f)
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: f: output exists (use --force)")
        with open(self.path("s.cypher"), "rb") as f:
            r = self.run_cli("-d", "-", "-o", "back", "--passphrase-file", "pass", stdin=f)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.read("back"), b"filtered")

    def test_interrupt_mid_stream_leaves_no_output(self):
        before = self.names()
        for sig, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129),
                            (signal.SIGQUIT, 131)]:
            with self.subTest(signal=sig.name):
                p = subprocess.Popen([CLI, "-e", "-", "-o", "out.cypher", "--passphrase-file",
                                      "pass"], cwd=self.dir, stdin=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
                # Once three megabytes are in the pipe the tool is past its passphrase and
                # streaming; with the pipe still open it cannot finish on its own.
                p.stdin.write(b"\0" * (3 << 20))
                p.stdin.flush()
                p.send_signal(sig)
                # Standard input stays open until the end, so the stream cannot finish instead.
                self.assertEqual(p.wait(timeout=TIMEOUT), status)
                self.assertIn(b"standard input: cancelled", p.stderr.read())
                p.stdin.close()
                p.stderr.close()
                self.assertEqual(self.names(), before)


class Terminal(CliTest):
    def on_terminal(self, args, replies, probe=None, env=None, columns=None):
        """Runs the tool on a new pseudo-terminal, answering each prompt in replies. probe, if
        given, is called with the tool's pid at each prompt, before the reply. columns: the
        terminal's width."""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.dir)
                if columns:
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                os.execve(CLI, [CLI, *args], env or os.environ)
            finally:
                os._exit(127)
        output = b""
        for prompt, reply in replies:
            output = read_terminal(self, pid, fd, output, prompt)
            output = output.replace(prompt, b"<prompt>", 1)
            if probe:
                probe(pid)
            os.write(fd, reply)
        output = read_terminal(self, pid, fd, output)
        _, status = os.waitpid(pid, 0)
        lflag = termios.tcgetattr(fd)[3]
        os.close(fd)
        return os.waitstatus_to_exitcode(status), output, lflag

    def test_a_long_warning_breaks_between_words_at_the_terminals_width(self):
        self.write("t", b"text")
        # A file where the folder of the state file should be: the stamps cannot be kept.
        blocker = self.path("Zustand " + "-".join(["sehr-langer-Ordnername"] * 2) + " x" * 30)
        self.write(os.path.basename(blocker), b"")
        status, output, _ = self.on_terminal(
            ["--passphrase-file", "pass", "t"], [], env={**os.environ, "XDG_STATE_HOME": blocker},
            columns=80)
        self.assertEqual(status, 0, output)
        lines = output.decode().replace("\r\n", "\n").splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith("tavrelin-cli: warning: "))
        warning = [lines[start]] + [line for line in lines[start + 1:] if line.startswith("  ")]
        self.assertGreater(len(warning), 2, output)
        # No line reaches the last column; each ends at a whole word, the words in their order.
        self.assertTrue(all(len(line) <= 79 for line in warning), warning)
        self.assertIn(" ".join(blocker.split()), " ".join(" ".join(warning).split()))
        # A line ends early only where the next word would not have fitted.
        for line, after in zip(warning, warning[1:]):
            self.assertGreater(len(line) + 1 + len(after.split()[0]), 79, warning)

    def test_asks_without_echo_twice_to_encrypt_once_to_decrypt(self):
        secret = "Sesam öffne dich".encode()
        self.write("t", b"text")
        status, output, _ = self.on_terminal(
            ["t"], [(b"Passphrase: ", secret + b"\n"), (b"Repeat passphrase: ", secret + b"\n")])
        self.assertEqual(status, 0, output)
        self.assertNotIn(secret, output)
        self.assertNotIn(b"Sesam", output)

        os.remove(self.path("t"))
        status, output, _ = self.on_terminal(["t.cypher"], [(b"Passphrase: ", secret + b"\n")])
        self.assertEqual(status, 0, output)
        self.assertNotIn(b"Repeat", output)
        self.assertNotIn(b"Sesam", output)
        self.assertEqual(self.read("t"), b"text")

    def test_a_terminal_given_as_the_descriptor_is_asked_without_echo(self):
        secret = b"Sesam-4711"
        self.write("t", b"text")
        status, output, lflag = self.on_terminal(
            ["--passphrase-fd", "0", "t"],
            [(b"Passphrase: ", secret + b"\n"), (b"Repeat passphrase: ", secret + b"\n")])
        self.assertEqual(status, 0, output)
        self.assertNotIn(secret, output)
        self.assertTrue(lflag & termios.ECHO)
        self.assertIn("t.cypher", self.names())

    def test_a_passphrase_in_memory_stays_out_of_arguments_environment_and_core_dumps(self):
        secret = b"Kennwort-4711"
        seen = []

        def probe(pid):
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                self.assertNotIn(secret, f.read())
            try:  # an undumpable process's environment is closed to all but root
                with open(f"/proc/{pid}/environ", "rb") as f:
                    self.assertNotIn(secret, f.read())
            except PermissionError:
                pass
            with open(f"/proc/{pid}/limits") as f:
                core = [line for line in f if line.startswith("Max core file size")]
            self.assertEqual(core[0].split()[4:6], ["0", "0"], core)
            seen.append(pid)

        self.write("t", b"text")
        status, output, _ = self.on_terminal(
            ["t"], [(b"Passphrase: ", secret + b"\n"), (b"Repeat passphrase: ", secret + b"\n")],
            probe)
        self.assertEqual(status, 0, output)
        self.assertEqual(len(seen), 2)  # the second look is while the passphrase is held

    def test_confirmation_mismatch(self):
        self.write("t", b"text")
        status, output, _ = self.on_terminal(
            ["t"], [(b"Passphrase: ", b"one\n"), (b"Repeat passphrase: ", b"two\n")])
        self.assertEqual(status, 1)
        self.assertIn(b"the passphrases do not match", output)
        self.assertNotIn("t.cypher", self.names())

    def test_ctrl_c_at_the_prompt_restores_the_terminal(self):
        self.write("t", b"text")
        status, _, lflag = self.on_terminal(["t"], [(b"Passphrase: ", b"half\x03")])
        self.assertEqual(status, 130)
        self.assertTrue(lflag & termios.ECHO)
        self.assertNotIn("t.cypher", self.names())


class CommandLine(CliTest):
    def test_help_and_version(self):
        r = self.run_cli("--help")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout.startswith(b"Usage: tavrelin-cli [OPTION]... FILE..."))
        r = self.run_cli("--version")
        self.assertEqual((r.returncode, r.stdout), (0, f"tavrelin-cli {VERSION}\n".encode()))

    def test_usage_errors(self):
        self.write("a", b"a")
        self.write("b", b"b")
        before = self.names()
        for args, message in [
                ([], "no input file"),
                (["-x", "a"], "unrecognized option '-x'"),
                (["--bogus=1", "a"], "unrecognized option '--bogus'"),
                (["a", "-o"], "missing argument for option '-o'"),
                (["-e", "-d", "a"], "-e and -d exclude each other"),
                (["-o", "c", "a", "b"], "-o needs exactly one input file"),
                (["-e", "-", "a"], "- must be the only input"),
                (["-"], "- needs -e or -d"),
                (["--passphrase-fd", "three", "a"], "not a file descriptor: 'three'"),
                (["--passphrase-fd", "3x", "a"], "not a file descriptor: '3x'"),
                (["--passphrase-file", "pass", "--passphrase-fd", "0", "a"],
                 "--passphrase-file and --passphrase-fd exclude each other"),
        ]:
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertIn(f"tavrelin-cli: {message}", r.stderr.decode())
                self.assertIn("Try 'tavrelin-cli --help'", r.stderr.decode())
                self.assertEqual(self.names(), before)


if __name__ == "__main__":
    unittest.main()
