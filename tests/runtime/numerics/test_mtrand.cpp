// MT19937 against its published reference outputs and an independent
// Python implementation (tests/runtime/numerics/mt19937_oracle.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "numerics/MTRand.h"

namespace {

std::vector<MTRand::uint32> oracle(int count, const std::string& args) {
  const std::string cmd = std::string(ORACLE_PYTHON) + " " NUMERICS_TEST_DIR
                          "/mt19937_oracle.py " + std::to_string(count) + " " + args;
  std::vector<MTRand::uint32> out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  unsigned long v;
  while (std::fscanf(p, "%lu", &v) == 1) out.push_back(static_cast<MTRand::uint32>(v));
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

const MTRand::uint32 kKey[4] = {0x123, 0x234, 0x345, 0x456};

}  // namespace

TEST(MTRand, ArraySeedGivesPublishedOutputs) {
  // First outputs of mt19937ar.out, the authors' reference file.
  const MTRand::uint32 published[] = {1067595299u, 955945823u, 477289528u,
                                      4107218783u, 4228976476u};
  MTRand r(kKey, 4);
  for (MTRand::uint32 v : published) EXPECT_EQ(r.randInt(), v);
}

TEST(MTRand, ArraySeedMatchesOracleOverSeveralBlocks) {
  // 2000 outputs cross three reloads of the 624-word state.
  const auto ref = oracle(2000, "array 0x123 0x234 0x345 0x456");
  ASSERT_EQ(ref.size(), 2000u);
  MTRand r(kKey, 4);
  for (std::size_t k = 0; k < ref.size(); ++k) ASSERT_EQ(r.randInt(), ref[k]) << "output " << k;
}

TEST(MTRand, LongKeyMatchesOracle) {
  // A key longer than the state, as the 624 words of /dev/urandom are.
  std::vector<MTRand::uint32> key(700);
  std::string args = "array";
  for (std::size_t k = 0; k < key.size(); ++k) {
    key[k] = static_cast<MTRand::uint32>(2654435761u * (k + 1));
    args += " " + std::to_string(key[k]);
  }
  const auto ref = oracle(700, args);
  ASSERT_EQ(ref.size(), 700u);
  MTRand r(key.data(), static_cast<MTRand::uint32>(key.size()));
  for (std::size_t k = 0; k < ref.size(); ++k) ASSERT_EQ(r.randInt(), ref[k]) << "output " << k;
}

TEST(MTRand, WordSeedMatchesOracle) {
  // 5489 is the reference default seed; its first output is 3499211612.
  MTRand r(5489u);
  EXPECT_EQ(r.randInt(), 3499211612u);
  const auto ref = oracle(700, "word 4357");
  ASSERT_EQ(ref.size(), 700u);
  r.seed(4357u);
  for (std::size_t k = 0; k < ref.size(); ++k) ASSERT_EQ(r.randInt(), ref[k]) << "output " << k;
}

TEST(MTRand, RealsFollowTheWord) {
  MTRand a(kKey, 4), b(kKey, 4);
  // The reals scale the same stream of words: by 2^-32 and by 1/(2^32 - 1).
  const double x = a.randExc();
  EXPECT_DOUBLE_EQ(x, 1067595299.0 / 4294967296.0);
  EXPECT_DOUBLE_EQ(a.rand(), 955945823.0 / 4294967295.0);
  b.randInt();
  b.randInt();
  EXPECT_EQ(a.randInt(), b.randInt());
}

TEST(MTRand, CopyContinuesTheSameStream) {
  MTRand a(kKey, 4);
  for (int k = 0; k < 100; ++k) a.randInt();
  MTRand b(a);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(a.randInt(), b.randInt());
}

TEST(MTRand, HashFoldsBytesAndCountsUses) {
  const std::time_t t = 1767225600;
  const std::clock_t c = 123456;
  MTRand::uint32 h1 = 0, h2 = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&t);
  for (std::size_t k = 0; k < sizeof t; ++k) h1 = h1 * 257u + p[k];
  p = reinterpret_cast<const unsigned char*>(&c);
  for (std::size_t k = 0; k < sizeof c; ++k) h2 = h2 * 257u + p[k];
  const MTRand::uint32 first = MTRand::hash(t, c);
  const MTRand::uint32 differ = (first ^ h2) - h1;  // uses before this one
  EXPECT_EQ(MTRand::hash(t, c), (h1 + differ + 1) ^ h2);
  EXPECT_EQ(MTRand::hash(t, c), (h1 + differ + 2) ^ h2);
}

TEST(MTRand, DefaultSeedsDiffer) {
  // Two generators seeded from /dev/urandom (or the clock hash) differ.
  MTRand a, b;
  int same = 0;
  for (int k = 0; k < 8; ++k) same += (a.randInt() == b.randInt());
  EXPECT_LT(same, 8);
}
