// write_saved_pair on its own: two files replaced both or neither, whichever
// step fails, and the entry names taken from the first key file that opens.
#include "core/saved_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

dcovector Vector(std::initializer_list<double> values)
{
    dcovector v(long(values.size()));
    long i = 0;
    for (double x : values) v(i++) = x;
    return v;
}

const std::string kOldA = "x =1 , \ny =2\n";
const std::string kOldB = "p =3\n";
const std::string kKept = "; a.init and b.init are as they were";

class SavedPair : public support::ScratchDir {
protected:
    SavedPair() : support::ScratchDir("saved_pair_") {}
    void SetUp() override
    {
        support::ScratchDir::SetUp();
        write_file("a.keys", "x = 0 , \ny = 0\n");
        write_file("b.keys", "p = 0\n");
        write_file("a.init", kOldA);
        write_file("b.init", kOldB);
    }
    bool Save(const dcovector& a, const dcovector& b, std::vector<std::string> akeys = {"a.keys"})
    {
        const saved_file first{a, "a.init", akeys};
        const saved_file second{b, "b.init", {"b.keys"}};
        return write_saved_pair(first, second, keys_in, data_out,
                                [this](const std::string& m) { log.push_back(m); }, why);
    }
    // The temporary and backup names that are free now.
    static std::vector<std::string> FreeNames()
    {
        std::vector<std::string> free;
        for (const char* f : {"a.init.tmp", "b.init.tmp", "a.init.old", "b.init.old", "a.init.commit", "a.init.commit.tmp"})
            if (!fs::exists(f)) free.push_back(f);
        return free;
    }
    // No temporary or backup file is left behind under the names that were free.
    static void ExpectNoLeftovers(const std::vector<std::string>& free = {"a.init.tmp", "b.init.tmp", "a.init.old",
                                                                          "b.init.old", "a.init.commit",
                                                                          "a.init.commit.tmp"})
    {
        for (const std::string& f : free) EXPECT_FALSE(fs::exists(f)) << f;
    }
    std::ifstream keys_in;
    std::ofstream data_out;
    std::vector<std::string> log;
    std::string why;
};

TEST_F(SavedPair, ReplacesBothFiles)
{
    EXPECT_TRUE(Save(Vector({5.0, 0.1}), Vector({-7.5})));
    EXPECT_EQ(read_file("a.init"), "x =5 , \ny =0.1\n");
    EXPECT_EQ(read_file("b.init"), "p =-7.5\n");
    EXPECT_TRUE(log.empty());
    ExpectNoLeftovers();
}

// Each way a step can fail, laid out before the save; afterwards both files
// are as they were (or, where the first did not exist, still absent).
struct Fault {
    const char* name;
    void (*lay_out)();
    const char* why; // the reason's beginning; the rest names both files as kept
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class SavedPairFault : public SavedPair, public ::testing::WithParamInterface<Fault> {};

TEST_P(SavedPairFault, ReplacesNeither)
{
    GetParam().lay_out();
    const bool first_existed = fs::is_regular_file("a.init");
    const std::string b_before = fs::is_regular_file("b.init") ? read_file("b.init") : "";
    const std::vector<std::string> free = FreeNames();
    EXPECT_FALSE(Save(Vector({5.0, 6.0}), Vector({7.0})));
    EXPECT_EQ(why.rfind(GetParam().why, 0), 0u) << why;
    EXPECT_EQ(why.substr(why.size() - kKept.size()), kKept) << why;
    if (first_existed) {
        EXPECT_EQ(read_file("a.init"), kOldA);
    } else {
        EXPECT_FALSE(fs::is_regular_file("a.init"));
    }
    if (fs::is_regular_file("b.init")) {
        EXPECT_EQ(read_file("b.init"), b_before);
    }
    ExpectNoLeftovers(free);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SavedPairFault,
    ::testing::Values(
        // a target that cannot be kept stops the commit before anything is renamed (a rename
        // that fails after the first went through is a row of the tools' fault tables)
        Fault{"SecondTargetIsADirectory",
              [] {
                  fs::remove("b.init");
                  fs::create_directories("b.init/inside");
              },
              "couldn't keep a copy of b.init: Is a directory"},
        Fault{"SecondTargetIsADirectoryAndTheFirstIsNew",
              [] {
                  fs::remove("a.init");
                  fs::remove("b.init");
                  fs::create_directories("b.init/inside");
              },
              "couldn't keep a copy of b.init: Is a directory"},
        Fault{"FirstTargetIsADirectory",
              [] {
                  fs::remove("a.init");
                  fs::create_directories("a.init/inside");
              },
              "couldn't"},
        // the second temporary cannot be made: the first one is dropped
        Fault{"SecondTemporaryCannotBeMade", [] { fs::create_directories("b.init.tmp/inside"); },
              "couldn't open b.init for writing: Is a directory"},
        Fault{"FirstTemporaryCannotBeMade", [] { fs::create_directories("a.init.tmp/inside"); },
              "couldn't open a.init for writing: Is a directory"}),
    [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

// A value that could not be read back saves neither file.
TEST_F(SavedPair, NonFiniteValueSavesNeither)
{
    EXPECT_FALSE(Save(Vector({5.0, 6.0}), Vector({std::numeric_limits<double>::quiet_NaN()})));
    EXPECT_EQ(read_file("a.init"), kOldA);
    EXPECT_EQ(read_file("b.init"), kOldB);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "WriteData: ******Error******: entry 0 is nan, kept b.init as it was"}));
    EXPECT_EQ(why, "entry 0 of b.init would be nan, which could not be read back" + kKept);
    ExpectNoLeftovers();
}

// Names from the first key file that opens: the saved file itself when the
// key file is gone, the generic "vec(j)" when none opens.
TEST_F(SavedPair, NamesFromTheFirstKeyFileThatOpens)
{
    struct Row {
        std::vector<std::string> keys;
        std::string text;
    };
    const Row rows[] = {
        {{"a.keys", "a.init"}, "x =5 , \ny =6\n"},
        {{"gone.keys", "named.init"}, "first =5 , \nsecond =6\n"},
        {{"gone.keys", "gone.init"}, "vec(0)=5 , \nvec(1)=6\n"},
    };
    write_file("named.init", "first =1 , \nsecond =2\n");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys[1]);
        EXPECT_TRUE(Save(Vector({5.0, 6.0}), Vector({7.0}), r.keys));
        EXPECT_EQ(read_file("a.init"), r.text);
        EXPECT_EQ(read_file("b.init"), "p =7\n");
    }
}

} // namespace
