#!/usr/bin/env python3
"""A disk with a volatile write cache, served over NBD on a Unix socket (standard library only).

The guest's writes land in a backing file so that it reads what it wrote, and every write, every
completion, every flush and every line of the guest's serial console is recorded in order in a
log. Nothing is lost at a power cut here: the harness composes the disk as a cut would have left
it from the log (powercut.py: what the completed flushes covered, plus any part of the other
writes that had arrived).

Serial lines share the log's order with the disk's requests because one thread handles both:
a line that the guest printed after a flush returned is always logged after that flush.

  nbd_cache.py --size BYTES --dir DIR [--seed SEED]
    DIR/nbd.sock     the NBD server (fixed newstyle, one export, flush but no FUA or trim)
    DIR/serial.sock  the guest's serial console (qemu connects as a client)
    DIR/disk.raw     the disk as the guest sees it
    DIR/log.data     the data of every write, in order
    DIR/log.idx      one JSON list per event: ["W", id, offset, length, data offset] (a write
                     arrived; ids count from 0), ["A", [id, ...]] (these writes completed: their
                     replies went out), ["F", id] (a flush arrived: it covers the writes
                     completed before it), ["C", id] (that flush completed), ["L", text] (a
                     console line)
  It prints "ready" once both sockets listen and ends when the NBD client disconnects.
"""

import argparse
import heapq
import json
import os
import random
import selectors
import signal
import socket
import struct
import sys
import time

NBDMAGIC = 0x4E42444D41474943
IHAVEOPT = 0x49484156454F5054
REPLY_MAGIC = 0x3E889045565A9
REQUEST_MAGIC = 0x25609513
SIMPLE_REPLY = 0x67446698
FLAG_FIXED_NEWSTYLE, FLAG_NO_ZEROES = 1, 2
OPT_EXPORT_NAME, OPT_ABORT, OPT_GO = 1, 2, 7
REP_ACK, REP_INFO, REP_ERR_UNSUP = 1, 3, 0x80000001
INFO_EXPORT = 0
# HAS_FLAGS | SEND_FLUSH: no FUA, so the guest's forced unit accesses become flushes.
TRANSMISSION_FLAGS = 1 | 4
CMD_READ, CMD_WRITE, CMD_DISC, CMD_FLUSH = 0, 1, 2, 3
EINVAL = 22


def recv_exact(conn, n):
    chunks = []
    while n:
        chunk = conn.recv(min(n, 1 << 20))
        if not chunk:
            raise EOFError
        chunks.append(chunk)
        n -= len(chunk)
    return b"".join(chunks)


class Disk:
    def __init__(self, folder, size):
        self.size = size
        self.fd = os.open(os.path.join(folder, "disk.raw"), os.O_RDWR | os.O_CREAT | os.O_TRUNC)
        os.ftruncate(self.fd, size)
        self.data = open(os.path.join(folder, "log.data"), "wb")
        self.index = open(os.path.join(folder, "log.idx"), "w")
        self.data_offset = 0
        self.writes = self.flushes = 0

    def record(self, event):
        self.index.write(json.dumps(event) + "\n")

    def write(self, offset, payload):
        """Returns the write's id, its number in the log."""
        os.pwrite(self.fd, payload, offset)
        self.data.write(payload)
        write_id = self.writes
        self.record(["W", write_id, offset, len(payload), self.data_offset])
        self.data_offset += len(payload)
        self.writes += 1
        return write_id

    def read(self, offset, length):
        data = os.pread(self.fd, length, offset)
        return data + bytes(length - len(data))

    def flush(self):
        """Returns the flush's id, its number in the log."""
        self.record(["F", self.flushes])
        self.flushes += 1
        return self.flushes - 1

    def close(self):
        self.data.close()
        self.index.close()
        os.close(self.fd)


def negotiate(conn, size):
    conn.sendall(struct.pack(">QQH", NBDMAGIC, IHAVEOPT, FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES))
    (client_flags,) = struct.unpack(">I", recv_exact(conn, 4))
    while True:
        magic, option, length = struct.unpack(">QII", recv_exact(conn, 16))
        if magic != IHAVEOPT:
            raise EOFError
        recv_exact(conn, length)
        if option == OPT_EXPORT_NAME:
            tail = b"" if client_flags & FLAG_NO_ZEROES else bytes(124)
            conn.sendall(struct.pack(">QH", size, TRANSMISSION_FLAGS) + tail)
            return
        if option == OPT_ABORT:
            raise EOFError
        if option == OPT_GO:
            info = struct.pack(">HQH", INFO_EXPORT, size, TRANSMISSION_FLAGS)
            conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_INFO, len(info)) + info)
            conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_ACK, 0))
            return
        conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_ERR_UNSUP, 0))


class Transmission:
    """The requests of one client, as a drive with a write cache that takes requests in parallel
    serves them. A write lands in the cache at once (reads see it), but its reply comes after a
    delay of its own: writes complete late and out of order, as qemu's NBD client allows (up to
    16 requests in flight, each reply matched to its request by handle). A flush covers only the
    writes completed before it arrived, which is what the kernel's block layer promises for a
    flush (REQ_PREFLUSH): a write still in flight when the flush came is not covered even once
    the flush has returned, and is lost with the power until a later flush covers it. Only
    waiting for a write's completion before the flush (what fdatasync does) makes it last.

    Most writes complete within a few milliseconds; one in SLOW_SHARE takes up to SLOW seconds,
    longer than the guest (under TCG) takes from starting a file's writeback to the folder's
    fsync. The delays come from a seeded generator. The log says which writes completed with
    ["A", [ids]], and a flush's completion with ["C", id]. Reads are answered at once."""

    FAST = 0.005
    SLOW = (0.05, 0.4)
    SLOW_SHARE = 0.25

    def __init__(self, conn, disk, rng):
        self.conn, self.disk, self.rng, self.buffer = conn, disk, rng, bytearray()
        self.held = []  # heap of (due, order, reply, ("W" or "F", id) or None)
        self.order = 0

    def delay(self):
        if self.rng.random() < self.SLOW_SHARE:
            return self.rng.uniform(*self.SLOW)
        return self.rng.uniform(0, self.FAST)

    def hold(self, now, reply, request):
        heapq.heappush(self.held, (now + self.delay(), self.order, reply, request))
        self.order += 1

    def timeout(self, now):
        return max(0.0, self.held[0][0] - now) if self.held else None

    def complete(self, now):
        replies, writes, flushes = [], [], []
        while self.held and self.held[0][0] <= now:
            _, _, reply, request = heapq.heappop(self.held)
            replies.append(reply)
            if request is not None:
                (writes if request[0] == "W" else flushes).append(request[1])
        # Logged before the replies go: nothing the guest does on them comes earlier.
        if writes:
            self.disk.record(["A", writes])
        for flush_id in flushes:
            self.disk.record(["C", flush_id])
        if replies:
            self.conn.sendall(b"".join(replies))

    def readable(self, now):
        """Serves what arrived; False once the client says goodbye or goes away."""
        while True:
            try:
                chunk = self.conn.recv(1 << 20, socket.MSG_DONTWAIT)
            except BlockingIOError:
                break
            if not chunk:
                return False
            self.buffer += chunk
        while len(self.buffer) >= 28:
            magic, _flags, kind, handle, offset, length = struct.unpack_from(">IHHQQI",
                                                                             self.buffer)
            if magic != REQUEST_MAGIC:
                return False
            size = 28 + (length if kind == CMD_WRITE else 0)
            if len(self.buffer) < size:
                break
            data = bytes(self.buffer[28:size])
            del self.buffer[:size]
            error, payload, request = 0, b"", None
            if kind in (CMD_WRITE, CMD_READ) and offset + length > self.disk.size:
                error = EINVAL
            elif kind == CMD_WRITE:
                request = ("W", self.disk.write(offset, data))
            elif kind == CMD_READ:
                payload = self.disk.read(offset, length)
            elif kind == CMD_FLUSH:
                request = ("F", self.disk.flush())
            elif kind == CMD_DISC:
                self.complete(float("inf"))
                return False
            else:
                error = EINVAL
            reply = struct.pack(">IIQ", SIMPLE_REPLY, error, handle) + (payload if not error else b"")
            if kind == CMD_READ or error:
                self.conn.sendall(reply)
            else:
                self.hold(now, reply, request)
        return True


def listen(path):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--seed", default="1", help="of the writes' delays")
    args = parser.parse_args()
    disk = Disk(args.dir, args.size)
    rng = random.Random(args.seed)
    # The harness ends a run with SIGTERM when the guest hangs: the log is kept as it stands.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    nbd_server = listen(os.path.join(args.dir, "nbd.sock"))
    serial_server = listen(os.path.join(args.dir, "serial.sock"))
    print("ready", flush=True)
    selector = selectors.DefaultSelector()
    selector.register(nbd_server, selectors.EVENT_READ, "nbd-listen")
    selector.register(serial_server, selectors.EVENT_READ, "serial-listen")
    pending_line = b""
    served = False
    try:
        while True:
            now = time.monotonic()
            waits = [k.data.timeout(now) for k in selector.get_map().values()
                     if isinstance(k.data, Transmission)]
            waits = [w for w in waits if w is not None]
            ready = selector.select(min(waits) if waits else None)
            now = time.monotonic()
            for key in list(selector.get_map().values()):
                if isinstance(key.data, Transmission):
                    key.data.complete(now)
            for key, _ in ready:
                sock = key.fileobj
                if key.data == "nbd-listen":
                    conn, _ = sock.accept()
                    negotiate(conn, args.size)
                    selector.register(conn, selectors.EVENT_READ, Transmission(conn, disk, rng))
                    served = True
                elif key.data == "serial-listen":
                    conn, _ = sock.accept()
                    selector.register(conn, selectors.EVENT_READ, "serial")
                elif key.data == "serial":
                    chunk = sock.recv(65536)
                    if not chunk:
                        selector.unregister(sock)
                        continue
                    pending_line += chunk
                    *lines, pending_line = pending_line.split(b"\n")
                    for line in lines:
                        disk.record(["L", line.decode("utf-8", "replace").rstrip("\r")])
                elif not key.data.readable(now):
                    raise EOFError
    except (EOFError, ConnectionError):
        pass
    finally:
        # The console's last lines may still be on their way when the disk is let go.
        for key in list(selector.get_map().values()):
            if key.data != "serial":
                continue
            key.fileobj.settimeout(2)
            try:
                while chunk := key.fileobj.recv(65536):
                    pending_line += chunk
            except OSError:
                pass
        *lines, pending_line = pending_line.split(b"\n")
        for line in lines:
            disk.record(["L", line.decode("utf-8", "replace").rstrip("\r")])
        if pending_line:
            disk.record(["L", pending_line.decode("utf-8", "replace")])
        disk.close()
    return 0 if served else 1


if __name__ == "__main__":
    sys.exit(main())
