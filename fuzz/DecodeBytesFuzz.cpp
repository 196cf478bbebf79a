// DecodeBytes on arbitrary containers, passphrases and lower bounds. Input: the CipherCase
// fields, then the container.

#include "codepage/AnsiCodePage.h"
#include "common/RuntimeError.h"
#include "fuzz/CipherCase.h"

using namespace tavrelin;
using namespace tavrelin::fuzz;

namespace {

bool IsRefusal(const ByteArray& Result) {
  return Result.Allocated() && Result.LBound() == 0 && Result.UBound() == 0 && Result[0] == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzInput in(Data, Size);
  const CipherCase c = CipherCase::Read(in);
  const std::span<const uint8_t> rest = in.Rest();
  std::vector<uint8_t> bytes(rest.begin(), rest.end());
  c.Prepare(bytes);
  const ByteArray container = ByteArray::FromBytes(bytes, c.Bound(bytes.size()));
  const bool whole = bytes.size() >= static_cast<std::size_t>(HeaderLen);

  CCrypto crypto;
  c.Open(crypto);
  Verification outcome;
  ByteArray decoded;
  try {
    decoded = crypto.DecodeBytes(container, true, &outcome);
  } catch (const RuntimeError& e) {
    // An accepted header-only container at the lowest bound: its empty body has no upper bound.
    Require(e.Number() == 6 && bytes.size() == static_cast<std::size_t>(HeaderLen) &&
                container.LBound() == INT32_MIN,
            "DecodeBytes raises only for an empty body at the lowest bound");
    return 0;
  }
  const ByteArray& result = decoded;

  if (!whole) {
    Require(outcome == Verification::NoContainer, "a short input is no container");
    Require(IsRefusal(result), "a short input gives the refusal result");
    return 0;
  }
  ContainerHeader::Bytes header;
  std::copy_n(bytes.begin(), HeaderLen, header.begin());
  Require(crypto.Header().ToBytes() == header, "the session holds the container's header");
  Require(outcome != Verification::NoContainer, "36 bytes or more hold a header");
  if (c.Flags & CipherCase::kForge) Require(outcome == Verification::Accepted, "forged header");

  // The same container again in the same session, and without WipeClean: the same result.
  Verification again;
  Require(crypto.DecodeBytes(container, false, &again) == result && again == outcome,
          "a second decode in the session gives the same result");

  if (outcome != Verification::Accepted) {
    Require(IsRefusal(result), "a refused container gives the refusal result");
    return 0;
  }
  Require(
      result.LBound() == container.LBound() && result.UBound() == container.UBound() - HeaderLen,
      "the decoded bytes keep the lower bound");

  // The container's own passphrase and second give it back bit for bit.
  Require(testing::EncodeWith(c.Effective(), result, CipherCase::StampOf(bytes)) == container,
          "encoding the result rebuilds it");

  // The text door agrees with the byte door.
  if (container.LBound() == 0) {
    CCrypto texts;
    c.Open(texts);
    Require(texts.DecodeString(AnsiToStr(container), true) == AnsiToStr(result),
            "DecodeString agrees with DecodeBytes");
  }
  return 0;
}
