#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "cipher/CCrypto.h"
#include "codepage/AnsiCodePage.h"
#include "random/CRndAccu.h"
#include "tests/secrets/ReleaseWatch.h"

namespace tavrelin {
namespace {

using testing::HoldsAny;
using testing::MemoryOf;
using testing::ReleaseWatch;

std::string AnsiOf(std::u16string_view Text) {
  const ByteArray bytes = StrToAnsi(Text);
  return {bytes.Bytes().begin(), bytes.Bytes().end()};
}

// A whole encode and decode: the passphrase, in its own form and in the code page's, is in no
// block the session releases and, once the session is closed, nowhere in the object itself.
TEST(SessionSecrets, NoPassphraseIsLeftBehindByASession) {
  for (const std::u16string passphrase : {u"Grüße", u"ein recht langes Passwort, Grüße"}) {
    const std::string wide = MemoryOf(passphrase), ansi = AnsiOf(passphrase);
    const ByteArray plain = StrToAnsi(u"Inhalt der Datei, der verschlüsselt wird.");
    alignas(CCrypto) std::array<std::byte, sizeof(CCrypto)> storage{};
    bool openWhileKeyed = false, heldWhileOpen = false, heldAfterClose = true;
    ByteArray decoded;
    std::size_t released = 0, hits = 0;
    {
      ReleaseWatch watch({wide, ansi});
      CCrypto* crypto = std::construct_at(reinterpret_cast<CCrypto*>(storage.data()));
      crypto->CreateSession();
      crypto->Key(passphrase);
      const ByteArray container = crypto->EncodeBytes(plain, true);
      crypto->CreateSession();  // closes the first session
      crypto->Key(u"ein anderes");
      crypto->Key(passphrase);  // replaces the passphrase before
      openWhileKeyed = crypto->SessionOpen();
      heldWhileOpen = HoldsAny(storage, {wide});
      decoded = crypto->DecodeBytes(container, true);
      crypto->CloseSession();
      heldAfterClose = HoldsAny(storage, {wide, ansi});
      std::destroy_at(crypto);
      released = watch.Released();
      hits = watch.Hits();
    }
    EXPECT_TRUE(openWhileKeyed);
    EXPECT_EQ(decoded, plain);
    EXPECT_FALSE(heldWhileOpen) << "the passphrase lives on pages of its own, not in the object";
    EXPECT_FALSE(heldAfterClose);
    EXPECT_GT(released, 0u);
    EXPECT_EQ(hits, 0u);
  }
}

// The generators' states are the session key: the bank wipes them before their storage goes,
// whether the bank is given new generators or goes itself.
TEST(SessionSecrets, TheBankWipesItsGeneratorStates) {
  std::array<int32_t, 8> seeds;
  std::array<std::string, 8> states;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    seeds[i] = 0x5EC2E700 + static_cast<int32_t>(i) * 0x01010101;
    states[i].assign(reinterpret_cast<const char*>(&seeds[i]), sizeof seeds[i]);
  }
  // A seed is the generator's state until it draws.
  auto bank = std::make_unique<CRndAccu>();
  bank->Count(8);
  for (int32_t seed : seeds) bank->Seed(seed);
  ReleaseWatch watch(
      {states[0], states[1], states[2], states[3], states[4], states[5], states[6], states[7]});
  bank->Count(8);
  for (int32_t seed : seeds) bank->Seed(seed);
  bank.reset();
  EXPECT_GE(watch.Released(), 2u);
  EXPECT_EQ(watch.Hits(), 0u);
}

}  // namespace
}  // namespace tavrelin
