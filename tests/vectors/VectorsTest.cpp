/*
 * Checks the hash, the random generators, the keystream and the container codec against recorded
 * vectors. Each test loads one file, puts the record's place into the trace, recomputes the
 * results from the record's inputs and compares them with its expected fields. The container tests
 * go through both the whole-buffer and the streaming calls, and share ExpectDecoded for the way
 * back. Records are independent, but a generator or bank carries state from draw to draw, so the
 * order of draws within a record matters. A malformed field throws out of the test instead of
 * failing one comparison.
 */
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>

#include "codepage/AnsiCodePage.h"
#include "random/Keystream.h"
#include "tests/common/CipherTestSupport.h"
#include "tests/vectors/VectorFile.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;
using Record = VectorFile::Record;

// Uneven chunk plans for the streaming door: single bytes, and sizes across the eight generators
// and the 64-byte blocks of the fast keystream.
const std::vector<std::vector<std::size_t>> kChunkPlans = {{1}, {5, 64, 1, 130, 8, 3}};

// Without the check for emptiness, a file that holds no records would let the loop of its test
// pass without comparing anything.
std::vector<Record> Load(const std::string& name) {
  std::vector<Record> records = VectorFile::Read(std::string(TAVRELIN_VECTOR_DIR) + "/" + name);
  EXPECT_FALSE(records.empty()) << name;
  return records;
}

std::string Where(const Record& r) {
  return r.file + ":" + std::to_string(r.line) + " " + r.Name();
}

// A file that cannot be opened is recorded as a failure and read as empty, so the caller's
// comparison still runs.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The passphrase as the vector gives it; its UTF-8 and UTF-16 forms and its ANSI bytes agree.
std::u16string PassphraseOf(const Record& r) {
  std::u16string pass = Utf8ToStr(r.Text("passphrase"));
  if (r.Has("passphrase-utf16")) {
    EXPECT_EQ(r.Units("passphrase-utf16"), pass) << "the two forms of the passphrase";
    // From here on the code units count, even if the comparison above has failed.
    pass = r.Units("passphrase-utf16");
  }
  EXPECT_EQ(Vec(StrToAnsi(pass)), r.Hex("passphrase-ansi"));
  return pass;
}

// Indexed by the numeric value of Verification, here and in PrintTo, so the order must follow the
// enumerators.
constexpr const char* kOutcomes[] = {"accepted", "wrong-passphrase", "no-container", "undecodable"};

Verification OutcomeOf(const Record& r) {
  const std::string& name = r.Text("outcome");
  for (Verification v : {Verification::Accepted, Verification::WrongPassphrase,
                         Verification::NoContainer, Verification::Undecodable}) {
    if (name == kOutcomes[static_cast<int>(v)]) return v;
  }
  r.Fail("outcome " + name + " is none of the four");
}

// The fixture field is optional. It names a file in the vector directory whose bytes must equal
// the container field; without it nothing is checked.
void ExpectFixture(const Record& r) {
  if (r.Has("fixture")) {
    EXPECT_EQ(ReadFile(std::string(TAVRELIN_VECTOR_DIR) + "/" + r.Text("fixture")),
              r.Hex("container"))
        << "the fixture file";
  }
}

// Decoding Container with Passphrase, through both doors, gives Outcome and (if accepted) Plain.
void ExpectDecoded(std::u16string_view passphrase, const std::vector<uint8_t>& container,
                   Verification outcome, const std::vector<uint8_t>& plain) {
  const Decoded d = DecodeWith(passphrase, Bytes(container));
  EXPECT_EQ(d.outcome, outcome);
  // The bounds and bytes below are read only from an allocated array. ASSERT leaves just this
  // function, so the calling test goes on.
  ASSERT_TRUE(d.bytes.Allocated());
  EXPECT_EQ(d.bytes.LBound(), 0);
  // Any outcome but Accepted is expected to give a single zero byte, not an empty array, and plain
  // is then ignored.
  EXPECT_EQ(Vec(d.bytes), outcome == Verification::Accepted ? plain : std::vector<uint8_t>{0});
  for (const auto& plan : kChunkPlans) {
    const Streamed s = StreamDecodeWith(passphrase, container, plan);
    EXPECT_EQ(s.outcome, outcome) << "streaming, chunks of " << plan[0];
    if (outcome == Verification::Accepted) {
      EXPECT_EQ(s.bytes, plain) << "streaming";
    }
  }
}

TEST(Vectors, Sha256) {
  const CSHA sha;
  for (const Record& r : Load("sha256.txt")) {
    SCOPED_TRACE(Where(r));
    const std::vector<uint8_t> message = r.Hex("message");
    // Without text-utf16 each message byte becomes one code unit of the same value, for example e9
    // becomes 00e9.
    const std::u16string text = r.Has("text-utf16")
                                    ? r.Units("text-utf16")
                                    : std::u16string(message.begin(), message.end());
    const DigestWords words = sha.SHA256(text);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.end()), r.Words("words"));
  }
}

TEST(Vectors, GeneratorSteps) {
  for (const Record& r : Load("step.txt")) {
    SCOPED_TRACE(Where(r));
    const auto from = static_cast<uint32_t>(r.Int("from"));
    const auto to = static_cast<uint32_t>(r.Int("to"));
    EXPECT_EQ(ParkMillerStep(from), to);
    CRandom g;
    g.Seed(static_cast<int32_t>(from));
    // The drawn value is dropped; the call is there to advance the state by one step, which
    // GetSeed then shows.
    g.Random(0, 2147483645);
    EXPECT_EQ(static_cast<uint32_t>(g.GetSeed()), to);
  }
}

// A record is one of two kinds: with real-bits it checks RandomReal, otherwise Random over its
// range. In both, the number of states sets the number of draws, and the state is noted after
// each.
TEST(Vectors, GeneratorDraws) {
  for (const Record& r : Load("generator.txt")) {
    SCOPED_TRACE(Where(r));
    CRandom g;
    g.Seed(static_cast<int32_t>(r.Int("seed")));
    const std::vector<int64_t> states = r.Ints("states");
    std::vector<int64_t> gotStates;
    if (r.Has("real-bits")) {
      std::vector<uint32_t> bits;
      for (std::size_t i = 0; i < states.size(); ++i) {
        // Comparing the bit patterns demands the exact float, with no tolerance for rounding.
        bits.push_back(std::bit_cast<uint32_t>(g.RandomReal()));
        gotStates.push_back(g.GetSeed());
      }
      EXPECT_EQ(bits, r.Words("real-bits"));
    } else {
      const std::vector<int64_t> range = r.Ints("range");
      // Guards range[0] and range[1] below. In a test body ASSERT ends the whole test, so the
      // records after this one are not run.
      ASSERT_EQ(range.size(), 2u);
      std::vector<int64_t> values;
      for (std::size_t i = 0; i < states.size(); ++i) {
        values.push_back(g.Random(static_cast<int32_t>(range[0]), static_cast<int32_t>(range[1])));
        gotStates.push_back(g.GetSeed());
      }
      EXPECT_EQ(values, r.Ints("values"));
    }
    EXPECT_EQ(gotStates, states);
  }
}

TEST(Vectors, BankDraws) {
  for (const Record& r : Load("bank.txt")) {
    SCOPED_TRACE(Where(r));
    const std::vector<int64_t> range = r.Ints("range"), values = r.Ints("values");
    // The draws below have 0 and 255 written in, so the record must agree. It also means that the
    // expected values fit the bytes they are converted to further down.
    ASSERT_EQ(range, (std::vector<int64_t>{0, 255}));
    // Draws advance a bank, so every comparison from the start needs a fresh one, set up alike:
    // first the count, then the seeds in file order.
    auto seeded = [&](CRndAccu& bank) {
      bank.Count(8);
      for (int64_t s : r.Ints("seeds")) bank.Seed(static_cast<int32_t>(s));
    };
    CRndAccu bank;
    seeded(bank);
    std::vector<int64_t> got;
    for (std::size_t i = 0; i < values.size(); ++i) got.push_back(bank.Random(0, 255));
    EXPECT_EQ(got, values);
    // A range-wide draw shows each generator's state: it is the next state less one.
    const std::vector<int64_t> states = r.Ints("states");
    ASSERT_EQ(states.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
      // The generators take turns, so after n draws the next is number n % 8. With 10 values, k =
      // 0 looks at states[2] and k = 7 at states[1].
      const auto state = static_cast<uint32_t>(states[(values.size() + k) % 8]);
      EXPECT_EQ(bank.Random(0, 2147483645), static_cast<int32_t>(ParkMillerStep(state) - 1)) << k;
    }
    // The keystream form gives the same bytes, however it is cut.
    const std::vector<uint8_t> bytes(values.begin(), values.end());
    for (const auto& plan : kChunkPlans) {
      CRndAccu xored;
      seeded(xored);
      // XOR with zeros leaves the keystream itself, which can then be compared with the values
      // drawn one at a time.
      const std::vector<uint8_t> zeros(values.size());
      // The lambda holds the bank by reference, so each chunk continues where the one before
      // stopped.
      EXPECT_EQ(InChunks(zeros, plan, [&xored](std::span<uint8_t> c) { xored.XorKeyStream(c); }),
                bytes)
          << "XorKeyStream, chunks of " << plan[0];
    }
  }
}

TEST(Vectors, Containers) {
  const CSHA sha;
  for (const Record& r : Load("containers.txt")) {
    SCOPED_TRACE(Where(r));
    const std::u16string pass = PassphraseOf(r);
    const auto stamp = static_cast<int32_t>(r.Int("stamp"));
    const std::vector<uint8_t> plain = r.Hex("plain"), container = r.Hex("container");
    // The container is the plain bytes plus 36 in front. This must hold before the header is taken
    // and container[36 + k] is indexed below.
    ASSERT_EQ(container.size(), plain.size() + 36);

    EXPECT_EQ(Vec(EncodeWith(pass, Bytes(plain), stamp)), container);
    for (const auto& plan : kChunkPlans)
      EXPECT_EQ(StreamEncodeWith(pass, plain, stamp, plan), container) << "streaming";

    // The key schedule's parts: the stamp the header holds, the salted message, the seeds and
    // the keystream they give.
    const int32_t written =
        ContainerHeader::FromBytes(std::span(container).first<HeaderLen>()).TimeStamp;
    // The header may hold another stamp than the one passed in; the record then gives it as
    // written-stamp. The salted input below is built from the written one.
    EXPECT_EQ(written, r.Has("written-stamp") ? r.Int("written-stamp") : stamp);
    const std::vector<uint8_t> salted = r.Hex("salted");
    EXPECT_EQ(SaltedDigestInput(written, r.Hex("passphrase-ansi")), salted);
    // Each salted byte is widened to one code unit, since SHA256 takes UTF-16 text.
    const DigestWords seeds = sha.SHA256(std::u16string(salted.begin(), salted.end()));
    EXPECT_EQ(std::vector<int64_t>(seeds.begin(), seeds.end()), r.Ints("seeds"));
    const std::vector<uint8_t> keystream = KeystreamOf(seeds, plain.size());
    // The keystream starts with the first plain byte, not with the header: plain 41 and keystream
    // 0f give 4e at container[36]. ASSERT stops at the first wrong byte instead of reporting each
    // one after it.
    for (std::size_t k = 0; k < plain.size(); ++k)
      ASSERT_EQ(container[36 + k], plain[k] ^ keystream[k]) << k;

    ExpectDecoded(pass, container, Verification::Accepted, plain);
    ExpectFixture(r);
  }
}

TEST(Vectors, Decoding) {
  for (const Record& r : Load("decode.txt")) {
    SCOPED_TRACE(Where(r));
    const Verification outcome = OutcomeOf(r);
    // Keeps the vector file consistent: plain must be there for an accepted record and absent for
    // any other.
    EXPECT_EQ(r.Has("plain"), outcome == Verification::Accepted);
    // The empty vector only fills the parameter, because ExpectDecoded compares plain for accepted
    // containers alone.
    ExpectDecoded(PassphraseOf(r), r.Hex("container"), outcome,
                  r.Has("plain") ? r.Hex("plain") : std::vector<uint8_t>{});
    ExpectFixture(r);
  }
}

}  // namespace

// Outcomes by their names in the vector files.
void PrintTo(Verification v, std::ostream* os) { *os << kOutcomes[static_cast<int>(v)]; }

}  // namespace tavrelin
