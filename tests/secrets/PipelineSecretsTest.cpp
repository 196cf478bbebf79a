#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "batch/EngineInternals.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestPattern.h"
#include "tests/secrets/ReleaseWatch.h"

namespace tavrelin {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseWatch;

// Decrypting leaves plain text in the pipeline's buffers, and a small file's in the content held
// for its writer thread: none of it may be in a block they give back, however long the file (one
// small buffer and the held content, or the chunks of the threaded pipe).
TEST(PipelineSecrets, NoPlainTextIsLeftInReleasedBuffers) {
  const testing::TempFolder folder("tavrelin-secrets");
  for (const std::size_t size : {std::size_t{4000}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    // Another text each round: what the test itself leaves in freed memory is of an earlier one.
    const std::vector<uint8_t> plain = testing::Pattern(size, static_cast<uint32_t>(size));
    const std::string path = testing::Utf8Of(folder.path() / "secret");
    {
      // Unbuffered: a stream's buffer would go back to the heap holding plain text of the test's
      // own, where a later block of the run could show it.
      std::ofstream f;
      f.rdbuf()->pubsetbuf(nullptr, 0);
      f.open(folder.path() / "secret", std::ios::binary);
      f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(size));
    }
    ASSERT_EQ(engine::EncodeFiles({path}, u"pw", {})[0].status, engine::FileStatus::Written);
    fs::remove(folder.path() / "secret");
    const std::string piece(plain.begin() + 1000, plain.begin() + 1040);
    std::size_t released = 0, hits = 0;
    engine::FileStatus status;
    {
      ReleaseWatch watch({piece});
      status = engine::EncodeFiles({path + ".cypher"}, u"pw", {})[0].status;
      released = watch.Released();
      hits = watch.Hits();
    }
    EXPECT_EQ(status, engine::FileStatus::Written);
    EXPECT_GT(released, 0u);
    EXPECT_EQ(hits, 0u);
    std::ifstream in(folder.path() / "secret", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), plain);
    in.close();
    fs::remove(folder.path() / "secret.cypher");
  }
}

// A small file that grows while it is read fails, but not before its held content outgrew the
// buffer it had: the plain text in that buffer is wiped before it goes back.
TEST(PipelineSecrets, APlainTextBufferOutgrownByAGrowingFileIsWiped) {
  const testing::TempFolder folder("tavrelin-secrets");
  const std::vector<uint8_t> plain = testing::Pattern(4000, 4711);
  const fs::path path = folder.path() / "grows";
  {
    std::ofstream f;
    f.rdbuf()->pubsetbuf(nullptr, 0);
    f.open(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(plain.data()),
            static_cast<std::streamsize>(plain.size()));
  }
  ASSERT_EQ(engine::EncodeFiles({testing::Utf8Of(path)}, u"pw", {})[0].status,
            engine::FileStatus::Written);
  fs::remove(path);
  const std::string piece(plain.begin() + 1000, plain.begin() + 1040);
  engine::RunOptions options;
  options.onProgress = [&](const engine::Progress& p) {
    if (p.bytesDone != 0) return;
    std::ofstream(testing::PathOf(p.path), std::ios::binary | std::ios::app)
        << std::string(3 << 20, 'x');
  };
  std::size_t hits = 0;
  engine::FileStatus status;
  {
    ReleaseWatch watch({piece});
    status = engine::EncodeFiles({testing::Utf8Of(path) + ".cypher"}, u"pw", options)[0].status;
    hits = watch.Hits();
  }
  EXPECT_EQ(status, engine::FileStatus::InputChanged);
  EXPECT_EQ(hits, 0u);
}

}  // namespace
}  // namespace tavrelin
