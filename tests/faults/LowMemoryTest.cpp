// Memory that runs out anywhere in a run: at every allocation in turn, the run's or a thread's
// beside it, the next one fails. The run ends cleanly each time: once a file is in hand no
// exception leaves the engine and no thread ends the program, every file is written whole or
// keeps its earlier output, and the outcomes say which.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "cipher/CCrypto.h"
#include "tests/batch/BatchFolderTest.h"

namespace {

// Allocations left before the next one fails; negative: none fails. Then `failures` fail in a row
// (memory that stays out a while) before allocations succeed again.
std::atomic<long> allowance{-1};
std::atomic<long> counted{0};
std::atomic<long> failures{1};
std::atomic<long> failing{0};

void* Allocate(std::size_t size) {
  counted.fetch_add(1, std::memory_order_relaxed);
  if (failing.load(std::memory_order_relaxed) > 0 && failing.fetch_sub(1) > 0)
    throw std::bad_alloc();
  if (allowance.load(std::memory_order_relaxed) >= 0 && allowance.fetch_sub(1) == 0) {
    failing = failures - 1;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using S = FileStatus;

class LowMemory : public BatchFolderTest, public ::testing::WithParamInterface<long> {};

// Memory that runs out at one allocation, and memory that stays out for the rest of the run.
TEST_P(LowMemory, EveryAllocationThatFailsEndsTheRunCleanly) {
  failures = GetParam();
  const std::vector<std::string> names{"a", "b", "c", "big", "d", "e"};
  const auto earlier = Pattern(40, 9);
  std::map<std::string, std::vector<uint8_t>> content;
  for (const auto& n : names) content[n] = Pattern(n == "big" ? 3 << 19 : 500, n.back());
  Request request;
  for (const auto& n : names) request.inputs.push_back(Path(n));

  long first = 0;
  for (bool allDone = false; !allDone; ++first) {
    SCOPED_TRACE("allocation " + std::to_string(first) + " fails");
    for (const auto& n : names) {
      Write(n, content[n]);
      Write(n + ".cypher", earlier);
    }
    RunOptions options;
    options.replace = Replace::Yes;
    options.stopOnFailure = false;
    const Plan plan = PlanRun(request, options);
    ASSERT_EQ(plan.Jobs().size(), names.size());
    options.groupFiles = 2;
    options.groupBytes = 1 << 20;
    std::vector<std::string> reported;
    options.onOutcome = [&](const FileOutcome& o) {
      reported.push_back(o.path + ": " + o.errorText);
    };
    std::vector<FileOutcome> outcomes;
    counted = 0;
    failing = 0;
    allowance = first;
    // A run that cannot even begin says so by throwing, and has touched nothing.
    bool threw = false;
    try {
      outcomes = RunPlan(plan, u"pw", options);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    if (threw) {
      allowance = -1;
      failing = 0;
      EXPECT_EQ(reported, std::vector<std::string>{});
      for (const auto& n : names) EXPECT_EQ(Read(n + ".cypher"), earlier) << n;
      continue;
    }
    // The run is over before the allocation that would fail: nothing more to try.
    allDone = allowance.exchange(-1) >= 0;
    failing = 0;
    ASSERT_EQ(outcomes.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const FileOutcome& o = outcomes[i];
      const std::string output = names[i] + ".cypher";
      EXPECT_EQ(o.path, Path(names[i]));
      if (o.status == S::Written) {
        CCrypto crypto;
        crypto.CreateSession();
        crypto.Key(u"pw");
        Verification v{};
        const ByteArray plain = crypto.DecodeBytes(ByteArray::FromBytes(Read(output)), true, &v);
        EXPECT_EQ(v, Verification::Accepted) << names[i];
        EXPECT_TRUE(std::equal(plain.Bytes().begin(), plain.Bytes().end(),
                               content[names[i]].begin(), content[names[i]].end()))
            << names[i];
        continue;
      }
      EXPECT_FALSE(allDone) << names[i];
      EXPECT_TRUE(o.status == S::Failed || o.status == S::NotProcessed) << names[i];
      EXPECT_EQ(Read(output), earlier) << names[i];
    }
    // Nothing left beside the inputs and outputs but, where memory ran out in the moment an
    // output was replaced, a hidden name of that output (its earlier file, or the new one that did
    // not get there), which the next run that writes it removes.
    std::set<std::string> expected;
    for (const auto& n : names) expected.insert({n, n + ".cypher"});
    for (const std::string& name : Names()) {
      if (expected.contains(name)) continue;
      const std::size_t dot = name.rfind('.');
      EXPECT_TRUE(name.starts_with(".") && dot > 1 && expected.contains(name.substr(1, dot - 1)))
          << name;
      fs::remove(Path(name));
    }
  }
  EXPECT_GT(first, 10);
}

INSTANTIATE_TEST_SUITE_P(Failures, LowMemory, ::testing::Values(1, 1L << 30),
                         [](const auto& p) { return p.param == 1 ? "Once" : "ForTheRest"; });

}  // namespace
}  // namespace tavrelin::engine
