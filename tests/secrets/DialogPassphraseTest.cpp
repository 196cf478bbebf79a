#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "app/BatchController.h"
#include "app/BatchControllerTesting.h"
#include "tests/common/ScriptedToolkit.h"
#include "tests/secrets/ReleaseWatch.h"

namespace tavrelin {
namespace {

namespace fs = std::filesystem;
using dialog::BatchController;
using dialog::BatchControllerTesting;
using testing::MemoryOf;
using testing::ReleaseWatch;

// The dialog keeps a copy of the passphrase from the Action command to the end of the batch. No
// block it releases holds the passphrase: not when the batch ends, not when the question about a
// weak passphrase is answered No, not when the dialog goes while a batch is prepared.
TEST(DialogSecrets, ThePassphraseCopyIsWipedBeforeItIsReleased) {
  const fs::path dir =
      fs::temp_directory_path() / ("tavrelin-secrets-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  std::ofstream(dir / "doc") << "Inhalt";
  const std::u16string entry = (dir / "doc").u16string();
  const std::u16string passphrase = u"ein recht langes Passwort für den Dialog";
  const std::u16string weak(55, u'w');
  const std::string wide = MemoryOf(passphrase), weakWide = MemoryOf(weak);

  std::size_t released = 0, hits = 0;
  bool heldWhileRunning = false, heldAfterwards = true;
  {
    ReleaseWatch watch({wide, weakWide});
    testing::ScriptedToolkit toolkit;
    auto controller = std::make_unique<BatchController>(toolkit);
    controller->Start({entry}, passphrase);
    heldWhileRunning = BatchControllerTesting::PassphraseCopy(*controller) == passphrase;
    toolkit.DeliverUntilDone(*controller);
    heldAfterwards = !BatchControllerTesting::PassphraseCopy(*controller).empty();

    controller->Start({entry}, weak);  // answered No
    ASSERT_EQ(toolkit.asked.size(), 1u);
    controller->Start({entry}, passphrase);
    controller.reset();  // the dialog goes
    released = watch.Released();
    hits = watch.Hits();
  }
  fs::remove_all(dir);
  EXPECT_TRUE(heldWhileRunning);
  EXPECT_FALSE(heldAfterwards);
  EXPECT_GT(released, 0u);
  EXPECT_EQ(hits, 0u);
}

}  // namespace
}  // namespace tavrelin
