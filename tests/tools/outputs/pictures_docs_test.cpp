// The plot scripts (scripts/plot/) draw real pictures from real output, the
// LaTeX wrappers (docs/latex/) compile with pdflatex against what velkor and
// the model programs write, and the sandbox script names where shellinit.sh
// really lands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "outputs_runs.h"

namespace {

using namespace outputs_test;
using support::read_file;
using support::read_lines;

const fs::path plot = source / "scripts/plot";

// A scratch directory under the build tree, made fresh for each test.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        RequireRuns();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = runs.parent_path() / "scratch" / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // The PNG check of png_check.py: a real picture, not one colour; with a
    // colour, at least min pixels of it (the drawn data).
    void ExpectPicture(const fs::path& png, const std::string& rgb = "", int min = 0)
    {
        std::vector<std::string> argv{python, (source / "tests/tools/outputs/png_check.py").string(), png.string()};
        if (!rgb.empty()) {
            argv.push_back(rgb);
            argv.push_back(std::to_string(min));
        }
        const Result r = RunIn(argv, dir_);
        EXPECT_EQ(r.status, 0) << png << ": " << r.out << r.err;
    }
    fs::path dir_;
};

// gnuplot's first line colour and the multipliers' red
const std::string kLine = "148,0,211", kRed = "255,0,0";

struct ColumnsCase {
    const char* records;  // under the runs
    const char* keys;     // key list, from the source tree
    const char* x;
    const char* y;
    int min;  // pixels of the line colour at least
};

void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.records << ": " << c.y << " against " << c.x; }

std::string CaseName(const ::testing::TestParamInfo<ColumnsCase>& info)
{
    std::string name = std::string(info.param.records).substr(0, std::string(info.param.records).find('/')) + "_" +
                       info.param.y + "_" + info.param.x;
    return std::to_string(info.index) + "_" + name;
}

class ColumnsPicture : public Scratch, public ::testing::WithParamInterface<ColumnsCase> {};

TEST_P(ColumnsPicture, TwoColumnsByKeyName)
{
    const ColumnsCase& c = GetParam();
    const fs::path png = dir_ / "picture.png";
    const Result r = RunIn({"/bin/bash", (plot / "columns.sh").string(), (runs / c.records).string(), c.x, c.y,
                          png.string(), (source / c.keys).string()},
                         dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, png.string() + "\n");
    ExpectPicture(png, kLine, c.min);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ColumnsPicture,
    ::testing::Values(
        ColumnsCase{"quastel_slope/files_out/hyb_states.txt", "quastel/data_keys.gp", "HybClock", "TE", 200},
        ColumnsCase{"quastel_slope/files_out/hyb_states.txt", "quastel/data_keys.gp", "q0", "cst_force_contactz", 200},
        ColumnsCase{"quastel_level/files_out/hyb_maps.txt", "quastel/data_keys.gp", "HybMapCount", "w4", 40},
        ColumnsCase{"planar/pontrel_out/hyb_states.txt", "simmodels/planar/data_keys.gp", "HybClock", "guard_footz", 200},
        ColumnsCase{"planar/pontrel_out/hyb_maps.txt", "simmodels/planar/data_keys.gp", "q0", "q3", 30}),
    CaseName);

// Without a key list argument the list beside the records is used; a name
// that is no key is refused with its name, and no picture is written.
TEST_F(Scratch, ColumnsDefaultsAndUnknownKey)
{
    const fs::path records = runs / "quastel_slope/files_out/hyb_maps.txt";
    fs::copy_file(records, dir_ / "hyb_maps.txt");
    fs::copy_file(source / "quastel/data_keys.gp", dir_ / "data_keys.gp");
    Result r = RunIn({"/bin/bash", (plot / "columns.sh").string(), "hyb_maps.txt", "HybClock", "KE"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hyb_maps_KE_HybClock.png\n");
    ExpectPicture(dir_ / "hyb_maps_KE_HybClock.png", kLine, 20);
    r = RunIn({"/bin/bash", (plot / "columns.sh").string(), "hyb_maps.txt", "HybClock", "guard_footz", "x.png"}, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no column named 'guard_footz' in ./data_keys.gp"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

// velkor's multipliers of the planar fixed point, the last block of its file.
TEST_F(Scratch, MultipliersAgainstTheUnitCircle)
{
    const fs::path work = dir_ / "work";
    fs::create_directories(work / "files_out");
    fs::copy_file(runs / "planar/files_out/mon_eigvals.txt", work / "files_out/mon_eigvals.txt");
    const Result r = RunIn({"/bin/bash", (plot / "multipliers.sh").string()}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "files_out/multipliers.png\n");
    ExpectPicture(work / "files_out/multipliers.png", kRed, 200);
}

// The walk's convergence from a sample in mon_walk.txt's format, made from
// quastel's map records: its last distance is the walk's own diffmag.
TEST_F(Scratch, WalkConvergence)
{
    const fs::path run = runs / "quastel_slope";
    Result r = RunIn({"/bin/bash", (plot / "walk_from_maps.sh").string(), (run / "files_out/hyb_maps.txt").string(),
                    (run / "files_init/mapindex.init").string(), (run / "files_init/Hyb_Variables.last").string()},
                   dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = support::lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    double last = NAN;
    for (size_t k = 0; k < lines.size(); ++k) {
        std::istringstream in(lines[k]);
        int it = 0;
        double t = 0, d = 0;
        ASSERT_TRUE(in >> it >> t >> d) << lines[k];
        EXPECT_EQ(it, static_cast<int>(k + 1));
        EXPECT_GT(d, 0.0);
        last = d;
    }
    const std::string log = read_file(run / "files_out/mon.log");
    const auto at = log.find(" diffmag=");
    ASSERT_NE(at, std::string::npos) << log;
    const double diffmag = std::strtod(log.c_str() + at + 9, nullptr);
    EXPECT_NEAR(last, diffmag, 1e-5 * diffmag);

    support::write_file(dir_ / "mon_walk.txt", "# iteration time distance\n" + r.out);
    r = RunIn({"/bin/bash", (plot / "walk.sh").string(), "mon_walk.txt", "walk.png"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "walk.png\n");
    ExpectPicture(dir_ / "walk.png", kLine, 100);
}

// The checker itself refuses what is no picture and a blank one.
TEST_F(Scratch, CheckerRefusesBlankAndBrokenPictures)
{
    support::write_file(dir_ / "text.png", "not a picture\n");
    const std::string blank =
        "import struct, zlib\n"
        "def chunk(k, b): return struct.pack('>I', len(b)) + k + b + struct.pack('>I', zlib.crc32(k + b))\n"
        "rows = b''.join(b'\\x00' + b'\\xff' * 3 * 200 for _ in range(150))\n"
        "open('blank.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 200, "
        "150, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n";
    ASSERT_EQ(RunIn({python, "-c", blank}, dir_).status, 0);
    for (const char* f : {"text.png", "blank.png"}) {
        const Result r = RunIn({python, (source / "tests/tools/outputs/png_check.py").string(), f}, dir_);
        EXPECT_EQ(r.status, 1) << f << ": " << r.out;
    }
    EXPECT_NE(RunIn({python, (source / "tests/tools/outputs/png_check.py").string(), "blank.png"}, dir_).out.find(
                  "every pixel has the same colour"),
              std::string::npos);
}

// pdflatex on a wrapper, run where the included files are; true when it
// made a PDF without an error line in its log.
void ExpectCompiles(const fs::path& dir, const std::string& wrapper)
{
    const Result r = RunIn({"/usr/bin/pdflatex", "-interaction=nonstopmode", "-halt-on-error",
                          (source / "docs/latex" / wrapper).string()},
                         dir);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string stem = wrapper.substr(0, wrapper.size() - 4);
    EXPECT_EQ(read_file(dir / (stem + ".pdf")).substr(0, 5), "%PDF-") << dir;
    for (const std::string& l : read_lines(dir / (stem + ".log")))
        EXPECT_NE(l.substr(0, 1), "!") << l;
}

TEST_F(Scratch, EigenvectorPicturesCompile)
{
    const std::string tex = read_file(runs / "planar/files_out/velkor_eigvectgraphs.tex");
    ASSERT_NE(tex.find("\\vcompf"), std::string::npos);
    support::write_file(dir_ / "velkor_eigvectgraphs.tex", tex);
    ExpectCompiles(dir_, "eigvectgraphs_wrapper.tex");
}

class LogsCompile : public Scratch, public ::testing::WithParamInterface<int> {};

TEST_P(LogsCompile, BothLogsOfTheModelProgram)
{
    const fs::path work = runs / ("box" + std::to_string(GetParam())) / "work";
    for (const char* f : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        ASSERT_GT(fs::file_size(work / f), 100u) << f;
        fs::copy_file(work / f, dir_ / f);
    }
    ExpectCompiles(dir_, "log_wrapper.tex");
}

INSTANTIATE_TEST_SUITE_P(Programs, LogsCompile, ::testing::Range(2, 10));

// The sandbox summary names the directory that holds shellinit.sh: the
// project directory itself for tolbin2 and tolbin3, its scripts/ otherwise.
class SandboxSummary : public ::testing::TestWithParam<int> {};

TEST_P(SandboxSummary, ShellScriptWhereItLands)
{
    RequireRuns();
    const int n = GetParam();
    const fs::path box = runs / ("box" + std::to_string(n));
    const std::string out = read_file(runs / ("box" + std::to_string(n) + ".out"));
    const std::string want = (box / "home/cpp/Trevolt").string() + (n <= 3 ? "" : "/scripts");
    EXPECT_NE(out.find("  shellinit.sh                  " + want + "\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(fs::path(want) / "shellinit.sh")) << want;
}

INSTANTIATE_TEST_SUITE_P(Programs, SandboxSummary, ::testing::Range(2, 10));

} // namespace

namespace {

// The guide names every file that the runs leave in files_init/, files_out/,
// the model programs' working directory and installation, and quotes the
// tools' lines as they are written.
TEST(FilesGuide, NamesEveryFileOfTheRuns)
{
    RequireRuns();
    const std::string guide = read_file(source / "docs/files.md");
    ASSERT_FALSE(guide.empty());
    std::set<std::string> names;
    for (const char* d : {"quastel_slope/files_init", "quastel_slope/files_out", "quastel_level/files_init",
                          "planar/files_init", "planar/files_out", "box2/home", "box2/work", "box9/home",
                          "box9/work"})
        for (const auto& e : fs::recursive_directory_iterator(runs / d))
            if (e.is_regular_file()) names.insert(e.path().filename().string());
    EXPECT_GT(names.size(), 40u);
    for (const std::string& n : names) {
        // the output records and fragments by name, the run's own scratch files aside
        if (n == "auto_temporary_declares.h" || n.substr(n.size() - 4) == ".png" || n.rfind(".run.", 0) == 0) continue;
        EXPECT_NE(guide.find("`" + n + "`"), std::string::npos) << n;
    }
    const std::string hyb = read_file(runs / "quastel_slope/files_out/hyb.log");
    const std::string missing = "couldn't open files_init/Hyb_Variables.init for reading";
    EXPECT_NE(hyb.find(missing), std::string::npos);
    EXPECT_NE(guide.find(missing), std::string::npos);
    const std::vector<std::pair<const char*, const char*>> verdicts = {
        {"quastel_slope/files_out/mon.log", "WalkToFixedPoint: reached max steps before convergence: steps="},
        {"quastel_level/files_out/mon.log", "WalkToFixedPoint: converged with steps="},
        {"planar/files_out/mon.log", "FindRoot: status 0"}};
    for (const auto& [log, line] : verdicts) {
        EXPECT_EQ(read_file(runs / log).rfind(line, 0), 0u) << log;
        EXPECT_NE(guide.find(line), std::string::npos) << line;
    }
}

} // namespace
