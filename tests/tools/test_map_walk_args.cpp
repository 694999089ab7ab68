// The count argument of the map-walk tools, read by parse_count.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "drivers/map_walk_args.h"

namespace {

// Each row of the table gives one text to parse_count, and the test checks both the returned flag
// and the number left in the output argument. A separate test compares the captured usage text
// whole.
struct CountCase {
    const char* text;
    bool accepted;
    unsigned value; // when accepted
};

// Found by gtest through the namespace of CountCase; the quotes keep "" and " " apart in listings.
void PrintTo(const CountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ParseCount, AcceptsDecimalCountsThatFitAnUnsigned)
{
    const CountCase& c = GetParam();
    // No row expects 12345, so a missing write on acceptance shows up too.
    unsigned n = 12345;
    EXPECT_EQ(parse_count(c.text, n), c.accepted);
    EXPECT_EQ(n, c.accepted ? c.value : 12345u); // unchanged when refused
}

// "007" must give 7, and 4294967296 is one past UINT_MAX where unsigned has 32 bits; the
// twenty-digit rows exceed 64 bits as well.
INSTANTIATE_TEST_SUITE_P(
    Counts, ParseCount,
    ::testing::Values(CountCase{"0", true, 0}, CountCase{"1", true, 1}, CountCase{"007", true, 7},
                      CountCase{" 5 ", true, 5}, CountCase{"+3", true, 3},
                      CountCase{"4294967295", true, UINT_MAX},
                      CountCase{"", false, 0}, CountCase{" ", false, 0}, CountCase{"abc", false, 0},
                      CountCase{"3x", false, 0}, CountCase{"1e3", false, 0},
                      CountCase{"2.5", false, 0}, CountCase{"0x10", false, 0},
                      CountCase{"-1", false, 0}, CountCase{"-3", false, 0},
                      CountCase{"4294967296", false, 0},
                      CountCase{"99999999999999999999", false, 0},
                      CountCase{"-99999999999999999999", false, 0}));

TEST(MapWalkUsage, SixLinesNamingPontrel)
{
    testing::internal::CaptureStdout();
    map_walk_usage();
    // Parentheses matter: braces would build the two characters "J*".
    const std::string stars(74, '*');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              stars + "\npontrel <# of iterations>\n\n" +
                  "Iterate map until convergence to a stable fixed point or \n" +
                  "maximum iterations reached.\n" + stars + "\n");
}

} // namespace
