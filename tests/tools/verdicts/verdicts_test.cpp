// The tools on data where their verdicts used to outrun the run, as a table:
// an integrator that gives up (quastel spinning through the lean of a flat
// wheel in flight, the planar robot with a negative leaf-spring stiffness), a
// search whose wheel tips over before its walk reaches rolling, tolbin9's
// hops dying out into chatter (a touch-down located before the lift-off that
// led to it), and velkor's Jacobian over a chattering iteration. Every case
// checks the exit status, the reason the tool gives, a bounded standard
// output, and runs under a processor-time limit, so that an endless run ends
// as a failure instead of holding up the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::read_lines;

using Entries = std::map<std::string, std::string>;

// Copies the three init files from src to dir/files_init, the named entries
// of pars.init and vars.init replaced.
void lay_out(const fs::path& dir, const fs::path& src, const Entries& pars, const Entries& vars)
{
    fs::create_directories(dir / "files_init");
    fs::create_directories(dir / "files_out");
    fs::copy_file(src / "mapindex.init", dir / "files_init/mapindex.init");
    for (const auto& [file, set] : {std::make_pair("pars.init", &pars), std::make_pair("vars.init", &vars)}) {
        const std::vector<std::string> lines = read_lines(src / file);
        std::string text;
        for (size_t k = 0; k < lines.size(); ++k) {
            const std::string name = lines[k].substr(0, lines[k].find_first_of(" ="));
            const auto it = set->find(name);
            text += (it == set->end() ? lines[k]
                                      : name + " = " + it->second + (k + 1 < lines.size() ? "  , " : " ")) +
                    "\n";
        }
        support::write_file(dir / "files_init" / file, text);
    }
}

// argv run in dir under a processor-time limit of 60 s; its exit status.
int run_limited(const fs::path& dir, const std::vector<std::string>& argv, const char* tag)
{
    std::vector<std::string> all = {"/usr/bin/prlimit", "--cpu=60"};
    all.insert(all.end(), argv.begin(), argv.end());
    return support::run_program(all[0], all, dir, dir / (std::string(tag) + ".out"),
                                dir / (std::string(tag) + ".err"));
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Case {
    const char* name;
    const char* init;               // the shipped init files copied in
    Entries pars, vars;             // entries replaced
    std::vector<std::string> first; // a run before (empty: none), its status not checked
    std::vector<std::string> argv;  // the run checked
    int status;
    const char* file;               // a file of the run (files_out/mon.log, ...)
    const char* file_has;           // text in it
    const char* or_has;             // or this text (null: none); the tolbin9 chatter shows
                                    // first as a clock going back or as a chattering
                                    // iteration, depending on the rounding of the build
    const char* err_has;            // text of standard error (null: not checked)
    const char* out_has;            // text of standard output (null: not checked)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ToolVerdicts : public ::testing::TestWithParam<Case> {};

TEST_P(ToolVerdicts, StatusReasonAndBoundedOutput)
{
    const Case& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("tool_verdicts_" + std::string(c.name));
    fs::remove_all(dir);
    lay_out(dir, c.init, c.pars, c.vars);
    if (!c.first.empty()) run_limited(dir, c.first, "first");
    const int status = run_limited(dir, c.argv, "run");
    const std::string out = read_file(dir / "run.out"), err = read_file(dir / "run.err");
    EXPECT_EQ(status, c.status) << err;
    const std::string text = read_file(dir / c.file);
    EXPECT_TRUE(text.find(c.file_has) != std::string::npos || (c.or_has && text.find(c.or_has) != std::string::npos))
        << c.file_has << (c.or_has ? std::string("\nor ") + c.or_has : std::string()) << "\n"
        << c.file << ":\n" << text;
    if (c.err_has) {
        EXPECT_NE(err.find(c.err_has), std::string::npos) << c.err_has << "\n" << err;
    }
    if (c.out_has) {
        EXPECT_NE(out.find(c.out_has), std::string::npos) << c.out_has << "\n" << out;
    }
    // an integrator's failure report at most three times, then one line
    EXPECT_LE(count(out, "too many failed step attempts, possible singularity"), 3u);
    EXPECT_LE(count(out, "further reports of this integrator are not printed"), 2u);
    EXPECT_LT(out.size(), 64u << 10);
    fs::remove_all(dir);
}

const Entries kLevel = {{"slope", "0.0"}};
const char* const kMon = "files_out/mon.log";
const char* const kBranchLog = "files_out/branch.log";

std::vector<Case> cases()
{
    return {
        // a flat wheel spinning in flight: the lean passes a right angle, where
        // the integrator cannot take a step and the clock made no progress
        {"QuastelSpinsThroughAFlatWheel", QUASTEL_INIT_DIR, kLevel,
         {{"z_wheel", "3.0"}, {"z_seat", "2.5"}, {"lean_wheel", "1.2"}, {"lean_seat", "1.2"},
          {"w_lean_wheel", "3.0"}, {"w_lean_seat", "3.0"}, {"w_head_wheel", "30.0"}, {"w_head_seat", "30.0"}},
         {}, {QUASTEL_PATH, "2"}, 2, kMon, "WalkToFixedPoint: map iteration failed: the integration failed, steps=1\n",
         nullptr, nullptr, nullptr},
        // a slow wheel leaning far over tips before the walk rolls a revolution;
        // it used to pitch over in Newton's search and stall the clock
        {"VelkorQuastelOnAWheelThatTips", QUASTEL_INIT_DIR, kLevel,
         {{"lean_wheel", "1.2"}, {"lean_seat", "1.2"}, {"w_x_wheel", "0.5"}, {"w_rot_wheel", "0.5"},
          {"w_x_seat", "0.5"}},
         {}, {VELKOR_QUASTEL_PATH}, 2, kMon,
         "FindRoot: no fixed point: the walk reached no revolution that starts and ends rolling\n"
         "FindRoot: status 1\nFindRoot failed with status 1\n",
         nullptr, "velkor: no fixed point found", nullptr},
        // a negative stiffness: the integrator gives up at the first steps
        {"PontrelWithANegativeStiffness", PLANAR_INIT_DIR, {{"EI", "-5"}}, {}, {}, {PONTREL_PATH, "2"}, 2, kMon,
         "WalkToFixedPoint: map iteration failed: the integration failed, steps=1\n", nullptr, nullptr,
         "artificially returning time+tint"},
        {"VelkorWithANegativeStiffness", PLANAR_INIT_DIR, {{"EI", "-5"}}, {}, {}, {VELKOR_PATH}, 2, kMon,
         "FindRoot: no fixed point: the integration failed\n", nullptr, "velkor: no fixed point found", nullptr},
        {"BranchWithANegativeStiffness", PLANAR_INIT_DIR, {}, {}, {}, {BRANCH_PATH, "EI", "-5", "5", "2"}, 2,
         kBranchLog, "Newton: the integration failed (a map iteration of the search)\n", nullptr, nullptr,
         "EI = -5  map failed\ncrossings: 0\nbranch ended early: no fixed point found at EI = -5\n"},
        // tolbin9's hops die out: by the fifth or sixth iteration the foot
        // chatters, a touch-down located before the lift-off that led to it,
        // or a section a few 1e-9 after the iteration's start
        {"Tolbin9HopsDieIntoChatter", T9_FILES_INIT, {}, {}, {}, {PONTREL_T9_PATH, "--no-frames", "12"}, 2, kMon,
         "WalkToFixedPoint: map iteration failed: the clock went back, steps=",
         "WalkToFixedPoint: map iteration failed: the orbit chatters: state changes within a vanishing time, "
         "steps=",
         nullptr, nullptr},
        // velkor and branch from there find no fixed point (it used to be
        // "found", unstable, with five multipliers at 1)
        {"VelkorTolbin9AtTheChatter", T9_FILES_INIT, {}, {}, {PONTREL_T9_PATH, "--no-frames", "12"},
         {VELKOR_T9_PATH}, 2, kMon, "FindRoot: no fixed point: the clock went back\n",
         "FindRoot: no fixed point: the orbit chatters: state changes within a vanishing time\n",
         "its Jacobian failed", nullptr},
        {"BranchTolbin9AtTheChatter", T9_FILES_INIT, {}, {}, {PONTREL_T9_PATH, "--no-frames", "12"},
         {BRANCH_T9_PATH, "EI", "0.37490834427996", "0.38", "2"}, 2, kBranchLog,
         "Newton: the clock went back (a map iteration of the search)\n",
         "Newton: the orbit chatters: state changes within a vanishing time (a map iteration of the search)\n",
         nullptr,
         "EI = 0.37490834  map failed\n"},
        // velkor 1.4: two evaluations of the Jacobian reach their section a few
        // 1e-8 after the start, a lift-off and a touch-down between
        {"VelkorJacobianOverAChatteringIteration", PLANAR_INIT_DIR, {}, {}, {}, {VELKOR_PATH, "1.4"}, 2, kMon, "FindRoot: status 0\n", nullptr,
         "velkor: a map iteration of the Jacobian failed (the orbit chatters: state changes within a "
         "vanishing time)",
         nullptr},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolVerdicts, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
