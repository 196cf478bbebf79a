#include "cipher/CCrypto.h"

#include <algorithm>
#include <optional>

#include "cipher/modCrypto.h"
#include "codepage/AnsiCodePage.h"

namespace tavrelin {
namespace {

// Seed words that a generator cannot take reproducibly: 0 and -1 reseed from the clock or a
// remembered seed, +-2147483647 lead to the zero state, -2147483648 has no absolute value.
bool UnusableSeed(int32_t word) noexcept {
  return word == 0 || word == -1 || word == INT32_MAX || word == -INT32_MAX || word == INT32_MIN;
}

ByteArray Refusal() { return ByteArray::WithBounds(0, 0); }

}  // namespace

CCrypto::CCrypto(TimeSource Clock) : Clock_(Clock ? std::move(Clock) : TimeSource(GetTimeStamp)) {}

CCrypto::~CCrypto() { CloseSession(); }

void CCrypto::Key(std::u16string_view Value) {
  if (!SessionOpen_) return;
  Passphrase.Assign(Value);
  Keyed_ = true;
  ApplyKey(false);
}

void CCrypto::FreshBank() {
  RndBank = std::make_unique<CRndAccu>();
  RndBank->Count(8);
}

void CCrypto::CreateSession() {
  CloseSession();
  Hasher = std::make_unique<CSHA>();
  FreshBank();
  TimeStamp = Clock_();
  SessionOpen_ = true;
  Keyed_ = BankFresh_ = Drawn_ = false;
}

void CCrypto::CloseSession() {
  if (!SessionOpen_) return;
  // Overwritten now; the locked pages stay for the next session and go with the object.
  Passphrase.Shrink(0);
  SessionOpen_ = false;
  Hasher.reset();
  RndBank.reset();  // the bank wipes its generators' states
  Keyed_ = BankFresh_ = Drawn_ = false;
}

HashBlock CCrypto::DigestToBlock(const DigestWords& Words) noexcept {
  HashBlock block;
  std::copy(Words.begin(), Words.end(), block.begin());
  return block;
}

bool CCrypto::BlocksEqual(const HashBlock& BlockA, const HashBlock& BlockB) noexcept {
  return BlockA == BlockB;
}

DigestWords CCrypto::SaltedDigest(const ByteArray& PassBytes, const ByteArray& StampBytes) const {
  // T0 T1 P0..P(n-1) 0x00 T2 T3: the element before T2 keeps its zero, StampBytes[4] is never used.
  ByteArray M = ByteArray::WithBounds(0, StampBytes.UBound() + PassBytes.UBound() + 1);
  const int32_t last = M.UBound();
  M[0] = StampBytes[0];
  M[1] = StampBytes[1];
  std::copy(PassBytes.Bytes().begin(), PassBytes.Bytes().end(), M.Bytes().begin() + 2);
  M[last - 1] = StampBytes[2];
  M[last] = StampBytes[3];
  std::u16string text = AnsiToStr(M);
  const DigestWords words = Hasher->SHA256(text);
  SecureWipe(text);
  M.Wipe();
  return words;
}

Verification CCrypto::ApplyKey(bool Verify) {
  ByteArray PassBytes = StrToAnsi(Passphrase.View());
  std::u16string digestInput = AnsiToStr(PassBytes);
  const HashBlock Candidate = DigestToBlock(Hasher->SHA256(digestInput));
  SecureWipe(digestInput);

  if (Verify && !BlocksEqual(Candidate, KeyHash)) {
    PassBytes.Wipe();
    return Verification::WrongPassphrase;
  }
  if (!Verify) KeyHash = Candidate;

  DigestWords seeds{};
  for (;;) {
    const ByteArray StampBytes = MemToBytes(&TimeStamp, 4);
    seeds = SaltedDigest(PassBytes, StampBytes);
    if (std::none_of(seeds.begin(), seeds.end(), UnusableSeed)) break;
    if (Verify) {
      PassBytes.Wipe();
      return Verification::Undecodable;  // the bank keeps the seeding it had
    }
    // Never write a header whose keystream no decoder could rebuild: take the next second.
    TimeStamp = static_cast<int32_t>(static_cast<uint32_t>(TimeStamp) + 1u);
  }
  PassBytes.Wipe();

  for (int32_t word : seeds) RndBank->Seed(word);
  SecureWipe(seeds.data(), sizeof seeds);
  BankFresh_ = true;
  return Verification::Accepted;
}

void CCrypto::PrepareEncode() {
  // A container must open with the session's passphrase: without Key the schedule runs with the
  // empty passphrase (as a decode does), and a bank that has been drawn from, or a header that a
  // decode replaced, is keyed afresh. And no two containers of this object share a keystream: a
  // time stamp that it has encoded with, or that this session has drawn with, is not taken again
  // (the next second is, which still opens anywhere: the stamp is only salt).
  auto after = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
  };
  std::optional<int32_t> used;
  if (Encoded_) used = LastEncodeStamp_;
  if (Drawn_ && (!used || after(LastDrawnStamp_, *used))) used = LastDrawnStamp_;
  const bool reused = used && !after(TimeStamp, *used);
  if (Keyed_ && BankFresh_ && !reused) return;
  if (Drawn_) FreshBank();
  if (reused) {
    const int32_t now = Clock_();
    TimeStamp = after(now, *used) ? now : static_cast<int32_t>(static_cast<uint32_t>(*used) + 1u);
  }
  Keyed_ = true;
  ApplyKey(false);
}

bool CCrypto::BeginEncode(ContainerHeader::Bytes& HeaderOut) {
  if (!SessionOpen_) return false;
  PrepareEncode();
  HeaderOut = Header().ToBytes();
  BankFresh_ = false;
  Drawn_ = true;
  LastDrawnStamp_ = TimeStamp;
  Encoded_ = true;
  LastEncodeStamp_ = TimeStamp;
  return true;
}

Verification CCrypto::BeginDecode(std::span<const uint8_t> HeaderIn) {
  if (HeaderIn.size() < static_cast<std::size_t>(HeaderLen)) return Verification::NoContainer;
  const ContainerHeader h = ContainerHeader::FromBytes(HeaderIn.first<HeaderLen>());
  KeyHash = h.KeyHash;
  TimeStamp = h.TimeStamp;
  BankFresh_ = false;
  if (Drawn_) FreshBank();  // a container's keystream starts at the first generator
  const Verification outcome = ApplyKey(true);
  if (outcome == Verification::Accepted) {
    BankFresh_ = false;
    Drawn_ = true;
    LastDrawnStamp_ = TimeStamp;
  }
  return outcome;
}

void CCrypto::Transform(std::span<uint8_t> Chunk) {
  if (SessionOpen_) RndBank->XorKeyStream(Chunk);
}

bool CCrypto::KeystreamBank(KeystreamState& State) const noexcept {
  return SessionOpen_ && RndBank && RndBank->KeystreamBank(State);
}

ByteArray CCrypto::EncodeBytes(const ByteArray& InputArr, bool /*WipeClean*/) {
  if (!SessionOpen_) return {};
  const int32_t lb = InputArr.LBound();
  const int32_t ub = InputArr.UBound();
  ByteArray output = ByteArray::WithBounds(lb, CheckedAdd(ub, HeaderLen));
  ContainerHeader::Bytes header;
  BeginEncode(header);
  std::span<uint8_t> out = output.Bytes();
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(InputArr.Bytes().begin(), InputArr.Bytes().end(), out.begin() + HeaderLen);
  Transform(out.subspan(HeaderLen));
  return output;
}

ByteArray CCrypto::DecodeBytes(const ByteArray& InputArr, bool /*WipeClean*/,
                               Verification* Outcome) {
  Verification local;
  Verification& outcome = Outcome ? *Outcome : local;
  if (!SessionOpen_) {
    outcome = Verification::NoContainer;
    return {};
  }
  const int32_t lb = InputArr.LBound();
  const int32_t ub = InputArr.UBound();
  outcome = BeginDecode(InputArr.Bytes());
  if (outcome != Verification::Accepted) return Refusal();
  // A header-only container at the lowest lower bound has no upper bound: error 6.
  ByteArray output = ByteArray::WithBounds(lb, CheckedSub(ub, HeaderLen));
  std::span<const uint8_t> body = InputArr.Bytes().subspan(HeaderLen);
  std::copy(body.begin(), body.end(), output.Bytes().begin());
  Transform(output.Bytes());
  return output;
}

std::u16string CCrypto::EncodeString(std::u16string_view InputStr, bool WipeClean) {
  ByteArray bytes = StrToAnsi(InputStr);
  ByteArray result = EncodeBytes(bytes, WipeClean);
  bytes.Wipe();
  return AnsiToStr(result);
}

std::u16string CCrypto::DecodeString(std::u16string_view InputStr, bool WipeClean,
                                     Verification* Outcome) {
  ByteArray bytes = StrToAnsi(InputStr);
  ByteArray result = DecodeBytes(bytes, WipeClean, Outcome);
  bytes.Wipe();
  std::u16string text = AnsiToStr(result);
  result.Wipe();
  return text;
}

}  // namespace tavrelin
