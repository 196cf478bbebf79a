#!/usr/bin/env python3
"""A model of the Tavrelin container format in plain Python, run over the test vectors.

    model.py [DIR]      checks every vector file in DIR (default: this script's folder)

The model is written from the description of the format alone: the system's SHA-256 (standard,
but texts of 56 to 63 bytes take one block whose last two words are the bit length), the
Park-Miller generator with its rounded quotient, the bank of eight generators drawn in turn, the
key schedule (verifier, salted message, Windows-1252 digest input) and the container. Standard
SHA-256 comes from hashlib; the one-block rule needs the compression function, which the model
implements and checks against hashlib first. It exits 1 at the first vector that disagrees.
"""

import hashlib
import os
import struct
import sys

# ---- the vector files ---------------------------------------------------------------------


def read_records(path):
    """The records of a vector file: lists of (key, value) in file order, with their line."""
    records, current = [], None
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    for number, line in enumerate(text.split("\n"), 1):
        line = line[:-1] if line.endswith("\r") else line
        if not line:
            current = None
            continue
        if line.startswith("#"):
            continue
        key, colon, value = line.partition(":")
        if not colon or not key or any(c not in "abcdefghijklmnopqrstuvwxyz0123456789-" for c in key):
            raise SystemExit(f"{path}:{number}: not a key: value line")
        if value.startswith(" "):
            value = value[1:]
        if current is None:
            if key != "name":
                raise SystemExit(f"{path}:{number}: a record starts with name")
            current = {"_line": number}
            records.append(current)
        elif key in current:
            raise SystemExit(f"{path}:{number}: {key} twice in a record")
        current[key] = value
    return records


def ints(value):
    return [int(v) for v in value.split()]


def units(value):
    return "".join(chr(int(u, 16)) for u in value.split())


# ---- signed 32-bit words ------------------------------------------------------------------


def signed(u):
    u &= 0xFFFFFFFF
    return u - (1 << 32) if u & 0x80000000 else u


# ---- Windows-1252 -------------------------------------------------------------------------

# The five bytes the code page leaves unassigned stand for the code unit of the same value.
UNASSIGNED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)

# Best-fit entries of Windows for code page 1252 that the vectors use: characters the code page
# cannot hold but maps to a similar one. Every other unrepresentable character becomes '?'.
BEST_FIT = {"\u0141": "L", "\u0142": "l", "\u017a": "z", "\u221e": "8", "\u0107": "c"}


def ansi_to_char(b):
    """The UTF-16 code unit Windows-1252 gives a byte."""
    if b in UNASSIGNED:
        return chr(b)
    return bytes([b]).decode("cp1252")


def char_to_ansi(c):
    if len(c.encode("utf-16-le")) != 2:
        raise ValueError("one code unit at a time")
    if ord(c) in UNASSIGNED:
        return ord(c)
    try:
        return c.encode("cp1252")[0]
    except UnicodeEncodeError:
        return ord(BEST_FIT.get(c, "?"))


def str_to_ansi(text):
    """One byte per UTF-16 code unit."""
    data = text.encode("utf-16-le")
    code_units = [chr(data[i] | data[i + 1] << 8) for i in range(0, len(data), 2)]
    return bytes(char_to_ansi(c) for c in code_units)


def digest_input(message):
    """The bytes the digest sees for message bytes: the low byte of each byte's character."""
    return bytes(ord(ansi_to_char(b)) & 0xFF for b in message)


# ---- SHA-256 ------------------------------------------------------------------------------

K = [
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
]
H0 = [0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19]
M32 = 0xFFFFFFFF


def rotr(x, n):
    return (x >> n | x << (32 - n)) & M32


def compress(h, block):
    w = list(block)
    for j in range(16, 64):
        s0 = rotr(w[j - 15], 7) ^ rotr(w[j - 15], 18) ^ w[j - 15] >> 3
        s1 = rotr(w[j - 2], 17) ^ rotr(w[j - 2], 19) ^ w[j - 2] >> 10
        w.append((w[j - 16] + s0 + w[j - 7] + s1) & M32)
    a, b, c, d, e, f, g, hh = h
    for j in range(64):
        t1 = (hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (e & f ^ ~e & g) + K[j] + w[j]) & M32
        t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + (a & b ^ a & c ^ b & c)) & M32
        a, b, c, d, e, f, g, hh = (t1 + t2) & M32, a, b, c, (d + t1) & M32, e, f, g
    return [(x + y) & M32 for x, y in zip(h, (a, b, c, d, e, f, g, hh))]


def message_words(message):
    """The message as big-endian words, padded: one 16-word block for up to 63 bytes, else the
    standard's number of blocks; the marker after the message; the bit length in the last two
    words, replacing what stood there."""
    n = len(message)
    count = 16 if n <= 63 else 16 * ((n + 8) // 64 + 1)
    words = [0] * count
    for p, b in enumerate(message):
        words[p // 4] |= b << (3 - p % 4) * 8
    words[n // 4] |= 0x80 << (3 - n % 4) * 8
    words[count - 1] = (n << 3) & M32
    words[count - 2] = n >> 29
    return words


def model_sha256(message):
    """The format's digest of message bytes, as eight unsigned words."""
    words = message_words(message)
    h = list(H0)
    for b in range(0, len(words), 16):
        h = compress(h, words[b:b + 16])
    return h


def standard_sha256(message):
    return list(struct.unpack(">8I", hashlib.sha256(message).digest()))


def check_sha256_model():
    """The compression function and the padding give hashlib's digest wherever the format's
    digest is the standard one."""
    for n in list(range(0, 56)) + list(range(64, 300)):
        message = bytes((i * 73 + n) & 0xFF for i in range(n))
        if model_sha256(message) != standard_sha256(message):
            raise SystemExit(f"model: own SHA-256 differs from hashlib for {n} bytes")


def sha256_words(message):
    """Standard lengths from hashlib; 56 to 63 bytes by the one-block rule."""
    if 56 <= len(message) <= 63:
        return model_sha256(message)
    return standard_sha256(message)


# ---- generators ---------------------------------------------------------------------------

MODULUS = 2147483647


def step(s):
    """One step from state s: Schrage's decomposition, the quotient rounded half to even."""
    q = round(s / 44488)  # double division; Python rounds halves to even
    r = s % 44488
    t = r * 48271 - q * 3399
    return t + MODULUS if t < 0 else t


def truncated_remainder(a, b):
    """The remainder whose sign follows the dividend."""
    r = abs(a) % b
    return -r if a < 0 else r


class Overflow(Exception):
    pass


class Generator:
    def __init__(self):
        self.state = None  # a clock seed until seeded; the vectors never draw from one
        self.last_seed = None

    def seed(self, value):
        if value == -1:
            if self.last_seed is None:
                raise ValueError("a clock seed is not reproducible")
            self.state = self.last_seed
        elif value == 0:
            raise ValueError("a clock seed is not reproducible")
        elif value == -(1 << 31):
            raise Overflow()
        else:
            self.state = self.last_seed = abs(value)

    def random(self, lo, hi):
        if self.state is None or self.state == 0:
            raise ValueError("a clock seed is not reproducible")
        d = hi - lo
        if not -(1 << 31) <= d < (1 << 31) or d == -(1 << 31):
            raise Overflow()
        if abs(d) > 2147483645:
            return 0
        self.state = s = step(self.state)
        if lo < hi:
            v = lo + truncated_remainder(s - 1, hi - lo + 1)
        else:
            v = hi + truncated_remainder(s - 1, lo - hi + 1)
        if not -(1 << 31) <= v < (1 << 31):
            raise Overflow()
        return v

    def random_real(self):
        v = self.random(0, 2147483645)
        return struct.unpack("<I", struct.pack("<f", v * 2.0**-31))[0]


class Bank:
    def __init__(self, count=8):
        self.generators = [Generator() for _ in range(count)]
        self.seed_turn = 0
        self.draw_turn = 0

    def seed(self, value):
        self.generators[self.seed_turn].seed(value)
        self.seed_turn = (self.seed_turn + 1) % len(self.generators)

    def random(self, lo, hi):
        v = self.generators[self.draw_turn].random(lo, hi)
        self.draw_turn = (self.draw_turn + 1) % len(self.generators)
        return v


# ---- key schedule and container -----------------------------------------------------------

UNUSABLE = {0, -1, 2147483647, -2147483647, -(1 << 31)}


def verifier(pass_bytes):
    """The 32 header bytes: the digest words of the passphrase, each little-endian."""
    return struct.pack("<8I", *sha256_words(digest_input(pass_bytes)))


def salted_message(pass_bytes, stamp):
    t = struct.pack("<i", stamp)
    return digest_input(t[0:2] + pass_bytes + b"\0" + t[2:4])


def seed_words(pass_bytes, stamp):
    return [signed(w) for w in sha256_words(salted_message(pass_bytes, stamp))]


def keystream(seeds, n):
    bank = Bank(8)
    for w in seeds:
        bank.seed(w)
    return bytes(bank.random(0, 255) for _ in range(n))


def encode(pass_bytes, stamp, plain):
    """The container, and the stamp its header holds. Where the session's second gives a seed
    word that a generator cannot take reproducibly, the encoder takes the next second."""
    while any(w in UNUSABLE for w in seed_words(pass_bytes, stamp)):
        stamp = signed(stamp + 1)
    seeds = seed_words(pass_bytes, stamp)
    body = bytes(p ^ k for p, k in zip(plain, keystream(seeds, len(plain))))
    return verifier(pass_bytes) + struct.pack("<i", stamp) + body, stamp


def decode(pass_bytes, container):
    """(outcome, plain bytes or None)."""
    if len(container) < 36:
        return "no-container", None
    if container[:32] != verifier(pass_bytes):
        return "wrong-passphrase", None
    seeds = seed_words(pass_bytes, struct.unpack("<i", container[32:36])[0])
    if any(w in UNUSABLE for w in seeds):
        return "undecodable", None
    body = container[36:]
    return "accepted", bytes(c ^ k for c, k in zip(body, keystream(seeds, len(body))))


# ---- the checks ---------------------------------------------------------------------------


class Mismatch(Exception):
    pass


def expect(record, what, got, want):
    if got != want:
        raise Mismatch(f"{record['name']} (line {record['_line']}): {what}: model gives {got!r}, "
                       f"the vector says {want!r}")


def passphrase(record):
    """The passphrase text and its ANSI bytes, both as the vector gives them and as the model
    makes them."""
    text = record["passphrase"]
    if "passphrase-utf16" in record:
        wide = units(record["passphrase-utf16"])
        expect(record, "the UTF-8 form of the passphrase", wide, text)
        text = wide
    ansi = bytes.fromhex(record["passphrase-ansi"])
    expect(record, "passphrase-ansi", str_to_ansi(text).hex(), ansi.hex())
    return ansi


def check_fixture(record, folder):
    if "fixture" in record:
        with open(os.path.join(folder, record["fixture"]), "rb") as f:
            expect(record, "the fixture file", f.read().hex(), record["container"])


def check_sha256(record, folder):
    message = bytes.fromhex(record["message"])
    if "text-utf16" in record:
        text = units(record["text-utf16"]).encode("utf-16-le")
        low = bytes(text[i] for i in range(0, len(text), 2))
        expect(record, "message (the low bytes of text-utf16)", low.hex(), message.hex())
    words = sha256_words(message)
    expect(record, "words", " ".join(f"{w:08x}" for w in words), record["words"])
    standard = "yes" if words == standard_sha256(message) else "no"
    expect(record, "standard", standard, record["standard"])
    expect(record, "standard by length", "no" if 56 <= len(message) <= 63 else "yes", standard)


def check_step(record, folder):
    expect(record, "to", step(int(record["from"])), int(record["to"]))


def check_generator(record, folder):
    g = Generator()
    g.seed(int(record["seed"]))
    states = ints(record["states"])
    if "real-bits" in record:
        key, want = "real-bits", record["real-bits"].split()
        draw = lambda: f"{g.random_real():08x}"
    else:
        lo, hi = ints(record["range"])
        key, want = "values", record["values"].split()
        draw = lambda: str(g.random(lo, hi))
    got, got_states = [], []
    for _ in states:
        got.append(draw())
        got_states.append(g.state)
    expect(record, key, got, want)
    expect(record, "states", got_states, states)


def check_bank(record, folder):
    bank = Bank(8)
    for s in ints(record["seeds"]):
        bank.seed(s)
    lo, hi = ints(record["range"])
    values = ints(record["values"])
    expect(record, "values", [bank.random(lo, hi) for _ in values], values)
    expect(record, "states", [g.state for g in bank.generators], ints(record["states"]))


def check_container(record, folder):
    ansi = passphrase(record)
    stamp = int(record["stamp"])
    plain = bytes.fromhex(record["plain"])
    container, written = encode(ansi, stamp, plain)
    expect(record, "written-stamp", written, int(record.get("written-stamp", stamp)))
    expect(record, "salted", salted_message(ansi, written).hex(), record["salted"])
    expect(record, "seeds", seed_words(ansi, written), ints(record["seeds"]))
    expect(record, "container", container.hex(), record["container"])
    expect(record, "decoding it", decode(ansi, container), ("accepted", plain))
    check_fixture(record, folder)


def check_decode(record, folder):
    ansi = passphrase(record)
    outcome, plain = decode(ansi, bytes.fromhex(record["container"]))
    expect(record, "outcome", outcome, record["outcome"])
    expect(record, "plain", plain.hex() if plain is not None else None, record.get("plain"))
    check_fixture(record, folder)


CHECKS = {
    "sha256.txt": check_sha256,
    "step.txt": check_step,
    "generator.txt": check_generator,
    "bank.txt": check_bank,
    "containers.txt": check_container,
    "decode.txt": check_decode,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    check_sha256_model()
    failed = 0
    for name, check in CHECKS.items():
        records = read_records(os.path.join(folder, name))
        if not records:
            print(f"{name}: no vectors")
            failed += 1
        for record in records:
            try:
                check(record, folder)
            except Mismatch as e:
                print(f"{name}: {e}")
                failed += 1
            except (ValueError, KeyError, Overflow) as e:
                print(f"{name}: {record['name']} (line {record['_line']}): {type(e).__name__} {e}")
                failed += 1
        print(f"{name}: {len(records)} vectors")
    if failed:
        print(f"{failed} vectors disagree with the model")
        return 1
    print("every vector agrees with the model")
    return 0


if __name__ == "__main__":
    sys.exit(main())
