// The planar model's column-key lists (simmodels/planar/data_keys.py and
// data_keys.gp) against pontrel's records. The main job's demo
// (tools/run_demo.sh) runs once for the suite; its pontrel_out/ holds
// pontrel's records with the lists beside them. Each key is checked by value
// against what its name says, and the README's gnuplot and numpy recipes are
// run on these records as they stand in the README.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "temp_dir.h"
#include "key_lists.h"

namespace {

const std::string run_demo = RUN_DEMO;
const std::string build_dir = BUILD_DIR;
const std::string planar_dir = PLANAR_DIR;
const std::string readme = README_PATH;
const std::string t9_keys = T9_DATA_KEYS;
const std::string gnuplot = GNUPLOT_PATH;
const std::string python = ORACLE_PYTHON_PATH;

using support::read_file;
using support::read_lines;

using support::Keys;
using support::read_keys;
using support::read_records;
using support::Row;

// The lines of the README's first fenced block of the given language.
std::string readme_block(const std::string& language) { return support::readme_block(readme, language); }

// Foot height from the leg's pitch and height: q5 - rfoot - (l1 - rfoot - r1z) cos q3 - r1x sin q3.
double foot_height(const Row& r)
{
    const double A = r["l1"] - r["rfoot"] - r["r1z"];
    return r["q5"] - r["rfoot"] - A * std::cos(r["q3"]) - r["r1x"] * std::sin(r["q3"]);
}

// Kinetic energy from the speeds, masses and pitch inertias.
double kinetic_energy(const Row& r)
{
    auto sq = [](double x) { return x * x; };
    return 0.5 * (r["i0"] * sq(r["q0_t"]) + r["m0"] * (sq(r["q1_t"]) + sq(r["q2_t"])) +
                  r["i1"] * sq(r["q3_t"]) + r["m1"] * (sq(r["q4_t"]) + sq(r["q5_t"])));
}

class DataKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work_ = support::make_temp_dir("data_keys_").string();
        ASSERT_FALSE(work_.empty());
        status_ = support::run_program("/bin/bash", {"bash", run_demo, build_dir, work_, "2"}, work_,
                                       work_ + "/demo.out", work_ + "/demo.err");
        records_ = work_ + "/pontrel_out";
        for (const auto& [name, c] : read_keys(records_ + "/data_keys.py")) col_[name] = c;
    }
    static void TearDownTestSuite()
    {
        if (!work_.empty()) support::remove_dir(work_);
    }
    void SetUp() override { ASSERT_EQ(status_, 0) << read_file(work_ + "/demo.err"); }

    // Output of program run in the records' directory; status 0 expected.
    static std::string run_in_records(const std::string& program, const std::vector<std::string>& argv)
    {
        const std::string out = records_ + "/.out", err = records_ + "/.err";
        const int status = support::run_program(program, argv, records_, out, err);
        EXPECT_EQ(status, 0) << read_file(err);
        return read_file(out);
    }

    static std::string work_, records_;
    static int status_;
    static std::map<std::string, int> col_;
};
std::string DataKeys::work_, DataKeys::records_;
int DataKeys::status_ = -1;
std::map<std::string, int> DataKeys::col_;

TEST_F(DataKeys, DemoPutsTheListsBesideTheRecords)
{
    for (const char* dir : {"/files_out/", "/pontrel_out/"})
        for (const char* f : {"data_keys.py", "data_keys.gp"}) {
            SCOPED_TRACE(std::string(dir) + f);
            EXPECT_EQ(read_file(work_ + dir + f), read_file(planar_dir + "/" + f));
        }
    EXPECT_GT(read_lines(records_ + "/hyb_states.txt").size(), 100u);
}

// The lines the generator writes: NUMBODIES and DOF, then name=column, the
// variables, "NE_" with an index, the parameters, the printable values.
TEST_F(DataKeys, ListsInTheGeneratorsFormat)
{
    const Keys py = read_keys(planar_dir + "/data_keys.py");
    const Keys gp = read_keys(planar_dir + "/data_keys.gp");
    ASSERT_EQ(py.size(), 2u + 117u);
    ASSERT_EQ(gp.size(), py.size());
    EXPECT_EQ(py[0], (std::pair<std::string, int>{"NUMBODIES", 2}));
    EXPECT_EQ(py[1], (std::pair<std::string, int>{"DOF", 6}));
    EXPECT_EQ(gp[0], py[0]);
    EXPECT_EQ(gp[1], py[1]);
    const std::regex line("[A-Za-z_][A-Za-z0-9_]*=[0-9]+");
    for (const std::string& l : read_lines(planar_dir + "/data_keys.py")) EXPECT_TRUE(std::regex_match(l, line)) << l;
    for (const std::string& l : read_lines(planar_dir + "/data_keys.gp")) EXPECT_TRUE(std::regex_match(l, line)) << l;
    std::set<std::string> names;
    for (size_t k = 2; k < py.size(); ++k) {
        EXPECT_EQ(py[k].second, static_cast<int>(k - 2)) << py[k].first; // from 0, in order
        EXPECT_EQ(gp[k].first, py[k].first);
        EXPECT_EQ(gp[k].second, py[k].second + 1); // from 1
        EXPECT_TRUE(names.insert(py[k].first).second) << "twice: " << py[k].first;
    }
    // the names of the init files for the state and the parameters
    const Keys vars = read_keys(planar_dir + "/files_init/vars.init");
    const Keys pars = read_keys(planar_dir + "/files_init/pars.init");
    ASSERT_EQ(vars.size(), 12u);
    ASSERT_EQ(pars.size(), 38u);
    auto trimmed = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(py[2 + i].first, trimmed(vars[i].first));
    for (size_t j = 0; j < 12; ++j) EXPECT_EQ(py[14 + j].first, "NE_" + std::to_string(j));
    for (size_t k = 0; k < 38; ++k) EXPECT_EQ(py[26 + k].first, trimmed(pars[k].first));

    // What tolbin9's generator run writes for the same bodies and coordinates:
    // the same first lines, and its run-time figure names in the same order.
    const Keys t9 = read_keys(t9_keys);
    ASSERT_GT(t9.size(), 26u);
    for (size_t k = 0; k < 26; ++k) EXPECT_EQ(py[k], t9[k]) << k;
    size_t at = 2;
    for (const char* figure : {"HybState", "HybImpact", "HybCount", "HybClock", "HybCondNum", "IntError",
                               "IntError_log10", "IntTStep", "IntFails", "IntSteps", "IntSings"}) {
        bool in_t9 = false;
        for (const auto& k : t9) in_t9 = in_t9 || k.first == figure;
        EXPECT_TRUE(in_t9) << figure;
        while (at < py.size() && py[at].first != figure) ++at;
        EXPECT_LT(at, py.size()) << figure << " missing or out of order";
    }
}

TEST_F(DataKeys, ColumnsHoldWhatTheirNamesSay)
{
    const auto states = read_records(records_ + "/hyb_states.txt");
    ASSERT_GT(states.size(), 100u);
    double prev_clock = -1.0, prev_count = -1.0;
    int stance = 0, flight = 0;
    for (size_t k = 0; k < states.size(); ++k) {
        SCOPED_TRACE("hyb_states.txt row " + std::to_string(k));
        ASSERT_EQ(states[k].size(), 117u);
        const Row r(states[k], col_);
        EXPECT_NEAR(r["guard_footz"], foot_height(r), 1e-13);
        const double ke = kinetic_energy(r);
        EXPECT_NEAR(r["KE"], ke, 1e-13 * (1 + ke));
        EXPECT_NEAR(r["TE"], r["KE"] + r["PE"], 1e-14);
        const double m = r["m0"] + r["m1"];
        EXPECT_NEAR(r["COMx"], (r["m0"] * r["q1"] + r["m1"] * r["q4"]) / m, 1e-14);
        EXPECT_NEAR(r["COMz"], (r["m0"] * r["q2"] + r["m1"] * r["q5"]) / m, 1e-14);
        // body coordinates: x, y, z and the angles, body 0 then body 1
        const char* ne[12] = {"q1", "", "q2", "", "q0", "", "q4", "", "q5", "", "q3", ""};
        for (int j = 0; j < 12; ++j)
            EXPECT_EQ(r["NE_" + std::to_string(j)], *ne[j] ? r[ne[j]] : 0.0) << j;
        EXPECT_NEAR(r["RealTime"], r["HybClock"] * 0.14392205388435622, 1e-15);
        // the time runs on through the walk, and so does the step counter
        EXPECT_GT(r["HybClock"], prev_clock);
        EXPECT_GT(r["HybCount"], prev_count);
        prev_clock = r["HybClock"];
        prev_count = r["HybCount"];
        EXPECT_TRUE(r["HybImpact"] == 0.0 || r["HybImpact"] == 1.0) << r["HybImpact"];
        if (r["HybState"] == 0.0) { // stance: the foot stays on the ground and rolls
            ++stance;
            EXPECT_NEAR(r["guard_footz"], 0.0, 1e-10);
            EXPECT_NEAR(r["guard_footx"], 0.0, 1e-10);
        } else { // freefall: no contact force
            ++flight;
            EXPECT_EQ(r["HybState"], 1.0);
            EXPECT_EQ(r["cst_force_footz"], 0.0);
        }
    }
    EXPECT_GT(stance, 10);
    EXPECT_GT(flight, 10);

    // The records around each touch-down: the impact flag and count, the
    // state before and after, the foot's height and vertical speed.
    const auto pre = read_records(records_ + "/hyb_preimpacts.txt");
    const auto post = read_records(records_ + "/hyb_postimpacts.txt");
    ASSERT_EQ(pre.size(), 2u);
    ASSERT_EQ(post.size(), 2u);
    for (size_t k = 0; k < pre.size(); ++k) {
        SCOPED_TRACE("impact " + std::to_string(k));
        const Row a(pre[k], col_), b(post[k], col_);
        EXPECT_EQ(a["HybImpact"], 1.0);
        EXPECT_EQ(a["HybImpactCount"], static_cast<double>(k + 1));
        EXPECT_EQ(a["HybState"], 1.0); // freefall before
        EXPECT_EQ(b["HybState"], 0.0); // stance after
        EXPECT_EQ(a["HybClock"], b["HybClock"]);
        EXPECT_NEAR(a["guard_footz"], 0.0, 1e-9); // at the located touch-down
        EXPECT_LT(a["guard_footz_t"], 0.0);        // coming down
        EXPECT_NEAR(b["guard_footz_t"], 0.0, 1e-12); // held by the plastic impact
    }
    // one record at the end of each map iteration
    const auto maps = read_records(records_ + "/hyb_maps.txt");
    ASSERT_EQ(maps.size(), 2u);
    for (size_t k = 0; k < maps.size(); ++k) {
        const Row r(maps[k], col_);
        EXPECT_EQ(r["HybMapCount"], static_cast<double>(k + 1));
        EXPECT_EQ(r["HybMapClock"], 0.0);
        EXPECT_EQ(r["HybClock"], Row(pre[k], col_)["HybClock"]);
    }
}

// The README's gnuplot script on pontrel's records: it draws its picture, and
// the same plot command, written as a table, gives the time and the foot
// height of every record.
TEST_F(DataKeys, GnuplotRecipePlotsByKeyName)
{
    ASSERT_FALSE(gnuplot.empty() || gnuplot.find("NOTFOUND") != std::string::npos)
        << "gnuplot not found: scripts/install-deps.sh installs gnuplot-nox";
    const std::string recipe = readme_block("gnuplot");
    ASSERT_NE(recipe.find("load 'data_keys.gp'"), std::string::npos) << recipe;
    support::write_file(records_ + "/foot.gp", recipe);
    run_in_records(gnuplot, {"gnuplot", "foot.gp"});
    EXPECT_EQ(read_file(records_ + "/foot_height.png").substr(0, 4), "\x89PNG");

    support::write_file(records_ + "/table.gp", recipe + "set table 'foot.txt'\n"
                                                         "set format x '%.17g'\n"
                                                         "set format y '%.17g'\n"
                                                         "replot\n"
                                                         "unset table\n");
    run_in_records(gnuplot, {"gnuplot", "table.gp"});
    std::vector<std::pair<double, double>> plotted;
    for (const std::string& l : read_lines(records_ + "/foot.txt")) {
        std::istringstream in(l);
        double t, z;
        if (l.empty() || l[0] == '#' || !(in >> t >> z)) continue;
        plotted.emplace_back(t, z);
    }
    const auto states = read_records(records_ + "/hyb_states.txt");
    ASSERT_EQ(plotted.size(), states.size());
    for (size_t k = 0; k < states.size(); ++k) {
        const Row r(states[k], col_);
        EXPECT_NEAR(plotted[k].first, r["HybClock"], 1e-15) << k;
        EXPECT_NEAR(plotted[k].second, foot_height(r), 1e-13) << k;
    }
}

// The README's numpy lines: genfromtxt keeps the empty last field as a column
// of nan; the keys pick the time and the foot height.
TEST_F(DataKeys, NumpyRecipeReadsByKeyName)
{
    const std::string recipe = readme_block("python");
    ASSERT_NE(recipe.find("genfromtxt"), std::string::npos) << recipe;
    support::write_file(records_ + "/recipe.py",
                        recipe + "np.savetxt('numpy.txt', np.column_stack([t, z]), fmt='%.17g')\n"
                                 "print(rec.shape[0], rec.shape[1], int(np.isnan(rec[:, -1]).all()))\n");
    const std::string out = run_in_records(python, {python, "recipe.py"});
    const auto states = read_records(records_ + "/hyb_states.txt");
    EXPECT_EQ(out, std::to_string(states.size()) + " 118 1\n");
    const auto tz = read_lines(records_ + "/numpy.txt");
    ASSERT_EQ(tz.size(), states.size());
    for (size_t k = 0; k < states.size(); ++k) {
        const Row r(states[k], col_);
        std::istringstream in(tz[k]);
        double t = NAN, z = NAN;
        in >> t >> z;
        EXPECT_NEAR(t, r["HybClock"], 1e-15) << k;
        EXPECT_NEAR(z, foot_height(r), 1e-13) << k;
    }
}

} // namespace
