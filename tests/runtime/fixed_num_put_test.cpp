// The records' fast number output must write exactly what the default stream writes.
#include "core/fixed_num_put.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string with_default(double v, const std::function<void(std::ostream&)>& setup) {
  std::ostringstream os;
  setup(os);
  os << v;
  return os.str();
}

// Both helpers run the same setup on a fresh stream, so any difference in their text comes from
// the facet. It is installed before setup, so the flags, precision and width are set on a stream
// that already carries it.
std::string with_fast(double v, const std::function<void(std::ostream&)>& setup) {
  std::ostringstream os;
  hybrid_io::use_fixed_num_put(os);
  setup(os);
  os << v;
  return os.str();
}

void record_format(std::ostream& os) {
  os.setf(std::ios::fixed, std::ios::floatfield);
  os.precision(16);
}

TEST(FixedNumPut, RecordFormatMatchesPrintfOnRandomBitPatternsAndScaledIntegers) {
  std::mt19937_64 gen(20261231);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    double v;
    // Even rounds take all 64 bits as a double, so subnormals, huge values, infinities and NaNs
    // can turn up. Odd rounds scale an integer from -1000000 to 1000000 by a power of two from
    // 2^-70 to 2^19.
    if (i % 2 == 0) {
      const std::uint64_t bits = gen();
      std::memcpy(&v, &bits, sizeof v);
    } else {
      // values of the size records hold, with many decimals at the rounding edge
      v = std::ldexp(static_cast<double>(gen() % 2000001) - 1000000.0,
                     static_cast<int>(gen() % 90) - 70);
    }
    // Only the bit-pattern half can give an infinity or a NaN, about 1 in 2048 draws or some 49 of
    // 100000, so the floor of 190000 below leaves ample room.
    if (!std::isfinite(v)) continue;
    // The longest text needs 328 bytes: a sign, 309 integer digits, the point, 16 decimals and the
    // terminator.
    char expect[512];
    std::snprintf(expect, sizeof expect, "%.16f", v);
    ASSERT_EQ(with_fast(v, record_format), expect) << "bits of v: " << std::hexfloat << v;
    ++compared;
  }
  // Keeps the test from passing when the loop has skipped most of its values.
  EXPECT_GT(compared, 190000);
}

TEST(FixedNumPut, EdgeValuesMatchTheDefaultFacet) {
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // The last decimal printed is worth 1e-16, so 0.5e-16, 1.5e-16 and 2.5e-16 lie next to rounding
  // ties, where the exact binary value decides the digit. The negative zero and -tiny check that
  // the sign survives when all digits are 0.
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.5e-16, 1.5e-16, 2.5e-16, -2.5e-16, 9.99999999999999995e-1,
                   tiny, -tiny, big, -big, 1e22, 123456789.123456789}) {
    EXPECT_EQ(with_fast(v, record_format), with_default(v, record_format)) << v;
  }
}

// Anything but plain fixed notation is left to the default facet.
TEST(FixedNumPut, OtherFormatsAndNonFiniteValuesFallBack) {
  const std::function<void(std::ostream&)> setups[] = {
      [](std::ostream&) {},
      [](std::ostream& os) { os.precision(10); },
      [](std::ostream& os) { os.setf(std::ios::scientific, std::ios::floatfield); },
      [](std::ostream& os) { record_format(os); os.width(30); },
      [](std::ostream& os) { record_format(os); os.setf(std::ios::showpos); },
      [](std::ostream& os) { record_format(os); os.setf(std::ios::uppercase); },
      [](std::ostream& os) { record_format(os); os.precision(0); },
      [](std::ostream& os) { record_format(os); os.precision(0); os.setf(std::ios::showpoint); },
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Streams are built anew for each value because operator<< resets the width to 0 after one
  // number.
  for (const auto& setup : setups)
    for (double v : {0.0, -3.25, 1.0 / 3.0, 6.02214076e23, 1e-300, inf, -inf, nan, -nan})
      EXPECT_EQ(with_fast(v, setup), with_default(v, setup)) << v;
}

TEST(FixedNumPut, StreamInAnotherLocaleKeepsItsFormatting) {
  std::ostringstream os;
  struct comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale owns the new facet and deletes it with its last copy, so nothing is deleted here.
  // The imbue comes first, so the comma must survive the installation that follows.
  os.imbue(std::locale(std::locale::classic(), new comma));
  hybrid_io::use_fixed_num_put(os);
  record_format(os);
  os << 1.5;
  EXPECT_EQ(os.str(), "1,5000000000000000");
}

}  // namespace
