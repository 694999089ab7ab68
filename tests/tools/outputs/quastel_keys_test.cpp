// quastel's column keys: the table of quastel/record_columns.h, the shipped
// lists printed from it, and every key by value on quastel's real records
// (the demo's runs on the shipped slope and on level ground), against the
// mechanics the name stands for: energies and centre of mass from the masses
// and speeds, the constraints that hold in each contact state, the contact
// force of steady rolling, the impulse of a touchdown, the clock of a wheel
// rolling at constant speed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "outputs_runs.h"
#include "record_columns.h"

namespace {

using namespace outputs_test;
using support::read_file;
using support::read_lines;

// The record printer writes the state, the body coordinates, the 16
// parameters, 54 model values and 16 runtime values.
static_assert(record_keys::Count == 24 + 12 + 16 + 54 + 16);
static_assert(record_keys::Column("q0") == 0 && record_keys::Column("w0") == 12);
static_assert(record_keys::Column("NE_0") == 24 && record_keys::Column("NE_11") == 35);
static_assert(record_keys::Column("m_wheel") == 36 && record_keys::Column("spare15") == 51);
static_assert(record_keys::Column("guard_rolling") == 79 && record_keys::Column("cst_force_contactz") == 84);
static_assert(record_keys::Column("KE") == 100 && record_keys::Column("TE") == 102);
static_assert(record_keys::Column("HybState") == 106 && record_keys::Column("HybClock") == 111);
static_assert(record_keys::Column("IntSings") == 121 && record_keys::Column("nothing") == -1);

std::string Printed(int base)
{
    std::ostringstream os;
    record_keys::PrintDataKeys(os, base);
    return os.str();
}

TEST(QuastelKeys, ShippedListsArePrintedFromTheTable)
{
    EXPECT_EQ(read_file(source / "quastel/data_keys.py"), Printed(0))
        << "regenerate: build/tests/tools/outputs/quastel_data_keys 0 > quastel/data_keys.py";
    EXPECT_EQ(read_file(source / "quastel/data_keys.gp"), Printed(1))
        << "regenerate: build/tests/tools/outputs/quastel_data_keys 1 > quastel/data_keys.gp";
}

// The generator's format: NUMBODIES, DOF, then name=column, unique
// identifiers, columns from 0 and from 1; the parameters under their names
// in the shipped pars.init; the names the model's functions carry.
TEST(QuastelKeys, ListsInTheGeneratorsFormat)
{
    const Keys py = ReadKeys(source / "quastel/data_keys.py");
    const Keys gp = ReadKeys(source / "quastel/data_keys.gp");
    ASSERT_EQ(py.size(), 2u + 122u);
    ASSERT_EQ(gp.size(), py.size());
    EXPECT_EQ(py[0], (std::pair<std::string, int>{"NUMBODIES", 2}));
    EXPECT_EQ(py[1], (std::pair<std::string, int>{"DOF", 12}));
    EXPECT_EQ(gp[0], py[0]);
    EXPECT_EQ(gp[1], py[1]);
    const std::regex ident("[A-Za-z_][A-Za-z0-9_]*");
    std::set<std::string> names;
    for (size_t k = 2; k < py.size(); ++k) {
        EXPECT_EQ(py[k].second, static_cast<int>(k - 2)) << py[k].first;
        EXPECT_EQ(gp[k].first, py[k].first);
        EXPECT_EQ(gp[k].second, py[k].second + 1);
        EXPECT_TRUE(std::regex_match(py[k].first, ident)) << py[k].first;
        EXPECT_TRUE(names.insert(py[k].first).second) << "twice: " << py[k].first;
    }
    const Keys pars = ReadKeys(source / "quastel/files_init/pars.init");
    ASSERT_EQ(pars.size(), 16u);
    for (size_t j = 0; j < 16; ++j)
        EXPECT_EQ(py[2 + 36 + j].first + " ", pars[j].first) << j;
    const std::map<std::string, int> named = {
        {"guard_vseatx_tt", 53}, {"guard_vseaty_tt", 55}, {"guard_contactx_t", 64},
        {"guard_contactx_tt", 65}, {"guard_contacty_t", 66}, {"guard_contacty_tt", 67},
        {"guard_contactz_tt", 69}, {"guard_npz", 73}, {"guard_npz_t_alt", 77},
        {"guard_npz_tt_alt", 78}, {"guard_rolling", 79}, {"cst_force_contactz", 84}};
    for (const auto& [name, c] : named) EXPECT_EQ(record_keys::Column(name), c) << name;
    // the runtime columns carry the planar model's names, in the same order
    const Keys planar = ReadKeys(source / "simmodels/planar/data_keys.py");
    for (size_t k = 0; k < 16; ++k)
        EXPECT_EQ(py[py.size() - 16 + k].first, planar[planar.size() - 16 + k].first) << k;
}

// Records of one run, with the run's key list (the demo's copy in files_out/).
struct RunFiles {
    fs::path dir;
    std::map<std::string, int> col;
    std::map<std::string, std::vector<std::vector<double>>> files;
};

RunFiles LoadRun(const std::string& name)
{
    RunFiles r;
    r.dir = runs / name;
    for (const auto& [key, c] : ReadKeys(r.dir / "files_out/data_keys.py")) r.col[key] = c;
    for (const char* f : {"hyb_states.txt", "hyb_preimpacts.txt", "hyb_postimpacts.txt",
                          "hyb_guardroots.txt", "hyb_errors.txt", "hyb_maps.txt"})
        r.files[f] = ReadRecords(r.dir / "files_out" / f);
    return r;
}

class QuastelRecords : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        RequireRuns();
        run_ = LoadRun(GetParam());
    }
    RunFiles run_;
};

TEST_P(QuastelRecords, DemoPutsTheListsBesideTheRecords)
{
    for (const char* f : {"data_keys.py", "data_keys.gp"})
        EXPECT_EQ(read_file(run_.dir / "files_out" / f), read_file(source / "quastel" / f)) << f;
}

// Every record of every file has the table's column count.
TEST_P(QuastelRecords, EveryRecordHasTheTablesColumns)
{
    size_t seen = 0;
    for (const auto& [file, rows] : run_.files)
        for (const auto& v : rows) {
            EXPECT_EQ(v.size(), static_cast<size_t>(record_keys::Count)) << file;
            ++seen;
        }
    EXPECT_GT(run_.files["hyb_states.txt"].size(), 100u);
    EXPECT_EQ(run_.files["hyb_maps.txt"].size(), 4u);
    EXPECT_GE(run_.files["hyb_postimpacts.txt"].size(), 1u);
    EXPECT_GT(seen, 100u);
}

// Values that follow from other columns by closed forms, on every record.
TEST_P(QuastelRecords, ModelValuesByName)
{
    const double pars_slope = std::string(GetParam()) == "quastel_level" ? 0.0 : 0.05;
    for (const auto& [file, rows] : run_.files)
        for (const auto& v : rows) {
            SCOPED_TRACE(file);
            const Row r(v, run_.col);
            auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
            // parameters under their names
            EXPECT_EQ(r["m_wheel"], 1.0);
            EXPECT_EQ(r["m_seat"], 0.5);
            EXPECT_EQ(r["r_wheel"], 1.0);
            EXPECT_NEAR(r["r_rim"], 0.1, 1e-16);
            EXPECT_EQ(r["l_seat"], 0.5);
            EXPECT_EQ(r["g"], 1.0);
            EXPECT_NEAR(r["slope"], pars_slope, 1e-16);
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(r["NE_" + std::to_string(i)], r["q" + std::to_string(i)]);
            const double mw = r["m_wheel"], ms = r["m_seat"], g = r["g"], a = r["slope"];
            auto sq = [](double x) { return x * x; };
            const double ke =
                0.5 * (mw * (sq(r["w0"]) + sq(r["w1"]) + sq(r["w2"])) + r["Ix_wheel"] * sq(r["w3"]) +
                       r["Iy_wheel"] * sq(r["w4"]) + r["Iz_wheel"] * sq(r["w5"]) +
                       ms * (sq(r["w6"]) + sq(r["w7"]) + sq(r["w8"])) + r["Ix_seat"] * sq(r["w9"]) +
                       r["Iy_seat"] * sq(r["w10"]) + r["Iz_seat"] * sq(r["w11"]));
            // height above the ground against gravity, distance down the slope with it
            const double pe = g * (std::cos(a) * (mw * r["q2"] + ms * r["q8"]) -
                                   std::sin(a) * (mw * r["q0"] + ms * r["q6"]));
            EXPECT_TRUE(near(r["KE"], ke)) << r["KE"] << " " << ke;
            EXPECT_TRUE(near(r["PE"], pe)) << r["PE"] << " " << pe;
            EXPECT_TRUE(near(r["TE"], r["KE"] + r["PE"])) << r["TE"];
            EXPECT_TRUE(near(r["COMx"], (mw * r["q0"] + ms * r["q6"]) / (mw + ms)));
            EXPECT_TRUE(near(r["COMy"], (mw * r["q1"] + ms * r["q7"]) / (mw + ms)));
            EXPECT_TRUE(near(r["COMz"], (mw * r["q2"] + ms * r["q8"]) / (mw + ms)));
            EXPECT_TRUE(near(r["guard_rolling"], 2 * M_PI - r["q4"]));
            // lowest point of the rim above the ground
            const double R = r["r_wheel"], rho = r["r_rim"];
            EXPECT_TRUE(near(r["guard_npz"], r["q2"] - rho - (R - rho) * std::cos(r["q3"])));
            EXPECT_TRUE(near(r["guard_contactz_t"], r["guard_npz_t_alt"]));
            EXPECT_TRUE(near(r["guard_contactz_tt"], r["guard_npz_tt_alt"]));
            // the error is printed with 16 decimals, its log10 from the full value
            EXPECT_NEAR(std::pow(10.0, r["IntError_log10"]), std::fabs(r["IntError"]), 0.51e-16);
            const double state = r["HybState"];
            EXPECT_TRUE(state == 0.0 || state == 1.0 || state == 2.0) << state;
            // the hinge holds in both states: seat centre l_seat from the wheel centre
            EXPECT_NEAR(r["seat_dist2"], 0.0, 1e-9);
            for (const char* c : {"guard_leantie", "guard_headtie", "guard_leantie_t", "guard_headtie_t",
                                  "guard_vseatx_t", "guard_vseaty_t", "guard_vseatz_t"})
                EXPECT_NEAR(r[c], 0.0, 1e-9) << c;
            if (state == 0.0) {
                // rolling: the contact point touches the ground and does not slip
                for (const char* c : {"guard_npz", "guard_contactx_t", "guard_contacty_t",
                                      "guard_contactz_t", "guard_seatz"})
                    EXPECT_NEAR(r[c], 0.0, 1e-9) << c;
                EXPECT_GT(r["cst_force_contactz"], 0.0);
            } else {
                for (const char* c : {"cst_force_contactx", "cst_force_contacty", "cst_force_contactz"})
                    EXPECT_EQ(r[c], 0.0) << c;
            }
            if (state == 2.0) {
                // endofmotion, the frame at the end of a revolution: no constraint, no force
                for (int c = record_keys::Column("cst_force_contactx"); c <= record_keys::Column("cst_impulse_vseatz"); ++c)
                    EXPECT_EQ(v[static_cast<size_t>(c)], 0.0) << record_keys::Columns[static_cast<size_t>(c)];
                EXPECT_LT(r["guard_rolling"], 1e-9);
            }
            for (const char* c : {"cst_force_none0", "cst_impulse_none0", "cst_force_none1", "cst_impulse_none1"})
                EXPECT_EQ(r[c], 0.0) << c;
        }
}

// The clock increases from frame to frame; map records count the map
// iterations and restart the map clock; the other records lie between.
TEST_P(QuastelRecords, ClockAndCountersByName)
{
    const auto& states = run_.files["hyb_states.txt"];
    for (size_t k = 1; k < states.size(); ++k) {
        const Row prev(states[k - 1], run_.col), cur(states[k], run_.col);
        EXPECT_GT(cur["HybClock"], prev["HybClock"]) << k;
        EXPECT_GE(cur["HybCount"], prev["HybCount"]) << k;
    }
    std::vector<double> map_times{0.0};
    const auto& maps = run_.files["hyb_maps.txt"];
    for (size_t k = 0; k < maps.size(); ++k) {
        const Row m(maps[k], run_.col);
        EXPECT_EQ(m["HybMapCount"], static_cast<double>(k + 1));
        EXPECT_EQ(m["HybMapClock"], 0.0);
        EXPECT_GT(m["HybClock"], map_times.back());
        map_times.push_back(m["HybClock"]);
    }
    // a frame's map clock is the time since the last map iteration ended
    for (const auto& v : states) {
        const Row r(v, run_.col);
        const double since = r["HybClock"] - r["HybMapClock"];
        bool at_map_end = false;
        for (double t : map_times) at_map_end = at_map_end || std::fabs(since - t) < 1e-12;
        EXPECT_TRUE(at_map_end) << r["HybClock"] << " " << r["HybMapClock"];
        EXPECT_GE(r["HybMapClock"], 0.0);
    }
    const Row last(maps.back(), run_.col);
    EXPECT_GE(last["HybImpactCount"], 1.0);
    EXPECT_GT(last["IntSteps"], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuastelRecords, ::testing::Values("quastel_slope", "quastel_level"));

// Level ground: a wheel dropped 0.01 rolls on at w4 = 3 = w0 / r_wheel, so a
// revolution takes 2 pi / 3 and moves it 2 pi forward; the ground carries
// the whole weight, the hinge the seat's; the touchdown takes the falling
// momentum, (m_wheel + m_seat) sqrt(2 g 0.01).
TEST(QuastelLevelGround, SteadyRollingByName)
{
    RequireRuns();
    RunFiles run = LoadRun("quastel_level");
    const auto& maps = run.files["hyb_maps.txt"];
    ASSERT_EQ(maps.size(), 4u);
    for (size_t k = 0; k < maps.size(); ++k) {
        const Row m(maps[k], run.col);
        EXPECT_NEAR(m["HybClock"], 2 * M_PI * (k + 1) / 3.0, 1e-9) << k;
        EXPECT_NEAR(m["q0"], 2 * M_PI * (k + 1), 1e-8) << k;
        EXPECT_NEAR(m["w4"], 3.0, 1e-12);
        EXPECT_EQ(m["HybState"], 0.0);
    }
    for (const auto& v : run.files["hyb_states.txt"]) {
        const Row r(v, run.col);
        if (r["HybState"] != 0.0) continue;
        EXPECT_NEAR(r["cst_force_contactz"], (r["m_wheel"] + r["m_seat"]) * r["g"], 1e-9);
        EXPECT_NEAR(r["cst_force_contactx"], 0.0, 1e-9);
        EXPECT_NEAR(r["cst_force_vseatz"], -r["m_seat"] * r["g"], 1e-9);
    }
    ASSERT_EQ(run.files["hyb_preimpacts.txt"].size(), 1u);
    ASSERT_EQ(run.files["hyb_postimpacts.txt"].size(), 1u);
    const Row pre(run.files["hyb_preimpacts.txt"][0], run.col);
    const Row post(run.files["hyb_postimpacts.txt"][0], run.col);
    EXPECT_NEAR(pre["w2"], -std::sqrt(2 * 0.01), 1e-9);
    EXPECT_NEAR(post["w2"], 0.0, 1e-12);
    EXPECT_EQ(post["HybImpact"], 1.0);
    EXPECT_NEAR(post["cst_impulse_contactz"], (post["m_wheel"] + post["m_seat"]) * std::sqrt(2 * 0.01), 1e-9);
    EXPECT_EQ(post["HybImpactCount"], 1.0);
}

// The demo reads the time by its key and says what each verdict means.
TEST(QuastelDemo, VerdictsAndTheirMeaning)
{
    RequireRuns();
    const std::string slope = read_file(runs / "quastel_slope.out");
    const std::string level = read_file(runs / "quastel_level.out");
    EXPECT_NE(slope.find("verdict: WalkToFixedPoint: reached max steps before convergence: steps=4"),
              std::string::npos) << slope;
    EXPECT_NE(slope.find("meaning: the last revolution still changed a map coordinate by diffmag, more than "
                         "1e-12: not settled within 4 revolutions (on a slope of 0.05 the wheel can gain speed "
                         "every revolution: on the shipped slope it does, and the map has no fixed point)"),
              std::string::npos) << slope;
    EXPECT_NE(level.find("slope angle set to 0 in files_init/pars.init"), std::string::npos) << level;
    EXPECT_NE(level.find("verdict: WalkToFixedPoint: converged with steps=4"), std::string::npos) << level;
    EXPECT_NE(level.find("meaning: the last revolution changed no map coordinate by more than 1e-12"),
              std::string::npos) << level;
    // the times printed per revolution are the map records' clock
    RunFiles run = LoadRun("quastel_level");
    const Row first(run.files["hyb_maps.txt"][0], run.col);
    char line[64];
    std::snprintf(line, sizeof line, "revolution 1, t=%.6f:", first["HybClock"]);
    EXPECT_NE(level.find(line), std::string::npos) << line;
    EXPECT_NE(level.find("revolution 1, t=2.094395:"), std::string::npos);
}

} // namespace

namespace {

// The README's gnuplot and numpy recipes for quastel, as they stand, on the
// slope run's records: a real picture, and TE = KE + PE.
TEST(QuastelReadme, RecipesRunOnTheRecords)
{
    RequireRuns();
    const std::string heading = "## quastel's records by column name";
    const std::string gp = support::readme_block(source / "README.md", "gnuplot", heading),
                      py = support::readme_block(source / "README.md", "python", heading);
    ASSERT_NE(gp.find("load 'data_keys.gp'"), std::string::npos) << gp;
    ASSERT_NE(py.find("open('data_keys.py')"), std::string::npos) << py;
    const fs::path dir = runs.parent_path() / "scratch" / "QuastelReadme";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"hyb_states.txt", "data_keys.gp", "data_keys.py"})
        fs::copy_file(runs / "quastel_slope/files_out" / f, dir / f);
    support::write_file(dir / "energy.gp", gp);
    support::write_file(dir / "energy.py", py);
    Result r = RunIn({"/usr/bin/gnuplot", "energy.gp"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunIn({python, (source / "tests/tools/outputs/png_check.py").string(), "energy.png"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    r = RunIn({python, "energy.py"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string label = "largest |TE - (KE + PE)|: ";
    ASSERT_EQ(r.out.rfind(label, 0), 0u) << r.out;
    EXPECT_LT(std::strtod(r.out.c_str() + label.size(), nullptr), 1e-12) << r.out;
}

} // namespace
