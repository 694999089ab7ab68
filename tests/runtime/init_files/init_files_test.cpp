// The init-file reader's entries: a number and then only blanks, "," or ";" up to the line
// end; anything else on the line, and hexadecimal numbers, refuse the file with the entry
// named. Names in refusals, and refused counts of the map-walk tools, are shown escaped and
// cut to about 40 characters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/init_files.h"
#include "drivers/map_walk_args.h"
#include "core/shown_text.h"

namespace {

// An empty message marks a row that must be read, with values as the expected numbers. A row with
// a message must be refused with exactly that text, and its values stay empty.
struct EntryCase {
    const char* name;
    std::string text;
    std::vector<double> values; // read when message is empty
    std::string message;        // the refusal after "Hybrid: <file>: "
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EntryCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class InitEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(InitEntries, ReadOrRefused)
{
    const EntryCase& c = GetParam();
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/init_files_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/vars.init";
    // The temporary stream is flushed and closed at the end of this statement, so the whole text
    // is on disk before the reader opens it. Binary mode writes the "\r\n" rows byte for byte.
    std::ofstream(file, std::ios::binary) << c.text;

    // The vector's length is the number of entries the reader demands. Refusal rows have no values
    // and get 2, which is the count written in their messages. MoreEntriesThanNeeded lists two
    // values for three entries, so the third has no slot.
    dcovector v(static_cast<long>(c.values.empty() ? 2 : c.values.size()));
    // No row expects -7, so an element the reader failed to set shows up in the comparison.
    for (long i = 0; i < v.l; ++i) v(i) = -7.0;
    std::ifstream in;
    std::ostringstream log;
    std::string source, message;
    const bool read = read_init_file(in, log, v, file, "", source, message);
    // The path is reported through source whether the file is read or refused, and nothing goes to
    // the log in either case. The refusal text comes back in message.
    EXPECT_EQ(source, file);
    EXPECT_EQ(log.str(), "");
    if (c.message.empty()) {
        EXPECT_TRUE(read) << message;
        for (long i = 0; i < v.l; ++i) EXPECT_EQ(v(i), c.values[i]) << "entry " << i;
    } else {
        EXPECT_FALSE(read);
        EXPECT_EQ(message, "Hybrid: " + file + ": " + c.message);
    }
    // rmdir removes only an empty directory, so the file goes first. The checks above are EXPECTs,
    // which do not return, so a failed one still reaches this cleanup.
    std::remove(file.c_str());
    rmdir(dir);
}

const std::string forty_n(40, 'n');
// Begins with a blank because a count stands before it, as in "; 2 entries are needed". It must be
// defined before two, which is built from it during static initialization in order of definition.
const std::string each = " entries are needed, each \"name = decimal number\" on a line of its own";
const std::string two = "; 2" + each;

// 300 bytes of a pseudo-random stream from seed; one_line: without line ends and "=".
std::string random_bytes(unsigned seed = 12345, bool one_line = true)
{
    std::string s;
    unsigned x = seed;
    while (s.size() < 300) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on each call.
        // RandomBytesAfterTheLastEntry relies on this: it calls the function once for the file and
        // once for the expected message.
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        // Seed 1 gives x = 1103527590 and the first byte 0xc6.
        const char c = static_cast<char>((x >> 16) & 0xff);
        // Dropped bytes are not counted, so the result has 300 bytes in both modes. Without line
        // ends and "=" the text stays one line that cannot pass for an entry.
        if (!one_line || (c != '\n' && c != '=')) s += c;
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, InitEntries,
    ::testing::Values(
        EntryCase{"GeneratedForm", "q0 = 1.5  , \nq1 = -2e3 \n", {1.5, -2000.0}, ""},
        EntryCase{"SavedForm", "q0=0.25 , \nq1=3\n", {0.25, 3.0}, ""},
        EntryCase{"MapIndexForm", "mapindx[0]=0;\nmapindx[1]=6;\n", {0.0, 6.0}, ""},
        EntryCase{"TabsAndCarriageReturns", "a\t=\t1\t,\r\nb = 2;\r\n", {1.0, 2.0}, ""},
        EntryCase{"NoFinalLineEnd", "a = 1 ,\nb = 2", {1.0, 2.0}, ""},
        EntryCase{"SeveralSeparators", "a = 1 ,, ;\nb = 2 ; \n", {1.0, 2.0}, ""},
        EntryCase{"CommentAndBlankLines",
                  "# planar hopper parameters\n\n  # a = 9 , a comment with an entry in it\r\n"
                  "a = 1  , \n \t\n#\nb = 2 \n\n# end\n",
                  {1.0, 2.0}, ""},
        EntryCase{"MoreEntriesThanNeeded", "a = 1 ,\nb = 2 ,\nc = 3\n", {1.0, 2.0}, ""},
        EntryCase{"SmallestAndLargestMagnitudes", "a = 4.9e-324 ,\nb = -1.7e308\n", {4.9e-324, -1.7e308}, ""},
        EntryCase{"ExactZeroWithAnExponent", "a = 0e-999 ,\nb = .5\n", {0.0, 0.5}, ""},
        EntryCase{"LettersAfterTheNumber", "a = 1.01abc\nb = 2\n", {},
                  "entry 0 (a) has no readable number" + two + " (line 1: \"1.01abc\")"},
        EntryCase{"DecimalComma", "a = 1\nb = 1,5\n", {},
                  "entry 1 (b) has no readable number" + two + " (line 2: \"1,5\")"},
        EntryCase{"HexadecimalFloat", "a = 0x1p1\nb = 2\n", {},
                  "entry 0 (a) has no readable number" + two + " (line 1: \"0x1p1\")"},
        EntryCase{"HexadecimalInteger", "a = 1\nb = 0x10 ,\n", {},
                  "entry 1 (b) has no readable number" + two + " (line 2: \"0x10\")"},
        EntryCase{"NotFinite", "a = inf\nb = nan\n", {},
                  "entry 0 (a) has no readable number" + two + " (line 1: \"inf\")"},
        EntryCase{"TwoEntriesOnOneLine", "a = 1 , b = 2\n", {},
                  "entry 0 (a) has no readable number" + two + " (line 1: \"1 , b = 2\")"},
        EntryCase{"SecondNumberOnTheLine", "a = 1 2\nb = 2\n", {},
                  "entry 0 (a) has no readable number" + two + " (line 1: \"1 2\")"},
        EntryCase{"NotANumber", "a = 1\nb = one\n", {},
                  "entry 1 (b) has no readable number" + two + " (line 2: \"one\")"},
        EntryCase{"ValueOnTheNextLine", "a =\n 7\nb = 2\n", {},
                  "entry 0 (a) has no readable number" + two + " (line 1: \"\")"},
        EntryCase{"Overflow", "a = 1\nb = 1e999\n", {},
                  "entry 1 (b) is out of range" + two + ", of a magnitude a double holds (line 2: \"1e999\")"},
        EntryCase{"UnderflowToZero", "a = 1e-999\nb = 2\n", {},
                  "entry 0 (a) is out of range" + two + ", of a magnitude a double holds (line 1: \"1e-999\")"},
        EntryCase{"ControlBytesInTheName", "a = 1\n\x1b[31mb\x7f = x\n", {},
                  "entry 1 (\\x1b[31mb\\x7f) has no readable number" + two + " (line 2: \"x\")"},
        EntryCase{"LongName", std::string(300, 'n') + " = x\nb = 2\n", {},
                  "entry 0 (" + forty_n + "...) has no readable number" + two + " (line 1: \"x\")"},
        EntryCase{"Short", "a = 1\n", {}, "entry 1 is missing" + two},
        EntryCase{"Empty", "", {}, "entry 0 is missing" + two},
        EntryCase{"OnlyComments", "# a = 1\n\n", {}, "entry 0 is missing" + two},
        EntryCase{"LineWithoutEqualsWhereAnEntryIsNeeded", "a = 1 ,\nb 2\n", {},
                  "entry 1 is missing" + two + " (line 2: \"b 2\")"},
        EntryCase{"LineWithoutEqualsBeforeAnEntry", "a = 1 ,\nnonsense\nb = 2\n", {},
                  "entry 1 is missing" + two + " (line 2: \"nonsense\")"},
        EntryCase{"RandomBytesAfterTheLastEntry", "a = 1 ,\nb = 2\n" + random_bytes(), {},
                  "line 3 (\"" + shown_text(random_bytes()) +
                      "\") after the entries needed is no \"name = decimal number\"; blank lines and lines "
                      "beginning with \"#\" are the only others allowed"},
        EntryCase{"BadExtraEntry", "a = 1 ,\nb = 2 ,\nc = x\n", {},
                  "entry 2 (c) has no readable number" + two + " (line 3: \"x\")"}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

// Random bytes of any value after the last entry (line ends and "=" among them) are refused.
TEST(InitEntriesRandomTail, IsRefused)
{
    char dir[] = "/tmp/init_files_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/pars.init";
    for (unsigned seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        // trunc discards the previous seed's text, as all 50 rounds share one file. The two good
        // entries fill the vector's demand, so the refusal has to come from the tail.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "a = 1 ,\nb = 2\n" << random_bytes(seed, false);
        dcovector v(2);
        std::ifstream in;
        std::ostringstream log;
        std::string source, message;
        EXPECT_FALSE(read_init_file(in, log, v, file, "", source, message));
        // rfind with position 0 tests only the start of the message. The rest is left open because
        // the random bytes decide which line is refused and why.
        EXPECT_EQ(message.rfind("Hybrid: " + file + ": ", 0), 0u) << message;
    }
    std::remove(file.c_str());
    rmdir(dir);
}

struct ShownCase {
    std::string text;
    std::string shown;
};

TEST(ShownText, EscapedAndCut)
{
    // The limit of 40 applies to the escaped text: 39 letters plus a two-character "\\n" would
    // make 41, so the escape is dropped and "..." follows. Strings with a zero byte need the
    // explicit length, or the constructor would stop at that byte.
    const std::vector<ShownCase> cases = {
        {"q0_t", "q0_t"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"back\\slash", "back\\\\slash"},
        {std::string("\x01\x1b\x7f", 3), "\\x01\\x1b\\x7f"},
        {std::string("\0z", 2), "\\x00z"},
        {"\xc3\xa9", "\\xc3\\xa9"},
        {std::string(40, 'x'), std::string(40, 'x')},
        {std::string(41, 'x'), std::string(40, 'x') + "..."},
        // an escape that would pass the limit is left out whole
        {std::string(39, 'x') + "\n", std::string(39, 'x') + "..."},
        {std::string(254, '\x01'), [] {
             std::string s;
             // Each control byte takes four characters, so ten of them fill the 40 exactly and the
             // other 244 become "...".
             for (int i = 0; i < 10; ++i) s += "\\x01";
             return s + "...";
         }()},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(shown_text(c.text), c.shown);
    }
}

TEST(MapWalkRefusal, NamesTheProgramAndTheArgument)
{
    // Starts with the quote that closes the shown argument. The upper bound is 2^32 - 1.
    const std::string tail = "\": the number of iterations must be a whole number from 0 to 4294967295";
    EXPECT_EQ(map_walk_refusal("pontrel", "abc"), "pontrel: refused the count \"abc" + tail);
    // Only the last part of the program's path is named. The count "1e3" is refused although it
    // denotes 1000, so exponent notation does not pass as a whole number.
    EXPECT_EQ(map_walk_refusal("/opt/tools/quastel", "1e3"), "quastel: refused the count \"1e3" + tail);
    EXPECT_EQ(map_walk_refusal("pontrel", "\x1b[2J"), "pontrel: refused the count \"\\x1b[2J" + tail);
    EXPECT_EQ(map_walk_refusal("pontrel", std::string(50, '9').c_str()),
              "pontrel: refused the count \"" + std::string(40, '9') + "..." + tail);
}

} // namespace
