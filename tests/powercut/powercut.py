#!/usr/bin/env python3
"""Power cuts: does every output stay its old or its new file, and every file reported done
stay done, when the power goes at any moment? (script/powercut starts this.)

A guest (qemu with TCG, Debian's kernel, a busybox initramfs holding tavrelin-cli) runs a
workload on a disk served by nbd_cache.py, which models a volatile write cache and logs every
write, every completion, every flush and every line of the guest's console in one order. Writes
complete late and out of order, and a flush covers only the writes completed before it arrived,
as on a real drive: a write still in flight at a flush is not covered by it. From that log the
harness composes the disk as a cut at a chosen moment leaves it: the writes the last flush
covered, then none, all or a random part (4 KiB pieces, in order) of the other writes that had
arrived, completed or in flight. The moments are
the ends of flush intervals spread over the run ("replay") and random points of the log. A second
boot judges each image: it mounts it (the file system's journal is replayed), lists and hashes
every file, decrypts the containers with the CLI, checks the file system, runs the workload again
and lists the files once more. The harness then holds each output to absent, old or new; each
file reported done before the cut to new; the hidden files beside the outputs to the documented
kinds; the stamp state file to no stamp behind a surviving container; and the next run to exit 0
and leave no hidden file behind.

A control workload copies files with busybox cp and reports them done without syncing: the
harness must flag its images, or it could not see what it looks for. Taking out the data sync
before the rename (fdatasync), or the folder's fsync after it, is flagged by the quick replay on
XFS, btrfs and ext4 with data=writeback (the data sync alone not on ext4's default data=ordered,
whose journal writes a new file's data before the rename it commits).

  powercut.py --quick        the small deterministic replay of script/test --all
  powercut.py N              N cuts per file system and workload
"""

import argparse
import concurrent.futures
import ctypes
import dataclasses
import hashlib
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PASSPHRASE = "power cut test passphrase"
FILE_SYSTEMS = {
    # The default journal of each: ext4 data=ordered, the xfs log, btrfs's log tree. Full paths:
    # busybox's shell prefers its own applets (a smaller mke2fs) to the search path.
    "ext4": {"mkfs": "/usr/bin/mke2fs -t ext4 -q -F", "fsck": "/usr/bin/e2fsck -fn"},
    "xfs": {"mkfs": "/usr/bin/mkfs.xfs -q -f", "fsck": "/usr/bin/xfs_repair -n"},
    "btrfs": {"mkfs": "/usr/bin/mkfs.btrfs -q -f", "fsck": "/usr/bin/btrfs check --readonly"},
    # ext4's journal in data=ordered waits for the data of the blocks it allocates, so there a
    # folder's fsync writes a new file's data as well; data=writeback (a mount option some
    # systems choose) does not, and needs the data sync, as XFS and btrfs do.
    "ext4-writeback": {"mkfs": "/usr/bin/mke2fs -t ext4 -q -F", "fsck": "/usr/bin/e2fsck -fn",
                       "mount": "-o data=writeback"},
}
DEFAULT_FILE_SYSTEMS = "ext4,xfs,btrfs"
GUEST_TOOLS = ["mke2fs", "e2fsck", "mkfs.xfs", "xfs_repair", "mkfs.btrfs", "btrfs"]
MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4", "xfs", "btrfs"]
PIECE = 4096
HIDDEN = re.compile(r"^\.(.+)\.tavrelin-[0-9a-f]{8}-[0-9a-f]{16}$")
CLI_DONE = re.compile(r"^(.+): (?:encrypted|decrypted) to (.+)$")
DONE = re.compile(r"^(?:@@ )?done (.+)$")


def sha(data):
    return hashlib.sha256(data).hexdigest()


# ---------------------------------------------------------------------------------------------
# The guest


def kernel():
    versions = sorted(
        (name[len("vmlinuz-"):] for name in os.listdir("/boot") if name.startswith("vmlinuz-")),
        key=lambda v: [int(p) if p.isdigit() else p for p in re.split(r"[.-]", v)])
    for version in reversed(versions):
        if os.path.isdir(f"/lib/modules/{version}"):
            return version
    sys.exit("powercut: no kernel in /boot with its modules (Debian package linux-image-amd64)")


def build_initramfs(folder, programs, version):
    """A cpio of busybox, the modules, the programs and every library ldd names for them."""
    root = os.path.join(folder, "initramfs")
    os.makedirs(os.path.join(root, "bin"))
    os.makedirs(os.path.join(root, "usr/bin"))
    os.makedirs(os.path.join(root, "lib/modules"))
    shutil.copy2("/bin/busybox", os.path.join(root, "bin/busybox"))
    shutil.copy2(os.path.join(HERE, "guest-init"), os.path.join(root, "init"))
    os.chmod(os.path.join(root, "init"), 0o755)
    if os.path.exists("/etc/mke2fs.conf"):
        os.makedirs(os.path.join(root, "etc"))
        shutil.copy2("/etc/mke2fs.conf", os.path.join(root, "etc/mke2fs.conf"))
    libraries = set()
    for program in programs:
        # Beside busybox's own applets of the same names, which come later in the search path.
        shutil.copy2(program, os.path.join(root, "usr/bin", os.path.basename(program)))
        listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=True)
        for line in listing.stdout.splitlines():
            match = re.search(r"(/\S+)", line.split("=>")[-1])
            if match:
                libraries.add(match.group(1))
    for library in libraries:
        target = os.path.join(root, library.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.realpath(library), target)
    order = []
    for module in MODULES:
        listing = subprocess.run(["modprobe", "-S", version, "--show-depends", module],
                                 capture_output=True, text=True, check=True)
        for line in listing.stdout.splitlines():
            if line.startswith("insmod "):
                path = line.split()[1]
                if path not in order:
                    order.append(path)
    names = []
    for path in order:
        name = os.path.basename(path)
        if name.endswith(".xz"):
            with open(os.path.join(root, "lib/modules", name[:-3]), "wb") as out:
                out.write(subprocess.run(["xz", "-dc", path], capture_output=True,
                                         check=True).stdout)
            name = name[:-3]
        else:
            shutil.copy2(path, os.path.join(root, "lib/modules", name))
        names.append(name)
    with open(os.path.join(root, "modules"), "w") as out:
        out.write("".join(n + "\n" for n in names))
    image = os.path.join(folder, "initramfs.cpio")
    files = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(image, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files,
                       stdout=out, check=True)
    return image


def die_with_parent():
    """In the child before exec: the kernel ends it when the harness ends, even by SIGKILL."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Guest:
    """One qemu, killed by its process id whatever happens: after timeout seconds, or when
    progress() (polled every few seconds) has not changed for stall seconds."""

    live = set()
    lock = threading.Lock()
    stopping = False  # once the harness is asked to end, no guest starts
    POLL = 5

    def __init__(self, env, disks, serial, timeout, progress=None, stall=None):
        self.env, self.disks, self.serial, self.timeout = env, disks, serial, timeout
        self.progress, self.stall = progress, stall
        self.longest_wait = 0.0  # for progress, in seconds

    def run(self):
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-cpu", "max", "-smp", "1", "-m", "1024",
            "-nodefaults", "-display", "none", "-no-reboot",
            "-kernel", self.env.vmlinuz, "-initrd", self.env.initramfs,
            "-append", "console=ttyS0 quiet loglevel=1 panic=-1",
            "-chardev", self.serial, "-serial", "chardev:s0",
        ]
        for i, (drive, readonly) in enumerate(self.disks):
            flags = ",readonly=on" if readonly else ",cache=writeback"
            command += ["-drive", f"{drive},format=raw,if=none,id=d{i}{flags}",
                        "-device", f"virtio-blk-pci,drive=d{i}"]
        with Guest.lock:
            if Guest.stopping:
                raise RuntimeError("stopped")
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       preexec_fn=die_with_parent)
            Guest.live.add(process)
        try:
            began = last = time.monotonic()
            seen = None
            while True:
                try:
                    _, err = process.communicate(timeout=self.POLL)
                    return process.returncode, err.decode(errors="replace")
                except subprocess.TimeoutExpired:
                    pass
                now = time.monotonic()
                # The wait for a step counts up to the poll that sees it (so to within POLL
                # seconds), not only while no step shows.
                self.longest_wait = max(self.longest_wait, now - last)
                if self.progress is not None and (value := self.progress()) != seen:
                    seen, last = value, now
                why = (f"timed out after {self.timeout} s" if now - began > self.timeout else
                       f"no progress for {self.stall} s" if self.stall and now - last > self.stall
                       else None)
                if why:
                    process.kill()
                    process.communicate()
                    return None, why
        finally:
            with Guest.lock:
                Guest.live.discard(process)


def kill_guests(*_):
    """SIGINT, SIGTERM: every guest ends at once, and the threads that wait for them stop."""
    with Guest.lock:
        Guest.stopping = True
        for process in Guest.live:
            if process.poll() is None:
                process.kill()
    raise KeyboardInterrupt


def tar_of(path, members):
    """members: (name, bytes or a file path) in order; directories come from the names."""
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
        for name, content in members:
            if isinstance(content, bytes):
                info = tarfile.TarInfo(name)
                info.size = len(content)
                info.mode = 0o644
                tar.addfile(info, io.BytesIO(content))
            else:
                tar.add(content, arcname=name, recursive=False)


# ---------------------------------------------------------------------------------------------
# Workloads


@dataclasses.dataclass
class Output:
    old: str | None  # hash of the earlier file, None when there was none
    new: str  # hash of the new content (the plain text, for a container)
    container: bool
    size: int  # of the new content


@dataclasses.dataclass
class Workload:
    name: str
    command: str  # run in /mnt/w with the passphrase in /job/pp
    inputs: dict  # path under w -> hash
    outputs: dict  # path under w -> Output
    control: bool = False
    trash: bool = False  # the dialog's way: a replaced file must stay in the trash
    noproc: bool = False
    disk_mib: int = 320
    data: str = ""  # the tar that the guest unpacks into the file system


def make_workload(name, scale, folder, env):
    """The files of a workload on the host: a tar for the guest and what to expect."""
    rng = random.Random(name)
    work = os.path.join(folder, "files")
    os.makedirs(work)
    members, inputs, outputs = [], {}, {}
    cli = "tavrelin-cli -v -f --passphrase-file=/job/pp $(cat /job/inputs)"
    kind = name.removesuffix("-noproc")
    count = {"replace": 1000, "dialog": 1000, "decrypt": 1000, "control": 200}.get(kind, 0)
    count = max(8, int(count * scale)) if count else 0
    noproc = name.endswith("-noproc")

    def add(path, content):
        members.append(("w/" + path, content))

    if kind in ("replace", "dialog", "quick"):
        # quick: two groups of the commit (up to 128 files each) in three folders.
        n = count or max(8, int(160 * scale))
        folders = 3 if kind == "quick" else 1
        for i in range(n):
            path = f"f{i % folders}/{i:04d}.dat" if folders > 1 else f"{i:04d}.dat"
            plain = rng.randbytes(PIECE)
            add(path, plain)
            inputs[path] = sha(plain)
            old = None
            if i % 2 == 0 or kind == "dialog":
                before = rng.randbytes(PIECE + 36)
                add(path + ".cypher", before)
                old = sha(before)
            outputs[path + ".cypher"] = Output(old, sha(plain), True, PIECE)
        command = cli if kind != "dialog" else "powercut_probe dialog /job/pp $(cat /job/inputs)"
    elif kind == "folders":
        folders, per = max(2, int(50 * scale)), max(4, int(20 * scale))
        for f in range(folders):
            for i in range(per):
                path = f"d{f:02d}/{i:02d}.dat"
                plain = rng.randbytes(PIECE)
                add(path, plain)
                inputs[path] = sha(plain)
                old = None
                if f % 2 == 0:
                    before = rng.randbytes(PIECE + 36)
                    add(path + ".cypher", before)
                    old = sha(before)
                outputs[path + ".cypher"] = Output(old, sha(plain), True, PIECE)
        command = cli
    elif kind == "decrypt":
        plains = {}
        for i in range(count):
            plains[f"{i:04d}.dat"] = rng.randbytes(PIECE)
        sealed = os.path.join(folder, "sealed")
        os.makedirs(sealed)
        for path, plain in plains.items():
            with open(os.path.join(sealed, path), "wb") as out:
                out.write(plain)
        with open(os.path.join(folder, "pp"), "w") as out:
            out.write(PASSPHRASE + "\n")
        subprocess.run([env.cli, "-q", "--passphrase-file", os.path.join(folder, "pp")] +
                       sorted(plains), cwd=sealed, check=True,
                       env=dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state")))
        for path, plain in plains.items():
            with open(os.path.join(sealed, path + ".cypher"), "rb") as f:
                container = f.read()
            add(path + ".cypher", container)
            inputs[path + ".cypher"] = sha(container)
            before = rng.randbytes(PIECE)
            add(path, before)
            outputs[path] = Output(sha(before), sha(plain), False, PIECE)
        command = cli
    elif kind == "big":
        size = max(1, int(256 * scale)) * 2**20
        path = os.path.join(work, "big.bin")
        digest = hashlib.sha256()
        with open(path, "wb") as out:
            for _ in range(size // 2**20):
                block = rng.randbytes(2**20)
                digest.update(block)
                out.write(block)
        inputs["big.bin"] = digest.hexdigest()
        before = rng.randbytes(2**20 + 36)
        add("big.bin", path)
        add("big.bin.cypher", before)
        outputs["big.bin.cypher"] = Output(sha(before), inputs["big.bin"], True, size)
        command = cli
    elif kind == "control":
        # Plain copies, each said to be done at once, and no sync: what a power cut breaks.
        for i in range(count):
            path = f"{i:04d}.dat"
            before, after = rng.randbytes(PIECE), rng.randbytes(PIECE)
            add(path, before)
            members.append(("new/" + path, after))
            outputs[path] = Output(sha(before), sha(after), False, PIECE)
        command = ('for f in $(cat /job/outputs); do cp "/mnt/new/$f" "$f" && echo "@@ done $f"; '
                   'done')
    else:
        raise ValueError(name)
    load = Workload(name, command, inputs, outputs, control=kind == "control",
                    trash=kind == "dialog", noproc=noproc)
    if kind == "big":
        # The input, a new container, a hidden one a cut left, and the next run's: with room for
        # btrfs's copies of its metadata.
        load.disk_mib = max(320, 5 * size // 2**20 + 256)
    load.data = os.path.join(folder, "data.tar")
    tar_of(load.data, members)
    return load


def job_tar(path, script, load):
    tar_of(path, [("job.sh", script.encode()), ("pp", (PASSPHRASE + "\n").encode()),
                  ("inputs", "".join(p + "\n" for p in sorted(load.inputs)).encode()),
                  ("outputs", "".join(p + "\n" for p in sorted(load.outputs)).encode())])


GUEST_ENV = ("export HOME=/mnt/home XDG_STATE_HOME=/mnt/state "
             "XDG_DATA_HOME=/mnt/home/.local/share\n")


def run_script(load, fs):
    """The workload's boot: a new file system, the files, a sync, the workload, then idle."""
    tools = FILE_SYSTEMS[fs]
    hide = "umount /proc\n" if load.noproc else ""
    return f"""set -u
{tools['mkfs']} /dev/vdc >/dev/null || {{ echo "@@ mkfs failed"; exit 1; }}
mount {tools.get('mount', '')} /dev/vdc /mnt || {{ echo "@@ mount failed"; exit 1; }}
mkdir -p /mnt/home /mnt/state
(cd /mnt && tar xf /dev/vdb)
{GUEST_ENV}sync
echo "@@ start"
cd /mnt/w
{hide}{{ {load.command}; echo "@@ exit $?"; }} 2>&1 | cat
mount -t proc proc /proc 2>/dev/null
# What the file system keeps in memory for a while (its commit timers) is part of the run too.
sleep 8
echo "@@ idle"
cd / && umount /mnt
echo "@@ end"
"""


# Every 30 s of the judge's boot, on its console: the time, the load and free memory, the kernel's
# new messages (the console shows only emergencies), the programs that run and every task that
# waits uninterruptibly (D) with its kernel stack. When a boot does not finish, the end of its
# console says where it stood.
WATCH = r"""watch() {
  while sleep 30; do
    echo "@state up $(cut -d' ' -f1 /proc/uptime) load $(cut -d' ' -f1-3 /proc/loadavg) $(grep MemAvailable /proc/meminfo | tr -s ' ')"
    dmesg -c | tail -n 30 | sed 's/^/@kernel /'
    ps -o pid,stat,args | grep -v ' \[\| ps -o\|sleep 30\|grep\|sed ' | cut -c1-160 | sed 's/^/@ps /'
    for p in /proc/[0-9]*; do
      grep -q '^State:.D' $p/status 2>/dev/null || continue
      echo "@blocked ${p#/proc/} $(cat $p/comm) $(cat $p/wchan 2>/dev/null)"
      sed 's/^/@stack /' $p/stack 2>/dev/null | head -n 16
    done
  done >/dev/console 2>&1
}"""


def judge_script(load, fs, count):
    """The judge's boot: each image on /dev/vdc onwards; the report goes to /dev/vdb."""
    tools = FILE_SYSTEMS[fs]
    hide = "umount /proc; " if load.noproc else ""
    devices = " ".join(f"vd{chr(ord('c') + i)}" for i in range(count))
    # Containers up to 4 MiB are copied to memory in one tar and decrypted in one run of the
    # CLI (a hidden one gets the suffix first); larger ones pass through its filter.
    decrypt = "" if load.control or not any(o.container for o in load.outputs.values()) else """
  (cd /mnt && find w -type f \\( -name '*.cypher' -o -name '.*.cypher.*' \\) -size -4097k) >/tmp/small
  (cd /mnt && find w -type f \\( -name '*.cypher' -o -name '.*.cypher.*' \\) -size +4096k) >/tmp/large
  mkdir -p /tmp/d && (cd /mnt && tar cf - $(cat /tmp/small)) | tar xf - -C /tmp/d
  for f in $(cd /tmp/d && find w -type f -name '.*.cypher.*'); do mv "/tmp/d/$f" "/tmp/d/$f.cypher"; done
  (cd /tmp/d && XDG_STATE_HOME=/tmp/judge-state tavrelin-cli -d -f -q --passphrase-file=/job/pp $(find w -type f -name '*.cypher') 2>/dev/null)
  powercut_probe scan /tmp/d | sed 's/^/E /'
  rm -rf /tmp/d
  for f in $(cat /tmp/large); do
    echo "D $(tavrelin-cli -d -q --passphrase-file=/job/pp - <"/mnt/$f" | sha256sum | cut -d' ' -f1) $f"
  done"""
    nxt = "" if load.control else f"""
  mount {tools.get('mount', '')} /dev/$dev /mnt
  {GUEST_ENV.strip()}
  cd /mnt/w && ({hide}{load.command} >/tmp/next 2>&1; echo "next $?"; mount -t proc proc /proc 2>/dev/null)
  grep -v ': encrypted to \\|: decrypted to \\|^done ' /tmp/next | tail -n 5 | sed 's/^/% /'
  cd / && powercut_probe scan /mnt | sed 's/^/B /'
  umount /mnt"""
    return f"""set -u
{WATCH}
watch &
for dev in {devices}; do
  echo "@image $dev"; echo "@image $dev" >/dev/console
  mount {tools.get('mount', '')} /dev/$dev /mnt; echo "mount $?"; echo "t mounted $(cut -d' ' -f1 /proc/uptime)"
  echo "mounted $(cut -d' ' -f1 /proc/uptime)" >/dev/console
  powercut_probe scan /mnt | sed 's/^/A /'
  echo "stamp $(cat /mnt/state/tavrelin/last-stamp 2>/dev/null || echo none)"{decrypt}
  umount /mnt; echo "t scanned $(cut -d' ' -f1 /proc/uptime)"; echo "scanned $(cut -d' ' -f1 /proc/uptime)" >/dev/console
  {tools['fsck']} /dev/$dev >/tmp/fsck 2>&1; echo "fsck $?"; echo "t checked $(cut -d' ' -f1 /proc/uptime)"
  echo "checked $(cut -d' ' -f1 /proc/uptime)" >/dev/console
  [ -s /tmp/fsck ] && sed 's/^/# /' /tmp/fsck | tail -n 20{nxt}
  echo "@done $dev $(cut -d' ' -f1 /proc/uptime)"; echo "@done $dev" >/dev/console
done >/tmp/report 2>&1
cat /tmp/report >/dev/vdb
sync
"""


# ---------------------------------------------------------------------------------------------
# Runs, cuts and images


def read_log(folder):
    with open(os.path.join(folder, "log.idx")) as f:
        return [json.loads(line) for line in f if line.strip()]


def reported(events, load):
    """Outputs that the log's console lines report done, as paths under w."""
    done = []
    for event in events:
        if event[0] != "L":
            continue
        line = event[1].strip()
        match = CLI_DONE.match(line) or DONE.match(line)
        if match:
            output = match.group(match.lastindex)
            done.append(os.path.normpath(output.removeprefix("/mnt/w/")))
    return [d for d in done if d in load.outputs]


@dataclasses.dataclass
class Cut:
    position: int  # the events before it happened
    variant: str  # flushed | all | subset
    seed: int
    how: str  # replay | random


def choose_cuts(events, count, rng, quick, control):
    start = next(i for i, e in enumerate(events) if e == ["L", "@@ start"])
    if control:
        # A copy that has claimed nothing yet cannot be caught: the control's cuts come after
        # its first report.
        start = next((i for i, e in enumerate(events) if e[0] == "L" and DONE.match(e[1])), start)
    flushes = [i for i, e in enumerate(events) if e[0] == "F" and i > start]
    # The end of each flush interval: a cut there finds every write of the interval pending.
    ends = sorted(set(flushes[1:] + [len(events)]))
    writes = [i for i, e in enumerate(events) if e[0] == "W" and i > start]
    cuts = []
    if quick:
        # The intervals in which files were reported done (a missing sync shows first there),
        # and a few more spread over the run: the moments inside a group's commit.
        lines = [i for i, e in enumerate(events) if e[0] == "L" and i > start and
                 (CLI_DONE.match(e[1].strip()) or DONE.match(e[1].strip()))]
        chosen = sorted({min((p for p in ends if p > i), default=len(events)) for i in lines})
        spread = {ends[(k * len(ends)) // 3] for k in range(1, 3)} if ends else set()
        picks = {chosen[0], chosen[len(chosen) // 2], chosen[-1]} if chosen else set()
        for p in sorted(picks | spread):
            variants = ("flushed", "subset") if p in picks else ("subset",)
            cuts += [Cut(p, v, rng.randrange(2**32), "replay") for v in variants]
        return cuts
    replays = (count + 1) // 2
    for k in range(min(replays, len(ends))):
        p = ends[(k * len(ends)) // replays + len(ends) // (2 * replays)]
        cuts.append(Cut(p, rng.choice(["flushed", "all", "subset", "subset"]),
                        rng.randrange(2**32), "replay"))
    for _ in range(count - len(cuts)):
        p = rng.choice(writes) + 1 if writes else len(events)
        cuts.append(Cut(p, rng.choice(["flushed", "all", "subset", "subset"]),
                        rng.randrange(2**32), "random"))
    return cuts


def compose(run_dir, events, cuts, size, out_dir):
    """One image per cut: the writes that the flushes completed before it covered, then its
    pending part: the other writes that had arrived, completed or still in flight. What the
    flushes cover only grows from cut to cut, so one file that takes the newly covered writes
    holds it."""
    state = os.path.join(out_dir, "state.raw")
    with open(state, "wb") as f:
        f.truncate(size)
    data = open(os.path.join(run_dir, "log.data"), "rb")
    fd = os.open(state, os.O_RDWR)
    # Writes complete out of order, so a write may be covered after a later one: a piece of the
    # disk takes a write only over an earlier one (file systems keep no two writes of one place
    # in flight at once, so this is what the disk would hold).
    newest = {}  # piece's offset -> id of the write in state that put it there
    writes = {e[1]: e for e in events if e[0] == "W"}
    completed = []  # (event index, ids) of every ["A"]
    arrived = {}  # flush id -> event index of its ["F"]
    flushed = []  # (event index of a ["C"], event index of that flush's ["F"])
    for i, e in enumerate(events):
        if e[0] == "A":
            completed.append((i, e[1]))
        elif e[0] == "F":
            arrived[e[1]] = i
        elif e[0] == "C":
            flushed.append((i, arrived[e[1]]))
    covered, next_completion = set(), 0
    images = []

    def apply(target_fd, event, owner, pieces=None):
        _, write_id, offset, length, at = event
        data.seek(at)
        payload = data.read(length)
        for k in range(0, length, PIECE):
            if owner.get(offset + k, -1) > write_id or (pieces is not None and not pieces()):
                continue
            os.pwrite(target_fd, payload[k:k + PIECE], offset + k)
            owner[offset + k] = write_id

    order = sorted(range(len(cuts)), key=lambda k: cuts[k].position)
    paths = [None] * len(cuts)
    for k in order:
        cut = cuts[k]
        # The flushes that had completed: what a flush still under way covers may be lost yet.
        last_flush = max((f for c, f in flushed if c < cut.position), default=-1)
        fresh = []
        while next_completion < len(completed) and completed[next_completion][0] < last_flush:
            fresh += completed[next_completion][1]
            next_completion += 1
        for write_id in sorted(fresh):
            apply(fd, writes[write_id], newest)
        covered.update(fresh)
        image = os.path.join(out_dir, f"cut{k:04d}.raw")
        subprocess.run(["cp", "--sparse=always", state, image], check=True)
        pending = [e for e in events[:cut.position] if e[0] == "W" and e[1] not in covered]
        if cut.variant != "flushed" and pending:
            target = os.open(image, os.O_RDWR)
            rng = random.Random(cut.seed)
            choose = (lambda: True) if cut.variant == "all" else (lambda: rng.random() < 0.5)
            owner = dict(newest)
            for event in pending:
                apply(target, event, owner, choose)
            os.close(target)
        paths[k] = image
    os.close(fd)
    data.close()
    os.unlink(state)
    images.extend(paths)
    return images


# ---------------------------------------------------------------------------------------------
# Judgment


def parse_report(text):
    images, current = [], None
    for line in text.splitlines():
        if line.startswith("@image "):
            current = {"A": {}, "B": {}, "E": {}, "D": {}, "fsck_text": [], "next_text": [],
                       "mount": None, "fsck": None, "next": None, "stamp": None, "done": False}
            images.append(current)
        elif current is None:
            continue
        elif line.startswith("@done "):
            current["done"] = True
        elif line[:2] in ("A ", "B ", "E "):
            parts = line[2:].split(" ", 4)
            if len(parts) == 5:
                size, zero, stamp, digest, path = parts
                current[line[0]][path] = (int(size), int(zero),
                                          None if stamp == "-" else int(stamp), digest)
            else:
                current[line[0]][line[2:]] = None  # unreadable
        elif line.startswith("D "):
            _, digest, path = line.split(" ", 2)
            current["D"][path] = digest
        elif line.startswith("# "):
            current["fsck_text"].append(line[2:])
        elif line.startswith("% "):
            current["next_text"].append(line[2:])
        else:
            word, _, value = line.partition(" ")
            if word in ("mount", "fsck", "next"):
                current[word] = int(value) if value.strip().isdigit() else value
            elif word == "stamp":
                current["stamp"] = int(value) if value.strip().lstrip("-").isdigit() else None
    return images


def decrypted(image):
    """Container path -> the hash of its plain text, where the CLI could decrypt it."""
    plain = dict(image["D"])
    for path, entry in image["E"].items():
        if entry is None or path.endswith(".cypher"):
            continue
        folder, name = os.path.split(path)
        # A hidden container was decrypted under its own name; any other lost its suffix.
        plain[path if HIDDEN.match(name) else path + ".cypher"] = entry[3]
    return plain


def judge_image(load, image, done):
    """Violations of one image (texts) and the hidden files it held, by kind."""
    bad, leftovers = [], {}
    if not image["done"]:
        raise RuntimeError("the judge did not finish an image")
    if image["mount"] != 0:
        return [f"mount failed ({image['mount']})"], leftovers
    if image["fsck"] != 0:
        bad.append(f"fsck {image['fsck']}: " + " | ".join(image["fsck_text"][-5:]))
    files = {p[2:]: v for p, v in image["A"].items() if p.startswith("w/")}
    plain = decrypted(image)
    new_stamps = []

    def content(path, entry, output):
        """old | new | zero | part-zero | other, of the file at path (under w) that stands for
        output"""
        if entry is None:
            return "unreadable"
        size, zero, stamp, digest = entry
        if output.old is not None and digest == output.old:
            return "old"
        if output.container:
            if plain.get("w/" + path) == output.new and size == output.size + 36:
                new_stamps.append((path, stamp))
                return "new"
        elif digest == output.new:
            return "new"
        if zero == 1:
            return "zero"
        # A temporary whose size reached the disk before (some of) its data.
        return "part-zero" if zero == 2 and size <= output.size + 36 else "other"

    for path, digest in load.inputs.items():
        entry = files.get(path)
        if entry is None or entry[3] != digest:
            bad.append(f"input {path} changed or gone")
    trash = {v[3] for p, v in image["A"].items() if v and ("/Trash/files/" in p)}
    for path, output in load.outputs.items():
        entry = files.get(path)
        kind = "absent" if path not in files else content(path, entry, output)
        if kind == "absent" and output.old is not None and not load.control:
            bad.append(f"{path}: gone (it existed before)")
        elif kind not in ("absent", "old", "new"):
            bad.append(f"{path}: {kind} content")
        if path in done and kind != "new":
            bad.append(f"{path}: reported done, but {kind}")
        if load.trash and output.old is not None and kind != "old" and output.old not in trash:
            bad.append(f"{path}: the replaced file is neither at its name nor in the trash")
    for path, entry in files.items():
        if path in load.outputs or path in load.inputs:
            continue
        folder, name = os.path.split(path)
        match = HIDDEN.match(name)
        target = os.path.join(folder, match.group(1)) if match else None
        if target not in load.outputs:
            bad.append(f"unexpected file w/{path}")
            continue
        kind = content(path, entry, load.outputs[target])
        if kind == "other" or kind == "unreadable":
            bad.append(f"hidden {path}: {kind} content")
        else:
            leftovers[kind] = leftovers.get(kind, 0) + 1
    for path in image["A"]:
        if not (path.startswith(("w/", "new/", "state/")) or
                (load.trash and "/Trash/" in path)):
            bad.append(f"unexpected file {path}")
    if new_stamps and not load.control:
        latest = max(s for _, s in new_stamps)
        if image["stamp"] is None or image["stamp"] < latest:
            bad.append(f"the stamp state file ({image['stamp']}) is behind a container ({latest})")
    if not load.control:
        if image["next"] != 0:
            bad.append(f"the next run exited {image['next']}: " + " | ".join(image["next_text"]))
        for path in image["B"]:
            folder, name = os.path.split(path)
            if path.startswith("w/") and HIDDEN.match(name):
                bad.append(f"the next run left {path}")
    return bad, leftovers


# ---------------------------------------------------------------------------------------------
# One file system and workload: runs, cuts, judgment


@dataclasses.dataclass
class Result:
    fs: str
    workload: str
    control: bool
    runs: int = 0
    cuts: int = 0
    images: int = 0
    flagged: int = 0
    violations: int = 0
    leftovers: dict = dataclasses.field(default_factory=dict)
    examples: list = dataclasses.field(default_factory=list)
    errors: list = dataclasses.field(default_factory=list)
    boots: list = dataclasses.field(default_factory=list)  # the judge's (longest step, limit, done)


class Env:
    def __init__(self, args, folder):
        self.cli = os.path.join(args.build, "cli/tavrelin-cli")
        self.probe = os.path.join(args.build, "tests/powercut/powercut_probe")
        for program in (self.cli, self.probe):
            if not os.access(program, os.X_OK):
                sys.exit(f"powercut: {program} is missing: build with TAVRELIN_TESTS=ON first")
        version = kernel()
        self.vmlinuz = f"/boot/vmlinuz-{version}"
        tools = [shutil.which(t, path="/usr/sbin:/sbin:/usr/bin:/bin") for t in GUEST_TOOLS]
        if None in tools:
            sys.exit("powercut: missing " + " ".join(t for t, p in zip(GUEST_TOOLS, tools) if not p))
        self.initramfs = build_initramfs(folder, [self.cli, self.probe] + tools, version)
        self.folder = folder
        self.timeout = args.timeout


def run_workload(env, load, fs, folder, seed):
    """Boots the workload once on the logging disk (seed: of its writes' delays); returns the
    log's events."""
    os.makedirs(folder)
    job_tar(os.path.join(folder, "job.tar"), run_script(load, fs), load)
    size = load.disk_mib * 2**20
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "nbd_cache.py"),
                               "--size", str(size), "--dir", folder, "--seed", seed],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              preexec_fn=die_with_parent)
    try:
        if server.stdout.readline().strip() != "ready":
            raise RuntimeError("the NBD server did not start: " + server.stderr.read())
        guest = Guest(env, [(f"file={folder}/job.tar", True), (f"file={load.data}", True),
                            (f"file=nbd+unix:///?socket={folder}/nbd.sock", False)],
                      f"socket,id=s0,path={folder}/serial.sock", env.timeout)
        code, err = guest.run()
        server.wait(timeout=60)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    events = read_log(folder)
    lines = [e[1] for e in events if e[0] == "L"]
    if "@@ end" not in lines:
        tail = "\n".join(lines[-15:])
        raise RuntimeError(f"the workload's boot did not finish ({code}): {err.strip()}\n{tail}")
    return events, size


JUDGE_STEP = re.compile(rb"^(?:@image|mounted|scanned|checked|@done) ", re.M)


def steps(console):
    """The steps a judge's console has shown so far."""
    try:
        with open(console, "rb") as f:
            return len(JUDGE_STEP.findall(f.read()))
    except OSError:
        return 0


def judge(env, load, fs, images, folder, boots, again=None):
    """The reports of the images, in order. A boot that does not finish is tried once more on
    images composed anew (again() does that), since the judge changes the images it mounts.
    boots gets (longest step in seconds, its limit, finished) of every boot."""
    reports = []
    largest = max(o.size for o in load.outputs.values()) // 2**20
    batch = 8 if largest < 16 else 3
    for start in range(0, len(images), batch):
        part = images[start:start + batch]
        sub = os.path.join(folder, f"judge{start:04d}")
        os.makedirs(sub)
        job_tar(os.path.join(sub, "job.tar"), judge_script(load, fs, len(part)), load)
        result = os.path.join(sub, "report.raw")
        with open(result, "wb") as f:
            f.truncate(32 * 2**20)
        disks = [(f"file={sub}/job.tar", True), (f"file={result}", False)]
        disks += [(f"file={image}", False) for image in part]
        # A guest that hangs must not stall the harness, and one that a busy machine slows must
        # not count as hanging: a slow machine makes every step slow, a hang stops one. So the
        # boot ends when its console has shown no step for a while (the longest step, the next
        # run, takes the longer the larger the files), not after a time for all its images.
        stall = 240 + 4 * largest
        console = os.path.join(sub, "console.log")
        guest = Guest(env, disks, f"file,id=s0,path={console}", env.timeout,
                      lambda: steps(console), stall)
        code, err = guest.run()
        with open(result, "rb") as f:
            text = f.read().split(b"\0", 1)[0].decode(errors="replace")
        parsed = parse_report(text)
        parsed += [{"done": False}] * (len(part) - len(parsed))
        parsed = parsed[:len(part)]
        for image in part:
            os.unlink(image)
        boots.append((guest.longest_wait, stall, all(p["done"] for p in parsed)))
        if again and not all(p["done"] for p in parsed):
            with open(os.path.join(sub, "console.log"), errors="replace") as f:
                last = f.read().strip().splitlines()[-40:]
            print(f"powercut: {fs} {load.name}: a judge's boot did not finish ({code}, "
                  f"{err.strip()}); once more. The end of its console:\n  " + "\n  ".join(last),
                  file=sys.stderr, flush=True)
            parsed = judge(env, load, fs, again(start, len(part)), sub + "-again", boots)
        reports += parsed
    return reports


def exercise(env, fs, name, cuts_wanted, runs, quick, seed, scale, keep):
    """Every run of one workload on one file system, its cuts and their judgment."""
    load_dir = tempfile.mkdtemp(prefix=f"{fs}-{name}-", dir=env.folder)
    result = Result(fs, name, name == "control")
    try:
        load = make_workload(name, scale, os.path.join(load_dir, "load"), env)
        rng = random.Random(f"{seed}/{fs}/{name}")
        remaining = cuts_wanted
        for run in range(runs):
            share = remaining // (runs - run)
            remaining -= share
            folder = os.path.join(load_dir, f"run{run}")
            events, size = run_workload(env, load, fs, folder, f"{seed}/{fs}/{name}/{run}")
            result.runs += 1
            cuts = choose_cuts(events, share, rng, quick, load.control)
            images = compose(folder, events, cuts, size, folder)

            def again(first, count, folder=folder, events=events, cuts=cuts, size=size):
                os.makedirs(os.path.join(folder, "again"), exist_ok=True)
                return compose(folder, events, cuts[first:first + count], size,
                               os.path.join(folder, "again"))

            reports = judge(env, load, fs, images, folder, result.boots, again)
            for cut, report in zip(cuts, reports):
                done = set(reported(events[:cut.position], load))
                bad, leftovers = judge_image(load, report, done)
                result.cuts += 1
                result.images += 1
                for kind, n in leftovers.items():
                    result.leftovers[kind] = result.leftovers.get(kind, 0) + n
                if bad:
                    result.flagged += 1
                    result.violations += len(bad)
                    where = f"run {run}, {cut.how} cut at event {cut.position} ({cut.variant})"
                    if len(result.examples) < 6:
                        result.examples.append(f"{where}: " + "; ".join(bad[:4]))
            if not keep:
                shutil.rmtree(folder, ignore_errors=True)
            print(f"powercut: {fs} {name} run {run + 1}: {result.images} images, "
                  f"{result.flagged} flagged", file=sys.stderr, flush=True)
    except Exception as e:  # a broken run is reported, and fails the whole harness
        result.errors.append(f"{type(e).__name__}: {e}")
    finally:
        if not keep:
            shutil.rmtree(load_dir, ignore_errors=True)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cuts", nargs="?", type=int, help="cuts per file system and workload")
    parser.add_argument("--quick", action="store_true", help="the small deterministic replay")
    parser.add_argument("--fs", help="comma-separated, of " + ", ".join(FILE_SYSTEMS) +
                        f" (default {DEFAULT_FILE_SYSTEMS}; the quick replay adds ext4-writeback)")
    parser.add_argument("--workloads", help="comma-separated; the default depends on the mode")
    parser.add_argument("--runs", type=int, help="boots per file system and workload")
    parser.add_argument("--scale", type=float, help="the workloads' size (1: full)")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"))
    parser.add_argument("--timeout", type=int, default=3600)
    parser.add_argument("--keep", action="store_true", help="keep the logs and images")
    args = parser.parse_args()
    if args.quick == (args.cuts is not None):
        parser.error("give either --quick or a number of cuts")
    if args.quick:
        workloads = args.workloads or "quick,quick-noproc,control"
        scale = args.scale or 1.0
        runs, cuts = 1, 0
        args.timeout = min(args.timeout, 900)
    else:
        workloads = args.workloads or ("replace,replace-noproc,folders,decrypt,dialog,big,"
                                       "control")
        scale = args.scale or 1.0
        cuts = args.cuts
        runs = args.runs or max(1, (cuts + 19) // 20)
    signal.signal(signal.SIGTERM, kill_guests)
    signal.signal(signal.SIGINT, kill_guests)
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="tavrelin-powercut-")
    try:
        env = Env(args, folder)
        file_systems = (args.fs or DEFAULT_FILE_SYSTEMS +
                        (",ext4-writeback" if args.quick else "")).split(",")
        unknown = [fs for fs in file_systems if fs not in FILE_SYSTEMS]
        if unknown:
            parser.error("unknown file system " + ", ".join(unknown))
        tasks = [(fs, name) for name in workloads.split(",") for fs in file_systems]
        # The longest first, so that the others fill the time around them.
        tasks.sort(key=lambda t: t[1] != "big")
        # quick-noproc runs on one file system only: ext4 is where named temporaries differ;
        # ext4-writeback runs the quick workload alone (it differs from ext4 in the data sync).
        if args.quick:
            tasks = [(fs, n) for fs, n in tasks if (n != "quick-noproc" or fs == "ext4") and
                     (fs != "ext4-writeback" or n == "quick")]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(exercise, env, fs, name, cuts, runs, args.quick, args.seed,
                                   scale, args.keep) for fs, name in tasks]
            results = [f.result() for f in futures]
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return summary(results, time.monotonic() - started)


def summary(results, seconds):
    print(f"{'file system':<16}{'workload':<16}{'runs':>5}{'cuts':>6}{'images':>8}"
          f"{'violations':>12}{'flagged':>9}  hidden files left (by content)")
    for r in results:
        left = ", ".join(f"{k} {v}" for k, v in sorted(r.leftovers.items())) or "-"
        print(f"{r.fs:<16}{r.workload:<16}{r.runs:>5}{r.cuts:>6}{r.images:>8}"
              f"{r.violations:>12}{r.flagged:>9}  {left}")
    for r in results:
        for e in r.errors:
            print(f"ERROR {r.fs} {r.workload}: {e}")
        for e in r.examples:
            print(f"{'control' if r.control else 'VIOLATION'} {r.fs} {r.workload}: {e}")
    product = [r for r in results if not r.control]
    control = [r for r in results if r.control]
    images = sum(r.images for r in product)
    violations = sum(r.violations for r in product)
    flagged = sum(r.flagged for r in control)
    control_images = sum(r.images for r in control)
    boots = [b for r in results for b in r.boots]
    finished = [b for b in boots if b[2]]
    if boots:
        # How near the limit came: a boot cut off by it reads as one that hangs.
        slowest = max(finished, key=lambda b: b[0] / b[1], default=None)
        print(f"judge boots: {len(boots)}, {len(boots) - len(finished)} did not finish" +
              (f"; the longest step took {slowest[0]:.0f} s of the {slowest[1]} s allowed"
               if slowest else ""))
    print(f"time: {seconds:.0f} s")
    print(f"power cuts: {images} images, {violations} violations; "
          f"control: {flagged} of {control_images} images flagged")
    errors = any(r.errors for r in results)
    blind = [r for r in control if r.images and r.flagged == 0]
    if blind:
        print("the control was not flagged on " + ", ".join(r.fs for r in blind) +
              ": the harness cannot see what it looks for there")
    return 1 if violations or errors or blind or not images else 0


if __name__ == "__main__":
    sys.exit(main())
