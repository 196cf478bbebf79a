#!/usr/bin/env python3
"""tavrelin-cli.exe under wine, on real files: what a Windows port gets wrong first (text-mode
streams, commits over existing names, narrow arguments, long paths), the console, the time stamp,
and containers that go between the Windows and the Linux build.

TAVRELIN_CLI names the .exe, TAVRELIN_WINE_RUN the wine runner (script/wine-run), whose prefix and
running server come from script/test-windows. TAVRELIN_LINUX_CLI names the Linux build's tool
for the interop cases, which are skipped when it has not been built."""

import os
import pty
import shutil
import struct
import subprocess
import sys
import termios
import time
import unittest
import zoneinfo
from datetime import datetime, timezone

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import (CLI, DATA, GREETING, GREETING_PASSPHRASE, TIMEOUT, CliTest,  # noqa: E402
                      read_terminal)

WINE = os.environ["TAVRELIN_WINE_RUN"]
LINUX_CLI = os.environ.get("TAVRELIN_LINUX_CLI", "")

# Bytes that a text-mode stream changes: 0x1A ends a text file for msvcrt, "\n" gains a "\r".
TRAPS = b"\x1a\n\r\n\x1a\x00\n"
# Cyrillic, Japanese and a character beyond 16 bits: none is in the ANSI code page 1252.
FOREIGN = "Отчёт 日本 🔑.txt"


def trap_bytes(size):
    """size bytes of every value, with the text-mode traps at the start, middle and end."""
    body = bytes(range(256)) * (size // 256 + 1)
    middle = size // 2
    return (TRAPS + body[:middle] + TRAPS + body[middle:])[:size - len(TRAPS)] + TRAPS


def stamp_of(container):
    """The time stamp in a container's header: local seconds since 1970, signed 32 bits."""
    return struct.unpack("<i", container[32:36])[0]


class WindowsCliTest(CliTest):
    def run_cli(self, *args, stdin=subprocess.DEVNULL, input=None, env=None):
        if input is not None:
            stdin = None
        return subprocess.run([WINE, CLI, *args], cwd=self.dir, stdin=stdin, input=input,
                              capture_output=True, timeout=TIMEOUT, start_new_session=True,
                              env=env)

    def shell(self, command):
        """Runs command in sh, in the folder, with "$CLI" the Windows tool under wine."""
        return subprocess.run(["sh", "-c", command], cwd=self.dir,
                              env={**os.environ, "CLI": CLI, "WINE": WINE},
                              timeout=TIMEOUT, start_new_session=True).returncode


class Files(WindowsCliTest):
    def test_both_directions_with_traps_in_the_bytes(self):
        data = trap_bytes((3 << 20) + 5)
        self.write("a.bin", data)
        self.write("empty", b"")
        r = self.run_cli("-v", "--passphrase-file", "pass", "a.bin", "empty")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLines(r, "a.bin: encrypted to a.bin.cypher", "empty: encrypted to empty.cypher")
        self.assertEqual(len(self.read("a.bin.cypher")), len(data) + 36)
        self.assertEqual(len(self.read("empty.cypher")), 36)
        os.remove(self.path("a.bin"))
        r = self.run_cli("--passphrase-file", "pass", "a.bin.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("a.bin"), data)

    def test_replace_only_when_asked_and_never_with_a_wrong_passphrase(self):
        self.write("x", b"plain")
        self.write("x.cypher", b"old")
        r = self.run_cli("--passphrase-file", "pass", "x")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: x.cypher: output exists (use --force)")
        self.assertEqual(self.read("x.cypher"), b"old")

        # Over an existing file: the commit replaces it in one step.
        self.assertEqual(self.run_cli("-f", "--passphrase-file", "pass", "x").returncode, 0)
        self.assertEqual(len(self.read("x.cypher")), 41)
        self.write("x", b"edited")
        r = self.run_cli("-f", "--passphrase-file", "wrong", "x.cypher")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: x.cypher: wrong passphrase, or not an encrypted file")
        self.assertEqual(self.read("x"), b"edited")
        r = self.run_cli("-f", "--passphrase-file", "pass", "x.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("x"), b"plain")
        self.assertEqual(self.names(), {"pass", "wrong", "x", "x.cypher"})

    def test_an_existing_output_is_not_the_input_but_the_input_itself_is(self):
        self.write("doc", b"text")
        self.write("doc.cypher", b"an older container")
        r = self.run_cli("-f", "--passphrase-file", "pass", "doc")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.run_cli("-e", "-f", "-o", ".\\doc", "--passphrase-file", "pass", "doc")
        self.assertEqual(r.returncode, 1)
        self.assertLines(r, "tavrelin-cli: doc: the output is the input file")
        self.assertEqual(self.read("doc"), b"text")

    def test_a_name_outside_the_ansi_code_page(self):
        self.write(FOREIGN, b"content")
        r = self.run_cli("-v", "--passphrase-file", "pass", FOREIGN)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Into a pipe, messages are UTF-8.
        self.assertLines(r, f"{FOREIGN}: encrypted to {FOREIGN}.cypher")
        os.rename(self.path(FOREIGN), self.path("original"))
        r = self.run_cli("--passphrase-file", "pass", FOREIGN + ".cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read(FOREIGN), b"content")

    def test_a_path_longer_than_260_characters_with_either_separator(self):
        parts = ["f" * 60] * 5
        os.makedirs(self.path(os.path.join(*parts)))
        for separator in ("\\", "/"):
            with self.subTest(separator=separator):
                name = separator.join(parts + ["deep.txt"])
                self.assertGreater(len(os.path.join(self.dir, name)), 260)
                self.write(os.path.join(*parts, "deep.txt"), b"deep")
                r = self.run_cli("-f", "--passphrase-file", "pass", name)
                self.assertEqual(r.returncode, 0, r.stderr)
                os.remove(self.path(os.path.join(*parts, "deep.txt")))
                r = self.run_cli("--passphrase-file", "pass", name + ".cypher")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read(os.path.join(*parts, "deep.txt")), b"deep")
                # The temporary file was beside the output, nowhere else.
                self.assertEqual(set(os.listdir(self.path(os.path.join(*parts)))),
                                 {"deep.txt", "deep.txt.cypher"})
        self.assertEqual(self.names(), {"pass", "wrong", "f" * 60})

    def test_the_dialogs_fixture_opens(self):
        shutil.copy(os.path.join(DATA, "greeting.txt.cypher"), self.dir)
        self.write("pass", GREETING_PASSPHRASE.encode() + b"\n")
        r = self.run_cli("--passphrase-file", "pass", "greeting.txt.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("greeting.txt"), GREETING)


    def test_devices_are_not_outputs(self):
        self.write("in", b"data")
        for output in ("NUL", "CON", "sub\\..\\NUL"):
            with self.subTest(output=output):
                r = self.run_cli("-f", "-o", output, "--passphrase-file", "pass", "in")
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"exists and is not a regular file", r.stderr)
                # From a pipe: neither end has an identity, which makes them no "same file".
                r = self.run_cli("-e", "-", "-o", output, "--passphrase-file", "pass",
                                 input=b"hi\n")
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"exists and is not a regular file", r.stderr)
                self.assertNotIn(b"the output is the input", r.stderr)


class Filter(WindowsCliTest):
    def test_through_pipes_both_ways_byte_for_byte(self):
        data = trap_bytes((2 << 20) + 7)
        self.write("f", data)
        self.assertEqual(self.shell('cat f | "$WINE" "$CLI" -e - --passphrase-file pass | cat '
                                    '> f.cypher'), 0)
        self.assertEqual(len(self.read("f.cypher")), len(data) + 36)
        self.assertEqual(self.shell('cat f.cypher | "$WINE" "$CLI" -d - --passphrase-file pass '
                                    '| cat > back'), 0)
        self.assertEqual(self.read("back"), data)
        # Redirected from and to files as well.
        self.assertEqual(self.shell('"$WINE" "$CLI" -d - --passphrase-file pass <f.cypher >back2'),
                         0)
        self.assertEqual(self.read("back2"), data)

    def test_a_refused_stream_writes_nothing_and_an_output_appears_whole(self):
        self.write("f", TRAPS * 1000)
        self.assertEqual(self.shell('"$WINE" "$CLI" -e - -o s.cypher --passphrase-file pass <f'),
                         0)
        self.assertEqual(self.shell('"$WINE" "$CLI" -d - --passphrase-file wrong <s.cypher >none'),
                         1)
        self.assertEqual(self.read("none"), b"")
        self.assertEqual(self.shell('"$WINE" "$CLI" -d - -o f --passphrase-file pass <s.cypher'), 1)
        self.assertEqual(self.shell('"$WINE" "$CLI" -d - -o f -f --passphrase-file pass '
                                    '<s.cypher'), 0)
        self.assertEqual(self.read("f"), TRAPS * 1000)

    def test_a_filter_into_its_own_input_is_refused(self):
        self.write("f", b"grows for ever")
        self.assertEqual(self.shell('"$WINE" "$CLI" -e - --passphrase-file pass <f >>f'), 1)
        self.assertEqual(self.read("f"), b"grows for ever")


class CommandLine(WindowsCliTest):
    def test_help_says_what_differs_on_windows(self):
        r = self.run_cli("--help")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertNotIn(b"--passphrase-fd=N", r.stdout)
        self.assertIn(b"On Windows, --passphrase-fd is not offered", r.stdout)
        self.assertNotIn(b"\r\n", r.stdout)

    def test_passphrase_fd_is_a_usage_error_and_a_missing_file_a_failure(self):
        self.write("t", b"text")
        r = self.run_cli("--passphrase-fd", "0", "t", input=b"correct horse\n")
        self.assertEqual(r.returncode, 2)
        self.assertLines(r, "tavrelin-cli: --passphrase-fd is not offered on Windows "
                            "(use --passphrase-file)")
        r = self.run_cli("--passphrase-file", "pass", "missing")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"tavrelin-cli: missing: ", r.stderr)
        # Without a console, and without a file, there is nobody to ask.
        r = self.run_cli("t")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"no console to ask for the passphrase (use --passphrase-file)", r.stderr)
        self.assertEqual(self.names(), {"pass", "wrong", "t"})

    def test_wildcards_outside_quotes_are_expanded_as_cmd_hands_them_over(self):
        os.mkdir(self.path("sub"))
        for name in ("b.txt", "a.txt", "x y.txt", "c.md", "sub/1.txt", "sub/22.txt", ".dot.txt"):
            self.write(name, b"text")
        # cmd.exe hands a program the line as typed; a batch file types it exactly.
        line = (f'"{self.windows_path(CLI)}" -v --passphrase-file pass *.txt "*.md" sub\\?.txt '
                f'ne?n*.zip "sub\\2"*.txt "sub\\?"2.txt')
        self.write("run.bat", ("@" + line + "\r\n").encode())
        r = subprocess.run([WINE, "cmd", "/c", "run.bat"], cwd=self.dir, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=TIMEOUT, start_new_session=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        err = r.stderr.decode().replace("\r\n", "\n")
        # In the order of the names; a hidden file (wine hides dotfiles) only by its full name;
        # the folder as typed; a word quoted in part expands by its unquoted * or ?; nothing
        # matched, or a * or ? in quotes: the word as it stands.
        done = [line for line in err.splitlines() if ": encrypted to " in line]
        self.assertEqual(done, [
            "a.txt: encrypted to a.txt.cypher", "b.txt: encrypted to b.txt.cypher",
            "x y.txt: encrypted to x y.txt.cypher", "sub\\1.txt: encrypted to sub\\1.txt.cypher",
            "sub\\22.txt: encrypted to sub\\22.txt.cypher"])
        self.assertIn("*.md: ", err)
        self.assertIn("ne?n*.zip: ", err)
        self.assertIn("sub\\?2.txt: ", err)
        self.assertFalse(os.path.exists(self.path("c.md.cypher")))
        self.assertFalse(os.path.exists(self.path(".dot.txt.cypher")))

    def windows_path(self, path):
        return subprocess.run(["winepath", "-w", path], capture_output=True, text=True,
                              check=True).stdout.strip()


class Terminal(WindowsCliTest):
    """The console: wine makes a pseudo-terminal a program's console."""

    def on_console(self, args, replies):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.dir)
                os.execv(WINE, [WINE, CLI, *args])
            finally:
                os._exit(127)
        output = b""
        for prompt, reply in replies:
            output = read_terminal(self, pid, fd, output, prompt)
            output = output.replace(prompt, b"<prompt>", 1)
            # Wine's console takes the terminal over (no echo, raw keys) only once the read has
            # begun; keys typed before would be the terminal driver's, echoed, not the console's.
            deadline = time.monotonic() + TIMEOUT
            while termios.tcgetattr(fd)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline, output)
                time.sleep(0.01)
            os.write(fd, reply)
        output = read_terminal(self, pid, fd, output)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), output

    def test_asks_without_echo_twice_to_encrypt_once_to_decrypt(self):
        secret = "Sesam öffne dich".encode()
        self.write("t", b"text")
        status, output = self.on_console(
            ["t"], [(b"Passphrase:", secret + b"\r"), (b"Repeat passphrase:", secret + b"\r")])
        self.assertEqual(status, 0, output)
        self.assertNotIn(b"Sesam", output)
        os.remove(self.path("t"))
        self.write("typed", secret + b"\n")
        r = self.run_cli("--passphrase-file", "typed", "t.cypher")
        self.assertEqual(r.returncode, 0, r.stderr)  # the console's UTF-16 became the same text
        self.assertEqual(self.read("t"), b"text")
        os.remove(self.path("t"))
        status, output = self.on_console(["t.cypher"], [(b"Passphrase:", secret + b"\r")])
        self.assertEqual(status, 0, output)
        self.assertNotIn(b"Repeat", output)
        self.assertEqual(self.read("t"), b"text")

    def test_a_message_on_the_console_keeps_every_character_of_a_name(self):
        # Written to the console as UTF-16: as bytes, the console would take them in its code page.
        # (Wine's console shows no character beyond 16 bits: the name keeps to those.)
        name = "Отчёт 日本.txt"
        self.write(name, b"content")
        status, output = self.on_console(["-v", "--passphrase-file", "pass", name], [])
        self.assertEqual(status, 0, output)
        self.assertIn(f"{name}: encrypted to {name}.cypher".encode(), output)

    def test_a_mismatch_and_ctrl_c_at_the_prompt(self):
        self.write("t", b"text")
        status, output = self.on_console(
            ["t"], [(b"Passphrase:", b"one\r"), (b"Repeat passphrase:", b"two\r")])
        self.assertEqual(status, 1)
        self.assertIn(b"the passphrases do not match", output)
        status, _ = self.on_console(["t"], [(b"Passphrase:", b"half\x03")])
        self.assertEqual(status, 130)
        self.assertNotIn("t.cypher", self.names())


class Stamps(WindowsCliTest):
    def local_appdata(self):
        """%LOCALAPPDATA% of the wine prefix, as a path of this machine."""
        shown = subprocess.run([WINE, "cmd", "/c", "echo", "%LOCALAPPDATA%"], capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=TIMEOUT).stdout
        return subprocess.run(["winepath", "-u", shown.decode().strip()], capture_output=True,
                              timeout=TIMEOUT, env={**os.environ, "WINEDEBUG": "-all"}
                              ).stdout.decode().strip()

    def test_the_local_clock_of_the_windows_zone_and_the_users_state_file(self):
        # A zone far from every other one here, so that the clock rather than earlier claims
        # gives the stamp: UTC+14 all year.
        zone = "Pacific/Kiritimati"
        offset = datetime.now(zoneinfo.ZoneInfo(zone)).utcoffset().total_seconds()
        state = os.path.join(self.local_appdata(), "Tavrelin", "last-stamp")

        def stored():
            if not os.path.exists(state):
                return None
            with open(state) as f:
                return int(f.read())

        before = stored()
        self.write("a", b"a")
        self.write("b", b"b")
        start = int(time.time() + offset)
        r = self.run_cli("--passphrase-file", "pass", "a", "b", env={**os.environ, "TZ": zone})
        end = int(time.time() + offset) + 1
        self.assertEqual(r.returncode, 0, r.stderr)
        a, b = stamp_of(self.read("a.cypher")), stamp_of(self.read("b.cypher"))
        self.assertNotEqual(a, b)
        # The first stamp is the clock's, or just after the last one claimed when that is later.
        # Other cases of the suite claim stamps at the same time: a few hundred at most.
        floor = start if before is None else max(start, before + 1)
        self.assertGreaterEqual(a, floor)
        self.assertLessEqual(a, max(end, floor) + 300)
        self.assertGreaterEqual(stored(), max(a, b))


@unittest.skipUnless(os.access(LINUX_CLI, os.X_OK),
                     f"no Linux build at {LINUX_CLI or '(TAVRELIN_LINUX_CLI unset)'}: "
                     "script/test --all builds it first")
class Interop(WindowsCliTest):
    def linux(self, *args):
        return subprocess.run([LINUX_CLI, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT, start_new_session=True)

    def test_containers_go_both_ways(self):
        data = trap_bytes(1 << 20)
        self.write("pass", GREETING_PASSPHRASE.encode() + b"\n")
        for maker, opener, name in [(self.run_cli, self.linux, "from-windows"),
                                    (self.linux, self.run_cli, "from-linux")]:
            with self.subTest(name):
                self.write(name, data)
                r = maker("--passphrase-file", "pass", name)
                self.assertEqual(r.returncode, 0, r.stderr)
                os.remove(self.path(name))
                r = opener("--passphrase-file", "pass", name + ".cypher")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read(name), data)
                r = opener("-f", "--passphrase-file", "wrong", name + ".cypher")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(self.read(name), data)


if __name__ == "__main__":
    unittest.main()
