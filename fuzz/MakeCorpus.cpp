// Writes the seed corpus of the fuzz targets into the folder given (fuzz/corpus): real
// containers made by CCrypto at a fixed second, the edge lengths around the header, and texts
// in UTF-8, Windows-1252 and UTF-16.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "codepage/AnsiCodePage.h"
#include "fuzz/CipherCase.h"

using namespace tavrelin;
using namespace tavrelin::fuzz;

namespace {

// A constant instead of the clock, so that the time stamp in the containers does not change from
// run to run.
constexpr int32_t kStamp = 1700000000;

// Includes characters such as € and Œ, which Windows-1252 keeps in 0x80 to 0x9F, where it differs
// from Latin-1.
const char kGerman[] =
    "Grüße aus Köln: 5 € für „Äpfel“ – naïve Maße, Œuvre, ½ Preis.\r\nZweite Zeile\tmit Tab.\n";

std::string ToString(std::span<const uint8_t> Bytes) { return {Bytes.begin(), Bytes.end()}; }

std::vector<uint8_t> Container(std::u16string_view Passphrase, std::string_view Plain) {
  return testing::Vec(
      testing::EncodeWith(Passphrase, testing::Bytes({Plain.begin(), Plain.end()}), kStamp));
}

// Passphrase may have at most 31 code units, because Prefix ORs its length into the five bits
// below the flags. LowerBound reaches the seed only if Flags has kLowerBound.
CipherCase Case(std::u16string Passphrase, uint8_t Flags = 0, int32_t LowerBound = 0) {
  CipherCase c;
  c.Passphrase = std::move(Passphrase);
  c.Flags = Flags;
  c.LowerBound = LowerBound;
  return c;
}

// Binary mode keeps line ends as they are on Windows, where text mode would write \n as \r\n and
// so change containers and lengths. A file of the same name is replaced.
void Write(const std::filesystem::path& Dir, const std::string& Name, const std::string& Bytes) {
  std::filesystem::create_directories(Dir);
  std::ofstream(Dir / Name, std::ios::binary) << Bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_corpus CORPUS_DIR\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::u16string secret = u"Geheimnis";
  // The text passes through UTF-16 on its way to Windows-1252, so € shrinks from three bytes to
  // one.
  const std::string ansi = ToString(StrToAnsi(Utf8ToStr(kGerman)).Bytes());
  const std::vector<uint8_t> real = Container(secret, "Hallo Welt, dies ist ein Test.\n");
  const std::string realBytes = ToString(real);

  // Cipher cases, each with the chunk plan the streaming target reads after the fields.
  struct Seed {
    std::string name;
    CipherCase c;
    std::string container;
    std::string chunks;
  };
  // Chunk plans are given with their length because they contain zero bytes, at which a string
  // built from the bare literal would end. The no-key container is made with the empty passphrase,
  // since that is what such a session decodes with. The 36 zero bytes of forged-header only hold
  // the place of the header that Prepare writes when the target runs.
  const std::vector<Seed> seeds = {
      {"real-container", Case(secret), realBytes, std::string("\x00\x07", 2)},
      {"lower-bound-5", Case(secret, CipherCase::kLowerBound, 5), realBytes,
       std::string("\x02\x01\x08\xC8", 4)},
      {"wrong-passphrase", Case(u"Falsch"), realBytes, std::string("\x00\x10", 2)},
      {"35-bytes", Case(secret), realBytes.substr(0, 35), std::string("\x00\x01", 2)},
      {"header-only-36", Case(secret), ToString(Container(secret, "")), std::string("\x00\x00", 2)},
      {"header-only-lowest-bound", Case(secret, CipherCase::kLowerBound, INT32_MIN),
       ToString(Container(secret, "")), std::string("\x00\x00", 2)},
      {"no-key", Case(u"", CipherCase::kNoKey), ToString(Container(u"", ansi)),
       std::string("\x02\x09\x00\x40", 4)},
      {"umlaut-passphrase", Case(u"Pässwörd€ĀŁ"), ToString(Container(u"Pässwörd€ĀŁ", kGerman)),
       std::string("\x00\xFF", 2)},
      {"forged-header", Case(u"forge", CipherCase::kForge), std::string(36, '\0') + ansi,
       std::string("\x03\x01\x02\x03\x05", 5)},
  };
  // Both targets get the same cases, but only the streaming one has the chunk plan between the
  // fields and the container.
  for (const Seed& s : seeds) {
    Write(root / "DecodeBytesFuzz", s.name, s.c.Prefix() + s.container);
    Write(root / "StreamingDecodeFuzz", s.name, s.c.Prefix() + s.chunks + s.container);
  }

  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  std::string every(256, '\0');
  for (int b = 0; b < 256; ++b) every[static_cast<std::size_t>(b)] = static_cast<char>(b);
  // The invalid seed has overlong forms, an encoded surrogate, a value above 0x10FFFF, a lead byte
  // of 0xF8, and sequences cut short by a blank and by the end of input.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"utf8-german", kGerman},
      {"windows-1252-german", ansi},
      {"utf16-german", Utf16Bytes(Utf8ToStr(kGerman))},
      {"utf8-astral", "Notenschl\xC3\xBCssel \xF0\x9D\x84\x9E und \xF0\x9F\x98\x80"},
      {"utf8-invalid",
       "\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF8\x88\x80\x80\x80 \xC3 \xE2\x82"},
      {"all-bytes", every},
  };
  for (const auto& [name, bytes] : texts) Write(root / "CodePageFuzz", name, bytes);

  const std::vector<std::pair<std::string, std::u16string>> lines = {
      {"blanks-and-tab", u"  a \t b"}, {"open-quote", u"\"a b "},
      {"empty-quotes", u"\"\""},       {"quotes-between", u"a \"\" b"},
      {"quoted-blank", u"\" \""},      {"backslash", u"a\\\"b c\""},
      {"trailing-blanks", u"b a b  "}, {"paths", u"/tmp/x.cypher \"/home/ä ö/y z\"\tw"},
  };
  // No fields come first here: the target reads its whole input as UTF-16 text.
  for (const auto& [name, line] : lines)
    Write(root / "SplitCommandLineFuzz", name, Utf16Bytes(line));
  return 0;
}
