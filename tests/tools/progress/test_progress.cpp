// The tools end to end in scratch directories: the walk's trace
// files_out/mon_walk.txt checked against the map records and mon.log, the
// progress line under a pseudo-terminal and its absence without one, the
// summary on standard error checked against the tools' data files, -h/--help,
// and --no-frames against a run with frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::read_lines;

// The paths come in as macros set by the build. The test cases below store the addresses of these
// strings rather than copies, so the strings must stay objects that live for the whole run.
const std::string velkor = VELKOR_PATH;
const std::string pontrel = PONTREL_PATH;
const std::string quastel = QUASTEL_PATH;
const std::string tolbin3_tool = TOLBIN3_TOOL;
const std::string planar_init = PLANAR_INIT_DIR;
const std::string quastel_init = QUASTEL_INIT_DIR;
const std::string tolbin3_init = TOLBIN3_FILES_INIT;
const std::string script = SCRIPT_PATH;

// Empty items are dropped, so a doubled separator or an empty string adds no empty argument: "1e-4
// 1e-8 4" split at ' ' gives three items. Quotes have no meaning here, so an argument that itself
// contains the separator can't be expressed.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

// A scratch working directory with the init files of one model and an empty
// files_out/; removed at the end.
struct Workdir {
    // Owned by this object and removed with everything in it by the destructor. Pass a Workdir by
    // reference: the destructor of a copy would remove the directory the original still uses.
    fs::path dir;
    explicit Workdir(const std::string& init)
    {
        // The order matters: the directories must exist before copy_file, which throws when a
        // source file is missing and so ends the test before any tool has run.
        dir = support::make_temp_dir("progress_test_");
        fs::create_directories(dir / "files_init");
        fs::create_directories(dir / "files_out");
        for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
            fs::copy_file(fs::path(init) / f, dir / "files_init" / f);
    }
    ~Workdir() { support::remove_dir(dir); }
    std::string file(const std::string& rel) const { return (dir / rel).string(); }
};

struct Result {
    // Starts at -1 rather than 0, so a Result that was never filled in can't pass for a successful
    // run.
    int status = -1;
    std::string out, err;
};

// Runs program directly, without a shell, so the arguments need no quoting. Both streams go to
// files, which means the tool sees no terminal on standard error; run_on_terminal is the
// counterpart that gives it one.
Result run(const Workdir& w, const std::string& program, const std::vector<std::string>& args)
{
    // By convention the first argument is the program's own path, so the caller's args start at
    // position 1.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = w.dir / ".stdout", err = w.dir / ".stderr";
    Result r;
    r.status = support::run_program(program, argv, w.dir, out, err);
    r.out = read_file(out);
    r.err = read_file(err);
    // The capture files lie inside the working directory. They are removed before returning, so
    // that NoFrames, which compares whole directories, sees what the tool left and not what this
    // helper left.
    fs::remove(out);
    fs::remove(err);
    return r;
}

// What a terminal shows of command (run by sh in the workdir under a
// pseudo-terminal from util-linux script, standard output to /dev/null).
Result run_on_terminal(const Workdir& w, const std::string& command)
{
    // The command sits inside double quotes within the sh line, so it may use single quotes around
    // paths but no double quotes. Option -e passes on the command's exit status, which the tests
    // check, -q keeps script's own messages out, and the first /dev/null takes the place of its
    // transcript file. With the tool's standard output discarded, Result::out holds its standard
    // error as the terminal shows it.
    const std::string line =
        "exec '" + script + "' -q -e -c \"" + command + " >/dev/null\" /dev/null </dev/null";
    const fs::path out = w.dir / ".terminal", err = w.dir / ".stderr";
    Result r;
    r.status = support::run_program("/bin/sh", {"sh", "-c", line}, w.dir, out, err);
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// The values of a state record ("v, v, ..., ").
std::vector<double> record(const std::string& line)
{
    // A value counts when ", " follows it: "1, 2, " gives two values and the closing separator
    // adds no third, while in "1, 2" the 2 would be left out. strtod stops at the comma by itself,
    // so the line needn't be cut up.
    std::vector<double> v;
    size_t pos = 0;
    for (size_t sep; (sep = line.find(", ", pos)) != std::string::npos; pos = sep + 2)
        v.push_back(std::strtod(line.c_str() + pos, nullptr));
    return v;
}

// Names and values of an init file ("name = value , " per line).
std::vector<std::pair<std::string, double>> init_entries(const std::string& path)
{
    // A vector and not a map, because the position of an entry is its index: map_indices and the
    // tests use it to find state variables and record columns.
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& line : read_lines(path)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        // strtod skips the blanks after '=' and stops at the blank or comma behind the number, so
        // "slope = 0.0  , " gives the pair "slope" and 0.
        out.push_back({name, std::strtod(line.c_str() + eq + 1, nullptr)});
    }
    return out;
}

// The values of mapindex.init, in file order, are positions in vars.init and equally columns of a
// record. Everything compared with the map state goes through this list, so its order is also the
// order of names the summary has to follow.
std::vector<int> map_indices(const Workdir& w)
{
    std::vector<int> idx;
    for (const auto& e : init_entries(w.file("files_init/mapindex.init")))
        idx.push_back(static_cast<int>(e.second));
    return idx;
}

// Reduces a full state or record to the map's coordinates. The access is checked: an index past
// the end, or a negative one, which turns into a huge size, throws and fails the test.
std::vector<double> pick(const std::vector<double>& v, const std::vector<int>& idx)
{
    std::vector<double> out;
    for (int i : idx) out.push_back(v.at(i));
    return out;
}

// The length of a decides the loop, so b must be at least as long. The callers pass two results of
// pick with the same index list, which have equal lengths. Empty input gives 0.
double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// The number after "key=" in text.
double value_after(const std::string& text, const std::string& key)
{
    const size_t p = text.find(key);
    // A missing key gives NaN, and a comparison with NaN fails in EXPECT_NEAR, so a log without
    // the key can't pass by accident.
    return p == std::string::npos ? NAN : std::strtod(text.c_str() + p + key.size(), nullptr);
}

std::vector<std::string> lines_of(const std::string& s) { return support::lines_of(s); }

// The whole line must be equal, indentation included. That makes it stricter than a search in the
// text: "verdict: converged" without its two leading blanks would not match.
bool has_line(const std::string& text, const std::string& line)
{
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// ---- files_out/mon_walk.txt --------------------------------------------------------------

struct WalkCase {
    // Becomes the last part of the test's name, where googletest accepts letters, digits and
    // underscores.
    const char* name;
    const std::string* tool;
    const std::string* init;
    unsigned n;
    int time_column; // column of the clock in a record, -1 when not checked
};

class WalkTrace : public ::testing::TestWithParam<WalkCase> {};

// One row per iteration; the distance of row k is the largest change of the
// map state between map record k-1 (for k = 1 the initial state) and k, the
// time that of map record k, and the last distance the verdict's diffmag.
TEST_P(WalkTrace, RowsMatchTheMapRecordsAndTheVerdict)
{
    const WalkCase& c = GetParam();
    Workdir w(*c.init);
    const Result r = run(w, *c.tool, {std::to_string(c.n)});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<std::string> rows = read_lines(w.file("files_out/mon_walk.txt"));
    // The header plus one row per iteration, so 7 lines for n = 6. This and the count of map
    // records below are ASSERTs because the loop indexes both lists without a further check.
    ASSERT_EQ(rows.size(), c.n + 1);
    EXPECT_EQ(rows[0], "# iteration time distance");

    const std::vector<std::string> maps = read_lines(w.file("files_out/hyb_maps.txt"));
    ASSERT_EQ(maps.size(), c.n);
    const std::vector<int> idx = map_indices(w);
    std::vector<double> start;
    for (const auto& e : init_entries(w.file("files_init/vars.init"))) start.push_back(e.second);
    // Row 1 has no earlier record to be measured from, so the chain starts at the initial state,
    // reduced to the same coordinates as the records.
    std::vector<double> prev = pick(start, idx);

    double last = 0.0;
    for (unsigned k = 1; k <= c.n; ++k) {
        std::istringstream in(rows[k]);
        unsigned it = 0;
        double t = 0.0, d = 0.0;
        ASSERT_TRUE(in >> it >> t >> d) << rows[k];
        // A further read has to fail here. Success would mean that a fourth column follows the
        // distance.
        std::string rest;
        EXPECT_FALSE(in >> rest) << "three columns: " << rows[k];
        EXPECT_EQ(it, k);
        const std::vector<double> rec = record(maps[k - 1]);
        const std::vector<double> cur = pick(rec, idx);
        EXPECT_NEAR(d, max_abs_diff(cur, prev), 1e-13) << "row " << k;
        if (c.time_column >= 0) {
            EXPECT_NEAR(t, rec.at(c.time_column), 1e-12) << "row " << k;
        }
        EXPECT_GT(t, 0.0);
        prev = cur;
        last = d;
    }
    const std::string verdict = read_file(w.file("files_out/mon.log"));
    // The leading blank makes the key match a whole word and not the tail of some longer name
    // ending in diffmag.
    const double diffmag = value_after(verdict, " diffmag=");
    // The tolerance is relative to the verdict's number: a diffmag of 0.002 allows a difference of
    // 2e-8, and a diffmag of 0 demands an exact 0.
    EXPECT_NEAR(last, diffmag, 1e-5 * std::fabs(diffmag)) << verdict;
}

// planar keys: HybClock is column 106 of the record
INSTANTIATE_TEST_SUITE_P(Tools, WalkTrace,
                         ::testing::Values(WalkCase{"pontrel", &pontrel, &planar_init, 6, 106},
                                           WalkCase{"quastel", &quastel, &quastel_init, 3, -1},
                                           WalkCase{"pontrel_tolbin3", &tolbin3_tool,
                                                    &tolbin3_init, 3, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The planted row shows that the file is started afresh even when no iteration follows. A tool
// that opened it at the first row, or appended to it, would leave "1 2 3" behind.
TEST(WalkTraceEdges, NoIterationsLeavesTheHeaderAlone)
{
    Workdir w(planar_init);
    support::write_file(w.file("files_out/mon_walk.txt"), "1 2 3\n"); // an older walk's rows
    const Result r = run(w, pontrel, {"0"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read_file(w.file("files_out/mon_walk.txt")), "# iteration time distance\n");
    EXPECT_EQ(read_file(w.file("files_out/mon.log")), "");
}

// ---- progress line --------------------------------------------------------------------------

struct ProgressCase {
    const char* name;
    const std::string* tool;
    const std::string* init;
    // Used in two ways: pasted into a shell command for the terminal run and split at blanks for
    // the plain run. Both give the same arguments as long as none needs quoting.
    std::string args;
    // Must contain a colon, since the test without a terminal searches for the part up to it, such
    // as "walk:".
    std::string last; // the last state of the line, as drawn
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ShownOnATerminalAndEndedWithALineEnd)
{
    const ProgressCase& c = GetParam();
    Workdir w(*c.init);
    const Result r = run_on_terminal(w, "'" + *c.tool + "' " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& t = r.out;
    // Each redraw starts with a carriage return, so the terminal's output holds the line's states
    // one after another. Searching from the end finds the final one, and including "\r" makes sure
    // the text begins a redraw.
    const size_t at = t.rfind("\r" + c.last);
    ASSERT_NE(at, std::string::npos) << t;
    // the count, then the elapsed time, then the line end (a terminal shows "\r\n")
    const size_t end = t.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // Starts one past the carriage return found above and stops before the line end, so "elapsed"
    // must stand in this last state and not in an earlier redraw.
    const std::string line = t.substr(at + 1, end - at - 1);
    EXPECT_NE(line.find("  elapsed "), std::string::npos) << line;
    EXPECT_NE(line.find(" s"), std::string::npos) << line;
    // the summary follows on a line of its own
    EXPECT_NE(t.find("summary", end), std::string::npos) << t;
}

TEST_P(Progress, AbsentWhenStandardErrorIsAFile)
{
    const ProgressCase& c = GetParam();
    Workdir w(*c.init);
    const Result r = run(w, *c.tool, split(c.args, ' '));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    // Looks for the line's opening words, here "walk:" or "velkor sweep:", and not for its full
    // last state, so that a progress line stopped at any count would be noticed too.
    EXPECT_EQ(r.err.find(c.last.substr(0, c.last.find(':') + 1)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("elapsed"), std::string::npos) << r.err;
}

// velkor 1e-4 1e-8 4 analyses the sizes 1e-4 .. 1e-7 and, since the fourth
// product stays just above 1e-8, a fifth pass: 5 passes
INSTANTIATE_TEST_SUITE_P(
    Tools, Progress,
    ::testing::Values(ProgressCase{"pontrel", &pontrel, &planar_init, "4", "walk: iteration 4/4  distance "},
                      ProgressCase{"quastel", &quastel, &quastel_init, "2", "walk: iteration 2/2  distance "},
                      ProgressCase{"pontrel_tolbin3", &tolbin3_tool, &tolbin3_init, "2",
                                   "walk: iteration 2/2  distance "},
                      ProgressCase{"velkor_sweep", &velkor, &planar_init, "1e-4 1e-8 4",
                                   "velkor sweep: pass 5/5  size 1e-08"}),
    [](const auto& info) { return std::string(info.param.name); });

// The distance drawn last is the last row of mon_walk.txt (4 digits shown).
TEST(ProgressLine, ShowsTheLastDistance)
{
    Workdir w(planar_init);
    const Result r = run_on_terminal(w, "'" + pontrel + "' 3");
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> rows = read_lines(w.file("files_out/mon_walk.txt"));
    ASSERT_EQ(rows.size(), 4u);
    double d = 0.0;
    // Reads iteration, time and distance into the same variable, each overwriting the one before,
    // so d ends up as the third column.
    std::istringstream(rows[3]) >> d >> d >> d;
    char want[64];
    // Formats the number from the file just as the line should show it, with four digits after the
    // point: 0.00123456 becomes 1.2346e-03.
    std::snprintf(want, sizeof want, "walk: iteration 3/3  distance %.4e  elapsed", d);
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST(ProgressLine, NoneForASinglePassOfVelkor)
{
    Workdir w(planar_init);
    const Result r = run_on_terminal(w, "'" + velkor + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("pass"), std::string::npos) << r.out;
    // Shows that the tool's standard error did reach the terminal. Without this, the missing
    // "pass" above could also come from an empty capture.
    EXPECT_NE(r.out.find("velkor summary:"), std::string::npos) << r.out;
}

// ---- summary ---------------------------------------------------------------------------------

// "    name = value" lines of the summary's map state, in order.
std::vector<std::pair<std::string, double>> summary_state(const std::string& err)
{
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& l : lines_of(err)) {
        // State lines are told apart by four blanks and " = ". velkor's multiplier lines, "    |m|
        // = ...", have the same shape and are kept out by the '|' at position 4. Other summary
        // lines, indented by two blanks, fail the first test.
        if (l.compare(0, 4, "    ") != 0 || l.find(" = ") == std::string::npos || l[4] == '|')
            continue;
        const size_t eq = l.find(" = ");
        std::string name = l.substr(4, eq - 4);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        out.push_back({name, std::strtod(l.c_str() + eq + 3, nullptr)});
    }
    return out;
}

// The names the summary must use: vars.init's entry names picked by mapindex.init.
std::vector<std::string> expected_names(const Workdir& w)
{
    const auto vars = init_entries(w.file("files_init/vars.init"));
    std::vector<std::string> names;
    for (int i : map_indices(w)) names.push_back(vars.at(i).first);
    return names;
}

struct SummaryCase {
    const char* name;
    const std::string* tool;
    const std::string* init;
};

class WalkSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(WalkSummary, VerdictMapStateByNameAndFiles)
{
    const SummaryCase& c = GetParam();
    Workdir w(*c.init);
    const Result r = run(w, *c.tool, {"3"});
    ASSERT_EQ(r.status, 0);
    const std::string& e = r.err;
    EXPECT_TRUE(has_line(e, base_name(*c.tool) + " summary:")) << e;
    // the shipped data converge in no tool within 3 iterations
    EXPECT_TRUE(has_line(e, "  verdict: not converged")) << e;
    EXPECT_NE(e.find("  reason:  after 3 iterations the last one still changed the map state by "),
              std::string::npos)
        << e;
    const std::vector<std::string> log = read_lines(w.file("files_out/mon.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(has_line(e, "  mon.log: " + log.back())) << e;
    EXPECT_TRUE(has_line(e, "  map state reached:")) << e;

    const auto state = summary_state(e);
    const std::vector<std::string> names = expected_names(w);
    ASSERT_EQ(state.size(), names.size()) << e;
    // The last record belongs to the third and final iteration. Reduced by the same index list as
    // the names, its entry j is the value that must stand beside name j.
    const std::vector<double> last = pick(record(read_lines(w.file("files_out/hyb_maps.txt")).back()),
                                          map_indices(w));
    for (size_t j = 0; j < names.size(); ++j) {
        EXPECT_EQ(state[j].first, names[j]);
        // The factor 1 + |x| makes the tolerance absolute near zero and relative for large values:
        // 1e-14 at 0 and 1e-12 at 99.
        EXPECT_NEAR(state[j].second, last[j], 1e-14 * (1 + std::fabs(last[j]))) << names[j];
    }
    EXPECT_NE(e.find("  files written: files_out/hyb.log, "), std::string::npos) << e;
    EXPECT_NE(e.find("hyb_maps.txt"), std::string::npos);
    EXPECT_NE(e.find("mon_walk.txt"), std::string::npos);
    EXPECT_NE(e.find("  left empty: "), std::string::npos);
    EXPECT_TRUE(has_line(e, "  to be saved at exit: files_init/Hyb_Variables.init, Hyb_Parameters.init"));
}

INSTANTIATE_TEST_SUITE_P(Tools, WalkSummary,
                         ::testing::Values(SummaryCase{"pontrel", &pontrel, &planar_init},
                                           SummaryCase{"quastel", &quastel, &quastel_init},
                                           SummaryCase{"pontrel_tolbin3", &tolbin3_tool, &tolbin3_init}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkSummaryEdges, NoIterations)
{
    Workdir w(planar_init);
    const Result r = run(w, pontrel, {"0"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.err, "  verdict: no iterations")) << r.err;
    const auto state = summary_state(r.err);
    const auto vars = init_entries(w.file("files_init/vars.init"));
    const std::vector<int> idx = map_indices(w);
    ASSERT_EQ(state.size(), idx.size());
    // With no iteration run, the state reported has to be the start state from vars.init, up to
    // the few units in the last place that EXPECT_DOUBLE_EQ allows.
    for (size_t j = 0; j < idx.size(); ++j) EXPECT_DOUBLE_EQ(state[j].second, vars[idx[j]].second);
}

// On level ground (slope, parameter 12, set to 0) quastel's wheel rolls
// steadily: the walk converges and the fixed point is the saved state.
TEST(WalkSummaryEdges, ConvergedWalkNamesItsFixedPoint)
{
    Workdir w(quastel_init);
    std::vector<std::string> pars = read_lines(w.file("files_init/pars.init"));
    ASSERT_GT(pars.size(), 12u);
    // The line is replaced by position, so its name is checked first. If the order in pars.init
    // changes, the test stops here instead of setting some other parameter to 0.
    ASSERT_EQ(pars[12].rfind("slope", 0), 0u) << pars[12];
    pars[12] = "slope = 0.0  , ";
    std::string text;
    for (const std::string& l : pars) text += l + "\n";
    support::write_file(w.file("files_init/pars.init"), text);

    const Result r = run(w, quastel, {"2"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.err, "  verdict: converged")) << r.err;
    EXPECT_NE(r.err.find("  reason:  the last of 2 iterations changed the map state by "),
              std::string::npos);
    EXPECT_NE(r.err.find("at most the tolerance 1e-12"), std::string::npos);
    EXPECT_TRUE(has_line(r.err, "  fixed point (map state):")) << r.err;
    const auto state = summary_state(r.err);
    // Read after run has returned, because the tool saves this file at its exit. Its entries are
    // looked up with the indices meant for vars.init, so both files must list the variables in the
    // same order.
    const auto saved = init_entries(w.file("files_init/Hyb_Variables.init"));
    const std::vector<int> idx = map_indices(w);
    ASSERT_EQ(state.size(), idx.size());
    for (size_t j = 0; j < idx.size(); ++j)
        EXPECT_NEAR(state[j].second, saved.at(idx[j]).second,
                    1e-15 * (1 + std::fabs(saved[idx[j]].second)));
}

// velkor's multipliers: the eigenvalues of mon_eigvals.txt's first block,
// sorted by modulus (largest first), each stable exactly when inside the
// unit circle; the fixed point is mon_roots.txt's record.
TEST(VelkorSummary, MultipliersSortedByModulusWithStability)
{
    Workdir w(planar_init);
    const Result r = run(w, velkor, {});
    ASSERT_EQ(r.status, 0);
    // Compares the first 24 characters, the length of the expected line with its line end; further
    // output may follow.
    EXPECT_EQ(r.out.compare(0, 24, "perturbation size:1e-06\n"), 0);
    const std::string& e = r.err;
    EXPECT_TRUE(has_line(e, "velkor summary:")) << e;

    std::vector<double> mods;
    for (const std::string& l : read_lines(w.file("files_out/mon_eigvals.txt"))) {
        double re = 0, im = 0, count = 0;
        std::istringstream(l) >> re >> im >> count;
        // The third column numbers the block, and 0 selects the first. The modulus is the length
        // of the complex number: 0.6 and 0.8 give 1, the edge of the unit circle. Both members of
        // a conjugate pair are kept, with equal moduli.
        if (count == 0) mods.push_back(std::hypot(re, im));
    }
    ASSERT_EQ(mods.size(), 6u);
    // Sorting through reverse iterators puts the largest modulus first, the order in which the
    // summary must list its lines.
    std::sort(mods.rbegin(), mods.rend());
    const long outside = std::count_if(mods.begin(), mods.end(), [](double m) { return m > 1; });

    std::vector<std::string> lines;
    for (const std::string& l : lines_of(e))
        if (l.compare(0, 10, "    |m| = ") == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u) << e;
    for (size_t j = 0; j < 6; ++j) {
        // Offset 10 is the length of the prefix "    |m| = " matched above; the two must change
        // together.
        const double m = std::strtod(lines[j].c_str() + 10, nullptr);
        // The fixed part keeps the tolerance from shrinking to nothing for a multiplier at or near
        // 0, where the relative part vanishes.
        EXPECT_NEAR(m, mods[j], 1e-7 * mods[j] + 1e-12) << lines[j];
        // The two leading blanks are needed: "unstable" ends in "stable", so comparing line ends
        // without them would accept an unstable line as a stable one.
        const std::string kind = mods[j] < 1 ? "  stable" : "  unstable";
        EXPECT_EQ(lines[j].substr(lines[j].size() - kind.size()), kind) << lines[j];
    }
    const std::string verdict =
        outside == 0 ? "  verdict: fixed point found; stable (all 6 multipliers inside the unit circle)"
                     : "  verdict: fixed point found; unstable (" + std::to_string(outside) +
                           " of 6 multipliers outside the unit circle)";
    EXPECT_TRUE(has_line(e, verdict)) << e;

    const auto state = summary_state(e);
    const std::vector<std::string> names = expected_names(w);
    // The first record of mon_roots.txt, reduced to the map's coordinates, so that its entries
    // line up with the names and the summary's values.
    const std::vector<double> root =
        pick(record(read_lines(w.file("files_out/mon_roots.txt")).at(0)), map_indices(w));
    ASSERT_EQ(state.size(), names.size()) << e;
    for (size_t j = 0; j < names.size(); ++j) {
        EXPECT_EQ(state[j].first, names[j]);
        EXPECT_NEAR(state[j].second, root[j], 1e-9 * (1 + std::fabs(root[j])));
    }
    EXPECT_NE(e.find("velkor_eigvectgraphs.tex"), std::string::npos) << e;
}

TEST(VelkorSummary, SweepNamesItsLastPass)
{
    Workdir w(planar_init);
    const Result r = run(w, velkor, {"1e-4", "1e-8", "4"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.err, "velkor summary (last of 5 passes):")) << r.err;
    // The fifth size lies just above 1e-8 and appears in the summary rounded to 1e-08.
    EXPECT_NE(r.err.find("perturbation size 1e-08)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("velkor_eigvect"), std::string::npos) << "a sweep writes no report files";
}

// ---- help ------------------------------------------------------------------------------------

std::vector<std::string> all_programs()
{
    std::vector<std::string> p{velkor, pontrel, quastel};
    // The build passes each list as one string with '|' between the paths. An empty list adds
    // nothing, because split drops empty items.
    for (const std::string& t : split(MODEL_TOOLS, '|')) p.push_back(t);
    for (const std::string& t : split(VELKOR_TOOLS, '|')) p.push_back(t);
    return p;
}

TEST(Help, EveryToolPrintsItsUsageAndExitsZero)
{
    // The last form puts a count before the option: help must win over it, and no five iterations
    // may run.
    const std::vector<std::vector<std::string>> forms{{"-h"}, {"--help"}, {"5", "--help"}};
    for (const std::string& tool : all_programs()) {
        for (const auto& args : forms) {
            Workdir w(planar_init);
            const Result r = run(w, tool, args);
            const std::string name = base_name(tool);
            SCOPED_TRACE(name + " " + args.back());
            EXPECT_EQ(r.status, 0);
            // The 7 is the length of "Usage: " and the final 1 a blank, which makes 15 characters
            // for pontrel. The blank ends the name, so a longer name that merely begins the same
            // way is refused.
            EXPECT_EQ(r.out.compare(0, 7 + name.size() + 1, "Usage: " + name + " "), 0) << r.out;
            for (const char* part : {"Reads:", "Writes:", "files_init/", "files_out/", "mon.log",
                                     "Directory layout"})
                EXPECT_NE(r.out.find(part), std::string::npos) << part;
            EXPECT_EQ(r.err, "");
            // nothing is constructed: files_out/ stays empty
            EXPECT_TRUE(fs::is_empty(w.dir / "files_out"));
            // Tests for names that don't begin with velkor: searching backwards from position 0
            // can match at the start alone. Those tools must offer --no-frames in their help.
            if (name.rfind("velkor", 0) != 0) {
                EXPECT_NE(r.out.find("--no-frames"), std::string::npos);
            }
            if (name == "quastel" || name == "velkor_quastel") {
                EXPECT_EQ(r.out.find("pontrel"), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("rolling-contact model"), std::string::npos) << r.out;
                EXPECT_EQ(r.out.find("planar"), std::string::npos) << r.out;
            }
            if (name == "velkor_tolbin9") {
                EXPECT_NE(r.out.find("generated by tolbin9"), std::string::npos) << r.out;
            }
        }
    }
}

TEST(Help, BannersStayAsTheyWere)
{
    const std::string stars(74, '*');
    const std::string banner = stars + "\npontrel <# of iterations>\n\n"
                                       "Iterate map until convergence to a stable fixed point or \n"
                                       "maximum iterations reached.\n" +
                               stars + "\n";
    // Both tools are held to the same text, so quastel too must print the banner that names
    // pontrel.
    for (const std::string* tool : {&pontrel, &quastel}) {
        Workdir w(planar_init);
        const Result r = run(w, *tool, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner) << *tool;
        const Result f = run(w, *tool, {"--no-frames"}); // an option is no count
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.out, banner) << *tool;
    }
}

// ---- --no-frames -------------------------------------------------------------------------------

struct FramesCase {
    const char* name;
    const std::string* tool;
    const std::string* init;
    // Must carry the same iteration count as the field below, or the two runs would differ by more
    // than the switch. The cases place the switch before the count and after it, so both orders
    // are covered.
    std::vector<std::string> args; // with the switch
    std::string count;
};

class NoFrames : public ::testing::TestWithParam<FramesCase> {};

TEST_P(NoFrames, EveryOtherFileIsUnchangedAndNoFrameIsWritten)
{
    const FramesCase& c = GetParam();
    // Two directories filled from the same init files: neither run may start from what the other
    // has saved or written.
    Workdir with(*c.init), without(*c.init);
    const Result a = run(with, *c.tool, {c.count});
    const Result b = run(without, *c.tool, c.args);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.out, b.out);
    const auto fa = support::file_tree(with.dir), fb = support::file_tree(without.dir);
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [path, text] : fa) {
        // Equal sizes together with each path of the first tree found in the second mean that both
        // runs left the same set of files, so a file missing or added by the switch is noticed.
        ASSERT_EQ(fb.count(path), 1u) << path;
        if (path == "files_out/hyb_states.txt") {
            EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 100) << "frames without the switch";
            EXPECT_EQ(fb.at(path), "") << "no frame with the switch";
        } else {
            // Compared inside EXPECT_TRUE, so that a failure names the path; EXPECT_EQ would print
            // both texts.
            EXPECT_TRUE(text == fb.at(path)) << path << " differs";
        }
    }
    // Two empty files would also count as equal above. These checks make sure that the comparison
    // covered real map and impact records.
    EXPECT_GT(fa.at("files_out/hyb_maps.txt").size(), 0u);
    EXPECT_GT(fa.at("files_out/hyb_preimpacts.txt").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, NoFrames,
    ::testing::Values(FramesCase{"pontrel", &pontrel, &planar_init, {"--no-frames", "4"}, "4"},
                      FramesCase{"quastel", &quastel, &quastel_init, {"3", "--no-frames"}, "3"},
                      FramesCase{"pontrel_tolbin3", &tolbin3_tool, &tolbin3_init,
                                 {"--no-frames", "3"}, "3"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
