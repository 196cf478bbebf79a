// Writes the test vectors of tests/vectors with the project's own core:
//   make_vectors DIR           writes the vector files into DIR
//   make_vectors --check DIR   exits 1 unless the files in DIR are exactly what it would write
// The cases are listed here; every expected value comes from the core (CSHA, CRandom, CRndAccu,
// CCrypto), the standard flag of the digest vectors from OpenSSL. tests/vectors/model.py checks
// the result against a model of the format of its own.

#include <bit>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "codepage/AnsiCodePage.h"
#include "random/Keystream.h"
#include "tests/common/CipherTestSupport.h"
#include "tests/common/StandardDigest.h"
#include "tests/common/Utf8Text.h"
#include "tests/vectors/VectorFile.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

using Record = VectorFile::Record;
using Files = std::map<std::string, std::string>;

constexpr int32_t kStamp = 1766400000;
constexpr int32_t kUnusableStamp = 1987398577;  // with "pw": seed word 7 is 2147483647
constexpr int32_t kGreetingStamp = 0x6B29D281;  // the second tests/cli/data's fixture was made in

const char kFormat[] = "The format is described in README.md beside this file.";
const char kMadeBy[] =
    "Written by make_vectors (tests/vectors/MakeVectors.cpp, script/gen-vectors) from the\n"
    "project's own core and checked by tests/vectors/model.py; do not edit by hand.";

std::u16string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<uint8_t> Ascii(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint32_t> Unsigned(const DigestWords& words) { return {words.begin(), words.end()}; }

Record Named(std::string name, std::string note = {}) {
  Record r;
  r.Add("name", std::move(name));
  if (!note.empty()) r.Add("note", std::move(note));
  return r;
}

// passphrase (UTF-8); passphrase-utf16 where UTF-8 does not say it plainly; passphrase-ansi.
void AddPassphrase(Record& r, std::u16string_view pass) {
  r.Add("passphrase", ToUtf8(pass));
  const bool plain =
      std::all_of(pass.begin(), pass.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; }) &&
      (pass.empty() || (pass.front() != u' ' && pass.back() != u' '));
  if (!plain) r.Add("passphrase-utf16", VectorFile::UnitsOf(pass));
  r.Add("passphrase-ansi", VectorFile::HexOf(StrToAnsi(pass).Bytes()));
}

// ---- digest -------------------------------------------------------------------------------

Record DigestVector(std::string name, std::u16string_view text, std::string note = {}) {
  Record r = Named(std::move(name), std::move(note));
  std::vector<uint8_t> message;
  for (char16_t c : text) message.push_back(static_cast<uint8_t>(c & 0xFF));
  if (Text(message) != text) r.Add("text-utf16", VectorFile::UnitsOf(text));
  r.Add("message", VectorFile::HexOf(message));
  const DigestWords words = CSHA().SHA256(text);
  r.Add("words", VectorFile::WordsOf(Unsigned(words)));
  r.Add("standard", words == WordsOf(Sha256Bytes(message)) ? "yes" : "no");
  return r;
}

std::string DigestFile() {
  std::vector<Record> rs;
  for (std::size_t n = 0; n <= 130; ++n) {
    const std::vector<uint8_t> bytes = Pattern(n, static_cast<uint32_t>(n) + 1);
    const char* note = n >= 56 && n <= 63 ? "one block: the length overwrites words 14 and 15" : "";
    rs.push_back(DigestVector("length-" + std::to_string(n), Text(bytes), note));
  }
  rs.push_back(DigestVector("length-1000", Text(Pattern(1000, 1001))));
  rs.push_back(DigestVector("abc", u"abc", "H0 is 0xba7816bf, held as the word -1166534977"));
  rs.push_back(DigestVector("fifty-six-a", std::u16string(56, u'a')));
  std::u16string a(60, u'x'), b = a;
  for (std::size_t i = 56; i < 60; ++i) b[i] = u'y';
  rs.push_back(DigestVector("sixty-first-of-two", a, "bytes 56 on take no part"));
  rs.push_back(DigestVector("sixty-second-of-two", b, "the same words as sixty-first-of-two"));
  rs.push_back(DigestVector("high-bytes-dropped", u"Gr\u00FC\u00DFe \u20AC \u0100\u0141",
                            "each code unit gives its low 8 bits: U+20AC gives 0xac"));
  rs.push_back(DigestVector("zero-inside", std::u16string(u"a\0b", 3)));
  return VectorFile::Format(
      std::string("SHA-256 of a text, as the format computes it.\n") + kFormat + "\n" + kMadeBy,
      rs);
}

// ---- generators ---------------------------------------------------------------------------

std::string StepFile() {
  std::vector<Record> rs;
  struct Case {
    uint32_t from;
    const char* note;
  };
  for (const Case c :
       {Case{1, ""}, Case{48271, ""}, Case{182605794, "truncation gives 1291394886"}, Case{42, ""},
        Case{2027382, "truncation gives 1226992407"}, Case{2147483646, "the largest state"},
        Case{66732, "quotient 1.5 rounds to 2; truncation gives 1073736725"},
        Case{111220, "quotient 2.5 rounds to 2; rounding halves up gives 1073729927"},
        Case{22244, "quotient 0.5 rounds to 0"}, Case{22243, ""}, Case{22245, ""}, Case{44487, ""},
        Case{44488, ""}, Case{2147483645, ""},
        Case{2147483647, "a seed of 2^31 - 1 steps into the zero state"}}) {
    Record r = Named("from-" + std::to_string(c.from), c.note);
    r.Add("from", std::to_string(c.from));
    r.Add("to", std::to_string(ParkMillerStep(c.from)));
    rs.push_back(std::move(r));
  }
  return VectorFile::Format(
      std::string("One step of the generator from a state.\n") + kFormat + "\n" + kMadeBy, rs);
}

Record Draws(std::string name, int32_t seed, int32_t iMin, int32_t iMax, int count,
             std::string note = {}) {
  Record r = Named(std::move(name), std::move(note));
  CRandom g;
  g.Seed(seed);
  std::vector<int32_t> values, states;
  for (int i = 0; i < count; ++i) {
    values.push_back(g.Random(iMin, iMax));
    states.push_back(g.GetSeed());
  }
  r.Add("seed", std::to_string(seed));
  r.Add("range", std::to_string(iMin) + " " + std::to_string(iMax));
  r.Add("values", VectorFile::IntsOf<int32_t>(values));
  r.Add("states", VectorFile::IntsOf<int32_t>(states));
  return r;
}

Record Reals(std::string name, int32_t seed, int count, std::string note = {}) {
  Record r = Named(std::move(name), std::move(note));
  CRandom g;
  g.Seed(seed);
  std::vector<uint32_t> bits;
  std::vector<int32_t> states;
  for (int i = 0; i < count; ++i) {
    bits.push_back(std::bit_cast<uint32_t>(g.RandomReal()));
    states.push_back(g.GetSeed());
  }
  r.Add("seed", std::to_string(seed));
  r.Add("real-bits", VectorFile::WordsOf(bits));
  r.Add("states", VectorFile::IntsOf<int32_t>(states));
  return r;
}

std::string GeneratorFile() {
  const int32_t big = 2147483645;
  const std::vector<Record> rs = {
      Draws("seed-1-states", 1, 0, big, 6, "the truncating method gives 1291394886 third"),
      Draws("seed-1-bytes", 1, 0, 255, 12),
      Draws("seed-42-states", 42, 0, big, 3),
      Draws("seed-2147483646", 2147483646, 0, big, 1),
      Draws("seed-5", 5, 0, 255, 8),
      Draws("seed-minus-5", -5, 0, 255, 8,
            "a negative seed gives the stream of its absolute value"),
      Draws("range-1-10", 123456789, 1, 10, 8),
      Draws("range-10-1", 123456789, 10, 1, 8, "the same values as range-1-10"),
      Draws("range-5-5", 123456789, 5, 5, 3, "5, and the state still steps"),
      Draws("range-signed", 123456789, -1000, 1000, 8),
      Draws("range-lowest", 123456789, INT32_MIN, INT32_MIN + 100, 4),
      Draws("range-too-wide", 123456789, 0, 2147483646, 2, "0 without a step"),
      Draws("zero-state-bytes", 2147483647, 0, 255, 1, "the step reaches 0: iMin - 1"),
      Draws("zero-state-reversed", -2147483647, 10, 1, 1, "iMax - 1"),
      Draws("zero-state-equal", 2147483647, 5, 5, 1, "iMin"),
      Draws("zero-state-wide", 2147483647, 0, big, 1, "-1"),
      Reals("real-seed-1", 1, 3, "48270 x 2^-31 first"),
      Reals("real-seed-2147483646", 2147483646, 1, "0.99997753"),
      Reals("real-seed-123456789", 123456789, 6),
  };
  return VectorFile::Format(
      std::string("Draws of one generator after a seed: Random for a range, or RandomReal.\n") +
          kFormat + "\n" + kMadeBy,
      rs);
}

Record BankDraws(std::string name, const std::vector<int32_t>& seeds, int count,
                 std::string note = {}) {
  Record r = Named(std::move(name), std::move(note));
  CRndAccu bank;
  bank.Count(8);
  for (int32_t s : seeds) bank.Seed(s);
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(bank.Random(0, 255));
  // Generator i was seeded last by seed write i + 8k and has given every eighth draw from i on.
  std::vector<int32_t> states;
  for (std::size_t i = 0; i < 8; ++i) {
    CRandom g;
    for (std::size_t k = i; k < seeds.size(); k += 8) g.Seed(seeds[k]);
    for (int d = static_cast<int>(i); d < count; d += 8) g.Random(0, 255);
    states.push_back(g.GetSeed());
  }
  r.Add("seeds", VectorFile::IntsOf<int32_t>(seeds));
  r.Add("range", "0 255");
  r.Add("values", VectorFile::IntsOf<int32_t>(values));
  r.Add("states", VectorFile::IntsOf<int32_t>(states));
  return r;
}

std::vector<int32_t> SeedWords(std::u16string_view pass, int32_t stamp) {
  const std::vector<uint8_t> salted = SaltedDigestInput(stamp, Vec(StrToAnsi(pass)));
  const DigestWords w = CSHA().SHA256(Text(salted));
  return {w.begin(), w.end()};
}

std::string BankFile() {
  const std::vector<Record> rs = {
      BankDraws("one-to-eight", {1, 2, 3, 4, 5, 6, 7, 8}, 16,
                "draws 0 and 8 are the first two of a generator seeded with 1"),
      BankDraws("ninth-seed", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 16,
                "the ninth seed goes to generator 0"),
      BankDraws("negative-seeds", {-2, -3, -4, -5, -6, -7, -8, -9}, 16,
                "the stream of seeds 2 to 9"),
      BankDraws("seed-words", SeedWords(u"correct horse", kStamp), 64,
                "the seed words of the container vector length-0"),
  };
  return VectorFile::Format(
      std::string("A bank of eight generators: seeds written in turn, then draws in turn.\n") +
          kFormat + "\n" + kMadeBy,
      rs);
}

// ---- containers ---------------------------------------------------------------------------

struct EncodeCase {
  std::string name;
  std::u16string pass;
  int32_t stamp;
  std::vector<uint8_t> plain;
  std::string note;
  std::string fixture;
};

Record ContainerVector(const EncodeCase& c) {
  Record r = Named(c.name, c.note);
  AddPassphrase(r, c.pass);
  r.Add("stamp", std::to_string(c.stamp));
  r.Add("plain", VectorFile::HexOf(c.plain));
  CCrypto crypto([&c] { return c.stamp; });
  crypto.CreateSession();
  crypto.Key(c.pass);
  const std::vector<uint8_t> container = Vec(crypto.EncodeBytes(Bytes(c.plain), true));
  const int32_t written = crypto.Header().TimeStamp;
  if (written != c.stamp) r.Add("written-stamp", std::to_string(written));
  const std::vector<uint8_t> salted = SaltedDigestInput(written, Vec(StrToAnsi(c.pass)));
  r.Add("salted", VectorFile::HexOf(salted));
  r.Add("seeds", VectorFile::IntsOf<int32_t>(SeedWords(c.pass, written)));
  r.Add("container", VectorFile::HexOf(container));
  if (!c.fixture.empty()) r.Add("fixture", c.fixture);
  return r;
}

const char kLongPassphrase[] =
    "Der Schluessel liegt unter der dritten Fliese links vom Fenster, seit 2019 schon!";

const std::string kGreeting =
    "Tavrelin fixture: Gr\xC3\xBC\xC3\x9F"
    "e from the dialog's code path.\n";

std::vector<EncodeCase> EncodeCases() {
  std::vector<EncodeCase> cases;
  for (std::size_t n : {0,  1,   2,   7,   8,   9,   15,  16,  17,  31,  32,   33,   63,  64,
                        65, 127, 128, 129, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025}) {
    cases.push_back({"length-" + std::to_string(n), u"correct horse", kStamp,
                     Pattern(n, static_cast<uint32_t>(n) + 1), n == 0 ? "the header alone" : "",
                     ""});
  }
  for (std::size_t n : {0, 1, 50, 51, 52, 55, 56, 57, 58, 59, 63, 64, 65}) {
    const std::string pass(kLongPassphrase, n);
    const std::size_t salted = n + 5;
    std::string note;
    if (salted >= 56 && salted <= 63) note = "the salted message takes the one-block rule";
    if (n >= 56 && n <= 63) {
      if (!note.empty())
        note += "; so does the verifier";
      else
        note = "the verifier takes the one-block rule";
    }
    cases.push_back({"passphrase-length-" + std::to_string(n),
                     {pass.begin(), pass.end()},
                     kStamp,
                     Pattern(40, 77),
                     note,
                     ""});
  }
  struct Stamp {
    const char* name;
    uint32_t stamp;
    const char* note;
  };
  for (const Stamp s :
       {Stamp{"stamp-0", 0, ""}, Stamp{"stamp-1", 1, ""}, Stamp{"stamp-minus-1", 0xFFFFFFFF, ""},
        Stamp{"stamp-minus-2", 0xFFFFFFFE, ""},
        Stamp{"stamp-lowest", 0x80000000, "T3 0x80 is hashed as 0xac"},
        Stamp{"stamp-highest", 0x7FFFFFFF, ""},
        Stamp{"stamp-t0-80", 0x12345680, "T0 0x80 is hashed as 0xac"},
        Stamp{"stamp-t0-ac", 0x123456AC, "the same body as stamp-t0-80"},
        Stamp{"stamp-t0-81", 0x12345681, "0x81 is hashed unchanged"},
        Stamp{"stamp-t1-80", 0x12348078, ""}, Stamp{"stamp-t2-80", 0x12805678, ""},
        Stamp{"stamp-t3-80", 0x80345678, "negative"},
        Stamp{"stamp-t3-9f", 0x9F345678, "0x9f (U+0178) is hashed as 0x78"},
        Stamp{"stamp-t3-78", 0x78345678, "the same body as stamp-t3-9f"},
        Stamp{"stamp-unassigned", 0x8F819D90, "the five unassigned bytes are hashed unchanged"},
        Stamp{"stamp-assigned", 0x9F8E8C80,
              "0x9f 0x8e 0x8c 0x80 are hashed as 0x78 0x7d 0x52 0xac"}}) {
    cases.push_back(
        {s.name, u"Zeitstempel", static_cast<int32_t>(s.stamp), Pattern(24, 5), s.note, ""});
  }
  cases.push_back({"cp1252-greeting", u"Gr\u00FC\u00DFe\u20AC", kStamp, Ascii("Hallo"),
                   "the euro sign is byte 0x80, hashed as 0xac", ""});
  cases.push_back({"cp1252-0x80-0x9f",
                   u"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152"
                   u"\u017D\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
                   u"\u0153\u017E\u0178",
                   kStamp, Pattern(32, 6), "the 27 characters of bytes 0x80 to 0x9f", ""});
  cases.push_back({"cp1252-unassigned", u"x\u0081\u008D\u008F\u0090\u009Dy", kStamp, Pattern(32, 7),
                   "U+0081, U+008D, U+008F, U+0090, U+009D are their own bytes", ""});
  cases.push_back(
      {"cp1252-latin1",
       u"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF \u00A0\u00A1\u00A7\u00B0\u00B5\u00FF", kStamp,
       Pattern(32, 8), "", ""});
  cases.push_back(
      {"outside-code-page", u"\u0141\u00F3d\u017A \u221E \u4E00", kStamp, Ascii("Best fit"),
       "U+0141, U+017A, U+221E take their best fit L, z, 8; U+4E00 has none and is ?", ""});
  cases.push_back({"leading-and-trailing-blanks", u"  pw  ", kStamp, Pattern(8, 9), "", ""});
  cases.push_back({"unusable-seed-word", u"pw", kUnusableStamp, Pattern(33, 10),
                   "seed word 7 would be 2147483647: the encoder takes the next second", ""});
  cases.push_back({"greeting-fixture", u"Gr\u00FC\u00DFe\u20AC", kGreetingStamp, Ascii(kGreeting),
                   "the fixture of the command-line tests", "../cli/data/greeting.txt.cypher"});
  return cases;
}

std::string ContainerFile() {
  std::vector<Record> rs;
  for (const EncodeCase& c : EncodeCases()) rs.push_back(ContainerVector(c));
  return VectorFile::Format(
      std::string("Containers: a passphrase and the session's time stamp encode plain bytes.\n"
                  "Each container decodes with its passphrase to the plain bytes again.\n") +
          kFormat + "\n" + kMadeBy,
      rs);
}

std::string OutcomeName(Verification v) {
  switch (v) {
    case Verification::Accepted:
      return "accepted";
    case Verification::WrongPassphrase:
      return "wrong-passphrase";
    case Verification::NoContainer:
      return "no-container";
    case Verification::Undecodable:
      return "undecodable";
  }
  return "?";
}

Record DecodeVector(std::string name, std::u16string_view pass,
                    const std::vector<uint8_t>& container, std::string note = {},
                    std::string fixture = {}) {
  Record r = Named(std::move(name), std::move(note));
  AddPassphrase(r, pass);
  r.Add("container", VectorFile::HexOf(container));
  const Decoded d = DecodeWith(pass, Bytes(container));
  r.Add("outcome", OutcomeName(d.outcome));
  if (d.outcome == Verification::Accepted) r.Add("plain", VectorFile::HexOf(d.bytes.Bytes()));
  if (!fixture.empty()) r.Add("fixture", fixture);
  return r;
}

std::string DecodeFile() {
  const std::vector<uint8_t> horse =
      Vec(EncodeWith(u"correct horse", Bytes(Pattern(16, 17)), kStamp));
  std::vector<uint8_t> forged(36);
  const ContainerHeader::Bytes pw = HeaderWith(u"pw", 1);
  std::copy(pw.begin(), pw.begin() + 32, forged.begin());
  for (std::size_t i = 0; i < 4; ++i)
    forged[32 + i] = static_cast<uint8_t>(static_cast<uint32_t>(kUnusableStamp) >> (8 * i));
  std::vector<uint8_t> forgedBody = forged;
  for (uint8_t b : Pattern(8, 11)) forgedBody.push_back(b);
  std::vector<uint8_t> changed = horse;
  changed[36 + 3] ^= 0x5A;
  const std::u16string sixty(kLongPassphrase, kLongPassphrase + 60);
  std::u16string sixtyOther = sixty;
  sixtyOther[58] = u'#';
  const std::vector<uint8_t> nearly = Vec(EncodeWith(sixty, Bytes(Pattern(24, 12)), kStamp));
  const std::vector<uint8_t> euro =
      Vec(EncodeWith(u"Gr\u00FC\u00DFe\u20AC", Bytes(Ascii("Hallo")), kStamp));
  const std::vector<uint8_t> bestFit =
      Vec(EncodeWith(u"\u0141\u00F3d\u017A \u221E \u4E00", Bytes(Ascii("Best fit")), kStamp));
  const std::string fixture = "../cli/data/greeting.txt.cypher";
  const std::vector<uint8_t> greeting =
      Vec(EncodeWith(u"Gr\u00FC\u00DFe\u20AC", Bytes(Ascii(kGreeting)), kGreetingStamp));

  const std::vector<Record> rs = {
      DecodeVector("wrong-passphrase", u"Correct horse", horse,
                   "length-16 of the container vectors with one letter changed"),
      DecodeVector("wrong-empty-passphrase", u"", horse),
      DecodeVector("empty-input", u"correct horse", {}, "shorter than the 36-byte header"),
      DecodeVector("one-byte", u"correct horse", {horse.begin(), horse.begin() + 1}),
      DecodeVector("thirty-five-bytes", u"correct horse", {horse.begin(), horse.begin() + 35},
                   "the first 35 bytes of a container"),
      DecodeVector("undecodable-seed-word", u"pw", forgedBody,
                   "the verifier of pw with the stamp 1987398577: seed word 7 is 2147483647"),
      DecodeVector("undecodable-header-only", u"pw", forged),
      DecodeVector("body-changed", u"correct horse", changed,
                   "nothing checks the body: plain byte 3 differs by 0x5a"),
      DecodeVector("substitute-characters", u"L\u00F3dz 8 ?", bestFit,
                   "outside-code-page opens with the substitutes of its characters"),
      DecodeVector("euro-as-not-sign", u"Gr\u00FC\u00DFe\u00AC", euro,
                   "cp1252-greeting opens with U+00AC for U+20AC: byte 0x80 is hashed as 0xac"),
      DecodeVector("verifier-ignores-byte-58", sixtyOther, nearly,
                   "a 60-byte passphrase: the verifier sees bytes 0 to 55 and the length, the "
                   "seeds see all, so a change at byte 58 is accepted and decodes to other bytes"),
      DecodeVector("greeting-fixture", u"Gr\u00FC\u00DFe\u20AC", greeting,
                   "the fixture of the command-line tests", fixture),
      DecodeVector("greeting-fixture-wrong", u"Gr\u00FC\u00DFe", greeting, "", fixture),
  };
  return VectorFile::Format(
      std::string("Decoding: a passphrase and the bytes of a file; the outcome, and for an\n"
                  "accepted container the decoded bytes.\n") +
          kFormat + "\n" + kMadeBy,
      rs);
}

Files AllFiles() {
  return {{"sha256.txt", DigestFile()},        {"step.txt", StepFile()},
          {"generator.txt", GeneratorFile()},  {"bank.txt", BankFile()},
          {"containers.txt", ContainerFile()}, {"decode.txt", DecodeFile()}};
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: make_vectors [--check] DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  int status = 0;
  for (const auto& [name, text] : AllFiles()) {
    if (check) {
      std::ifstream in(dir / name, std::ios::binary);
      const std::string have{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (have != text) {
        std::cerr << (dir / name).string() << ": not what make_vectors writes\n";
        status = 1;
      }
    } else {
      std::ofstream(dir / name, std::ios::binary) << text;
    }
  }
  return status;
}
