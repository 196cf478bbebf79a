// The engine's stream door (the browser page's) against the format's vectors, cut into chunks of
// many sizes, and its stamp rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/include/StreamCoder.h"
#include "common/Utf8.h"
#include "tests/vectors/VectorFile.h"

namespace tavrelin::engine {
namespace {

using testing::VectorFile;

std::vector<VectorFile::Record> Load(const char* name) {
  return VectorFile::Read(std::string(TAVRELIN_VECTOR_DIR) + "/" + name);
}

std::u16string PassphraseOf(const VectorFile::Record& r) {
  return r.Has("passphrase-utf16") ? r.Units("passphrase-utf16") : Utf8ToStr(r.Text("passphrase"));
}

// Transforms `bytes` in pieces of the plan's sizes, in turn.
void TransformInPieces(StreamCoder& coder, std::vector<uint8_t>& bytes,
                       const std::vector<std::size_t>& plan) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t n = std::min(plan[i % plan.size()], bytes.size() - at);
    coder.Transform(std::span(bytes).subspan(at, n));
    at += n;
  }
}

const std::vector<std::vector<std::size_t>> kPlans = {{1u << 20}, {1}, {7, 1, 64, 3}, {63, 65, 8}};

TEST(StreamCoder, EncryptsAndDecryptsTheVectorContainers) {
  for (const VectorFile::Record& r : Load("containers.txt")) {
    SCOPED_TRACE(r.Name());
    const std::u16string pass = PassphraseOf(r);
    const std::vector<uint8_t> plain = r.Hex("plain"), container = r.Hex("container");
    for (const auto& plan : kPlans) {
      StreamCoder coder;
      const StreamCoder::Header header =
          coder.BeginEncrypt(pass, static_cast<int32_t>(r.Int("stamp")));
      EXPECT_EQ(coder.Stamp(), r.Int(r.Has("written-stamp") ? "written-stamp" : "stamp"));
      std::vector<uint8_t> out(header.begin(), header.end());
      std::vector<uint8_t> body = plain;
      TransformInPieces(coder, body, plan);
      out.insert(out.end(), body.begin(), body.end());
      EXPECT_EQ(out, container);

      StreamCoder back;
      ASSERT_EQ(back.BeginDecrypt(pass, std::span(container).first(36)), StreamStart::Accepted);
      std::vector<uint8_t> decoded(container.begin() + 36, container.end());
      TransformInPieces(back, decoded, plan);
      EXPECT_EQ(decoded, plain);
    }
  }
}

TEST(StreamCoder, JudgesHeadersAsTheVectorsSay) {
  const std::pair<const char*, StreamStart> kOutcomes[] = {
      {"accepted", StreamStart::Accepted},
      {"wrong-passphrase", StreamStart::WrongPassphrase},
      {"no-container", StreamStart::NoContainer},
      {"undecodable", StreamStart::Undecodable}};
  for (const VectorFile::Record& r : Load("decode.txt")) {
    SCOPED_TRACE(r.Name());
    const std::vector<uint8_t> container = r.Hex("container");
    StreamCoder coder;
    const StreamStart start = coder.BeginDecrypt(
        PassphraseOf(r), std::span(container).first(std::min<std::size_t>(36, container.size())));
    for (const auto& [name, outcome] : kOutcomes) {
      if (r.Text("outcome") == name) {
        EXPECT_EQ(start, outcome);
      }
    }
    if (start != StreamStart::Accepted) continue;
    std::vector<uint8_t> decoded(container.begin() + 36, container.end());
    coder.Transform(decoded);
    EXPECT_EQ(decoded, r.Hex("plain"));
  }
}

TEST(StreamCoder, NextStampIsTheClockOrOneAfterTheLast) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  const struct {
    std::optional<int32_t> last;
    int32_t now, next;
  } kCases[] = {
      {std::nullopt, 1000, 1000},  // nothing handed out yet
      {999, 1000, 1000},           // the clock has passed the last stamp
      {1000, 1000, 1001},          // the same second: the next one
      {5000, 1000, 5001},          // the clock was set back, or stamps ran ahead of it
      {kMax, kMax, kMin},          // the stamp wraps as the header's 32 bits do
      {kMax, kMin + 5, kMin + 5},  // a clock past the wrap is later
      {kMin + 5, kMax, kMin + 6},  // and a last stamp past the wrap is later than the clock
  };
  for (const auto& c : kCases) EXPECT_EQ(NextStamp(c.last, c.now), c.next);
}

}  // namespace
}  // namespace tavrelin::engine
