// The chain from model program to simulation: pontrel_tolbin9, compiled from the
// fragments that tolbin9 generated in its sandbox, runs a few map iterations in a
// scratch directory whose files_init/ holds tolbin9's own vars.init, pars.init and
// mapindex.init. The checks read what the run leaves in files_init/ and files_out/
// and evaluate constraints and energies from tolbin9's declared geometry, written
// out here with explicit rotations (not the generator's expanded expressions):
//
//   Ry(a) v = (cos a v0 + sin a v2, v1, -sin a v0 + cos a v2)
//   P0 = (q1, 0, q2), P1 = (q4, 0, q5)
//   A0 = P0 + Ry(q0) (r0x, 0, r0z),  A1 = P1 + Ry(q3) (r1x, 0, r1z)
//   e0x = Ry(q0) (1, 0, 0), e0z = Ry(q0) (0, 0, 1)
//   FOOT = P1 + Ry(q3) (r1x, 0, r1z - l1 + rfoot) - (q3 rfoot, 0, rfoot)
//   slot = (A1 - P0).e0x - r0x,  footz = FOOT_z,  footx = d/dt FOOT_x
//   X = ((A0 - A1).e0z, q0 - q3 - alpha), V = X^T K X / 2 + gravity on the slope
//
// Time derivatives of position functions are taken by the complex step
// f'(x) = Im f(x + i h) / h, exact to rounding for analytic f.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

using cplx = std::complex<double>;
using Vec = std::vector<double>;

const int DOF = 6;

// State numbers: the generated enumeration counts the states in sorted name order.
enum { FREEFALL = 0, SLIDING = 1, STANCE = 2 };

// tolbin9's parameter indices (its declaration order).
enum Par {
    m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma_, EI, LSpring, ODMult,
    SD, c1, c2, c3, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag, PerN, CtrlVel,
    CtrlGain, NPar
};

// ---- the model's geometry ------------------------------------------------------

template <class T> struct V3 {
    T x, y, z;
};
template <class T> V3<T> operator+(V3<T> a, V3<T> b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <class T> V3<T> operator-(V3<T> a, V3<T> b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <class T> T dot(V3<T> a, V3<T> b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <class T> V3<T> Ry(T a, V3<T> v)
{
    return {cos(a) * v.x + sin(a) * v.z, v.y, -sin(a) * v.x + cos(a) * v.z};
}

struct Model {
    Vec p;

    template <class T> V3<T> c(double x, double y, double z) const { return {T(x), T(y), T(z)}; }

    template <class T> V3<T> FOOT(const std::vector<T>& q) const
    {
        const V3<T> P1{q[4], T(0), q[5]};
        return P1 + Ry(q[3], c<T>(p[r1x], 0, p[r1z] - p[l1] + p[rfoot])) -
               V3<T>{q[3] * p[rfoot], T(0), T(p[rfoot])};
    }
    template <class T> T slot(const std::vector<T>& q) const
    {
        const V3<T> P0{q[1], T(0), q[2]}, P1{q[4], T(0), q[5]};
        const V3<T> A1 = P1 + Ry(q[3], c<T>(p[r1x], 0, p[r1z]));
        return dot(A1 - P0, Ry(q[0], c<T>(1, 0, 0))) - p[r0x];
    }
    template <class T> T footz(const std::vector<T>& q) const { return FOOT(q).z; }
    template <class T> T footxpos(const std::vector<T>& q) const { return FOOT(q).x; }
    template <class T> std::vector<T> X(const std::vector<T>& q) const
    {
        const V3<T> P0{q[1], T(0), q[2]}, P1{q[4], T(0), q[5]};
        const V3<T> A0 = P0 + Ry(q[0], c<T>(p[r0x], 0, p[r0z]));
        const V3<T> A1 = P1 + Ry(q[3], c<T>(p[r1x], 0, p[r1z]));
        return {dot(A0 - A1, Ry(q[0], c<T>(0, 0, 1))), q[0] - q[3] - p[alpha]};
    }

    double KE(const Vec& s) const
    {
        const double* v = s.data() + DOF;
        return 0.5 * (p[i0] * v[0] * v[0] + p[m0] * (v[1] * v[1] + v[2] * v[2]) +
                      p[i1] * v[3] * v[3] + p[m1] * (v[4] * v[4] + v[5] * v[5]));
    }
    double PE(const Vec& s) const
    {
        const Vec q(s.begin(), s.begin() + DOF);
        const Vec x = X(q);
        const double k00 = 12.0 * p[EI] / std::pow(p[LSpring], 3);
        const double k01 = -p[ODMult] * 6.0 * p[EI] / std::pow(p[LSpring], 2);
        const double k11 = 4.0 * p[EI] / p[LSpring];
        const double spring = 0.5 * (k00 * x[0] * x[0] + 2.0 * k01 * x[0] * x[1] + k11 * x[1] * x[1]);
        // gravity g (sin gamma, 0, -cos gamma): potential -m gvec . P per body
        const double gx = p[g] * std::sin(p[gamma_]), gz = -p[g] * std::cos(p[gamma_]);
        return spring - p[m0] * (gx * q[1] + gz * q[2]) - p[m1] * (gx * q[4] + gz * q[5]);
    }
};

// d/dt f(q) = grad f . v by complex steps; s holds positions then velocities.
template <class F> double rate(F f, const Vec& s)
{
    const double h = 1e-20;
    double r = 0.0;
    for (int j = 0; j < DOF; ++j) {
        std::vector<cplx> q(s.begin(), s.begin() + DOF);
        q[j] += cplx(0.0, h);
        r += f(q).imag() / h * s[DOF + j];
    }
    return r;
}

// Errors of the constraints active in a state: positions, then velocity level.
struct CstErrors {
    std::vector<std::string> names;
    Vec values;
};

CstErrors constraint_errors(const Model& m, const Vec& s, int state)
{
    const Vec q(s.begin(), s.begin() + DOF);
    CstErrors e;
    auto add = [&](const char* n, double v) {
        e.names.push_back(n);
        e.values.push_back(v);
    };
    auto slot = [&](const std::vector<cplx>& x) { return m.slot(x); };
    auto footz = [&](const std::vector<cplx>& x) { return m.footz(x); };
    auto footx = [&](const std::vector<cplx>& x) { return m.footxpos(x); };
    add("slot", m.slot(q));
    if (state == STANCE) add("footz", m.footz(q));
    add("slot_t", rate(slot, s));
    if (state == STANCE) {
        add("footz_t", rate(footz, s));
        add("footx", rate(footx, s));
    }
    return e;
}

// ---- files -----------------------------------------------------------------------

std::string sci(double v)
{
    std::ostringstream s;
    s.precision(3);
    s << std::scientific << v;
    return s.str();
}

using support::read_file;

using InitFile = support::init_file;
using support::read_init;
using support::read_records;

// Column numbers of the records by name, from tolbin9's key list for Python.
std::map<std::string, int> read_keys() { return support::read_keys(DATA_KEYS); }

// One run of the tool in a fresh scratch directory: files_init/ from tolbin9's installed
// init files, with the given parameters replaced in pars.init, and n map iterations.
struct ToolRun : support::tool_run {
    ToolRun(const std::string& name, int n, const std::map<std::string, double>& pars = {})
        : tool_run(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / name, {std::to_string(n)}, pars)
    {
    }
};

// The parameters of a record (its columns from "m0" on) and its state (positions, velocities).
struct Record {
    Model model;
    Vec state;
};

Record record_at(const Vec& row, const std::map<std::string, int>& keys)
{
    Record r;
    const int p0 = keys.at("m0"), s0 = keys.at("q0");
    r.state.assign(row.begin() + s0, row.begin() + s0 + 2 * DOF);
    r.model.p.assign(row.begin() + p0, row.begin() + p0 + NPar);
    return r;
}

// Segments of frame records between events: the same state, and no impact in between.
// An impact at time t closes the segment before it: the step's record at t is written
// after the impact.
struct Segment {
    int state;
    size_t begin, end; // record indices, [begin, end)
};

std::vector<Segment> segments(const std::vector<Vec>& rows, const Vec& impact_times,
                              const std::map<std::string, int>& keys)
{
    const int cs = keys.at("HybState"), ct = keys.at("HybClock");
    std::vector<Segment> segs;
    auto impacts_before = [&](double t) {
        return std::upper_bound(impact_times.begin(), impact_times.end(), t) - impact_times.begin();
    };
    for (size_t k = 0; k < rows.size(); ++k) {
        const int st = int(rows[k][cs]);
        const bool same = !segs.empty() && segs.back().state == st &&
                          impacts_before(rows[k][ct]) == impacts_before(rows[k - 1][ct]);
        if (same)
            segs.back().end = k + 1;
        else
            segs.push_back({st, k, k + 1});
    }
    return segs;
}

Vec impact_times(const ToolRun& run, const std::map<std::string, int>& keys)
{
    Vec t;
    for (const Vec& row : read_records(run.out("hyb_preimpacts.txt"))) t.push_back(row[keys.at("HybClock")]);
    std::sort(t.begin(), t.end());
    return t;
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        keys = read_keys();
        ASSERT_TRUE(keys.count("q0") && keys.count("m0") && keys.count("TE") && keys.count("HybState"))
            << "no usable key list at " << DATA_KEYS;
    }
    std::map<std::string, int> keys;
};

const int kIterations = 4;

// ---- construction -------------------------------------------------------------------

TEST_F(Chain, ConstructionProjectsTolbin9InitialStateOntoStance)
{
    ToolRun run("projection", 1);
    ASSERT_EQ(run.status, 0) << read_file(run.dir / "stderr.txt");
    const InitFile raw = read_init(run.init("vars.init"));
    const InitFile last = read_init(run.init("Hyb_Variables.last"));
    const InitFile pars = read_init(run.init("pars.init"));
    const InitFile parslast = read_init(run.init("Hyb_Parameters.last"));
    ASSERT_EQ(raw.values.size(), 12u);
    ASSERT_EQ(last.values.size(), 12u);
    ASSERT_EQ(pars.values.size(), size_t(NPar));
    EXPECT_EQ(last.names, raw.names);
    ASSERT_EQ(parslast.values.size(), size_t(NPar));
    for (int j = 0; j < NPar; ++j) EXPECT_EQ(parslast.values[j], pars.values[j]) << pars.names[j];

    Model m{pars.values};
    const CstErrors before = constraint_errors(m, raw.values, STANCE);
    const CstErrors after = constraint_errors(m, last.values, STANCE);
    // The raw values lie well off the stance constraints ...
    const double worst_before =
        *std::max_element(before.values.begin(), before.values.end(),
                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GT(std::fabs(worst_before), 1e-4);
    // ... the state the run started from lies on them.
    for (size_t k = 0; k < after.values.size(); ++k)
        EXPECT_LT(std::fabs(after.values[k]), 1e-10)
            << after.names[k] << ": raw " << before.values[k] << ", started from " << after.values[k];
    // Setting the initial map state keeps the section coordinates and moves the others.
    const InitFile mapindex = read_init(run.init("mapindex.init"));
    ASSERT_EQ(mapindex.values.size(), 6u);
    std::vector<bool> in_map(12, false);
    for (double j : mapindex.values) in_map[int(j)] = true;
    double moved = 0.0;
    for (int j = 0; j < 12; ++j) {
        if (in_map[j])
            EXPECT_NEAR(last.values[j], raw.values[j], 1e-10) << raw.names[j];
        else
            moved = std::max(moved, std::fabs(last.values[j] - raw.values[j]));
    }
    EXPECT_GT(moved, 1e-4);
    EXPECT_NE(read_file(run.out("hyb.log")).find(":SetMapState cnt="), std::string::npos);
}

// ---- constraints along the run ------------------------------------------------------------

TEST_F(Chain, StateRecordsSatisfyTheActiveConstraints)
{
    ToolRun run("constraints", kIterations);
    ASSERT_EQ(run.status, 0) << read_file(run.dir / "stderr.txt");
    const int cs = keys.at("HybState");
    // frame records and the records at the end of each map iteration
    for (const char* file : {"hyb_states.txt", "hyb_maps.txt"}) {
        const std::vector<Vec> rows = read_records(run.out(file));
        ASSERT_FALSE(rows.empty()) << file;
        std::map<int, int> per_state;
        double worst = 0.0;
        for (size_t k = 0; k < rows.size(); ++k) {
            ASSERT_GT(rows[k].size(), size_t(keys.at("IntSings"))) << file << " record " << k;
            const int state = int(rows[k][cs]);
            ASSERT_TRUE(state == FREEFALL || state == SLIDING || state == STANCE) << state;
            ++per_state[state];
            const Record r = record_at(rows[k], keys);
            const CstErrors e = constraint_errors(r.model, r.state, state);
            for (size_t c = 0; c < e.values.size(); ++c) {
                worst = std::max(worst, std::fabs(e.values[c]));
                ASSERT_LT(std::fabs(e.values[c]), 1e-10)
                    << file << " record " << k << " state " << state << ": " << e.names[c];
            }
        }
        if (std::string(file) == "hyb_states.txt") {
            // the run has flight and stance phases, so both sets of constraints are checked
            EXPECT_GT(per_state[FREEFALL], 0);
            EXPECT_GT(per_state[STANCE], 0);
        } else {
            // one record per map iteration made
            EXPECT_LE(rows.size(), size_t(kIterations));
        }
        RecordProperty(std::string("worst_constraint_error_") + file, sci(worst));
    }
    // Right after an impact into stance the record satisfies the stance constraints too:
    // the velocities by the impact map, the positions by the located touch-down.
    const std::vector<Vec> post = read_records(run.out("hyb_postimpacts.txt"));
    ASSERT_FALSE(post.empty());
    for (size_t k = 0; k < post.size(); ++k) {
        ASSERT_EQ(int(post[k][cs]), STANCE);
        const Record r = record_at(post[k], keys);
        const CstErrors e = constraint_errors(r.model, r.state, STANCE);
        for (size_t c = 0; c < e.values.size(); ++c)
            EXPECT_LT(std::fabs(e.values[c]), 1e-10) << "post-impact record " << k << ": " << e.names[c];
    }
}

// ---- energy -------------------------------------------------------------------------------

// Largest change of TE within a segment relative to its first value; the check also
// requires the record's KE, PE and TE columns to agree with the energies computed
// from its state.
struct EnergyFigures {
    double worst_rise = 0.0;   // largest TE - TE(start), relative
    double worst_change = 0.0; // largest |TE - TE(start)|, relative
    size_t segments = 0, records = 0;
};

EnergyFigures energy_between_events(const ToolRun& run, const std::map<std::string, int>& keys)
{
    const std::vector<Vec> rows = read_records(run.out("hyb_states.txt"));
    EXPECT_FALSE(rows.empty());
    const int cke = keys.at("KE"), cpe = keys.at("PE"), cte = keys.at("TE");
    for (size_t k = 0; k < rows.size(); ++k) {
        const Record r = record_at(rows[k], keys);
        const double ke = r.model.KE(r.state), pe = r.model.PE(r.state);
        EXPECT_NEAR(rows[k][cke], ke, 1e-12 * (1.0 + std::fabs(ke))) << "KE of record " << k;
        EXPECT_NEAR(rows[k][cpe], pe, 1e-12 * (1.0 + std::fabs(pe))) << "PE of record " << k;
        EXPECT_NEAR(rows[k][cte], ke + pe, 1e-12 * (1.0 + std::fabs(ke + pe))) << "TE of record " << k;
    }
    EnergyFigures f;
    for (const Segment& s : segments(rows, impact_times(run, keys), keys)) {
        if (s.end - s.begin < 2) continue;
        ++f.segments;
        const double e0 = rows[s.begin][cte];
        for (size_t k = s.begin; k < s.end; ++k) {
            const double d = (rows[k][cte] - e0) / std::fabs(e0);
            f.worst_rise = std::max(f.worst_rise, d);
            f.worst_change = std::max(f.worst_change, std::fabs(d));
            ++f.records;
        }
    }
    return f;
}

// Damping and control off: the damping matrix (c1, c2), the modal damping SD, the
// launch control (CtrlFlag) and the slope deviation (SlopeFlag).
const std::map<std::string, double> conservative = {
    {"SD", 0.0}, {"c1", 0.0}, {"c2", 0.0}, {"c3", 0.0}, {"CtrlFlag", 0.0}, {"SlopeFlag", 0.0}};

TEST_F(Chain, EnergyIsKeptBetweenEventsWithDampingAndControlOff)
{
    ToolRun run("energy", kIterations, conservative);
    ASSERT_EQ(run.status, 0) << read_file(run.dir / "stderr.txt");
    const InitFile last = read_init(run.init("Hyb_Parameters.last"));
    for (const auto& [name, value] : conservative) {
        const size_t j = std::find(last.names.begin(), last.names.end(), name) - last.names.begin();
        ASSERT_LT(j, last.names.size()) << name;
        EXPECT_EQ(last.values[j], value) << name << " as the run read it";
    }
    const EnergyFigures f = energy_between_events(run, keys);
    EXPECT_GE(f.segments, 2u);
    EXPECT_LT(f.worst_change, 1e-9) << "over " << f.segments << " segments, " << f.records << " records";
    RecordProperty("worst_relative_energy_change", sci(f.worst_change));

    // The plastic touch-down impacts take energy away: their pre- and post-impact
    // records differ by far more than the drift allowed between events.
    const std::vector<Vec> pre = read_records(run.out("hyb_preimpacts.txt"));
    const std::vector<Vec> post = read_records(run.out("hyb_postimpacts.txt"));
    ASSERT_EQ(pre.size(), post.size());
    ASSERT_FALSE(pre.empty());
    const int cte = keys.at("TE");
    for (size_t k = 0; k < pre.size(); ++k) {
        const double loss = (pre[k][cte] - post[k][cte]) / std::fabs(pre[k][cte]);
        EXPECT_GT(loss, 1e-7) << "impact " << k;
    }
}

// The same measure sees damping: with a damper on, energy only falls between events,
// and by far more than the bound above. Each row switches on one damper.
struct DampingCase {
    const char* name;
    std::map<std::string, double> pars;
};

void PrintTo(const DampingCase& c, std::ostream* os) { *os << c.name; }

class ChainDamping : public Chain, public ::testing::WithParamInterface<DampingCase> {};

TEST_P(ChainDamping, EnergyOnlyFallsBetweenEvents)
{
    std::map<std::string, double> pars = conservative;
    for (const auto& [name, value] : GetParam().pars) pars[name] = value;
    ToolRun run(std::string("damping_") + GetParam().name, 2, pars);
    ASSERT_EQ(run.status, 0) << read_file(run.dir / "stderr.txt");
    const EnergyFigures f = energy_between_events(run, keys);
    EXPECT_GE(f.segments, 2u);
    EXPECT_LT(f.worst_rise, 1e-9);
    EXPECT_GT(f.worst_change, 1e-6);
    RecordProperty("worst_relative_energy_rise", sci(f.worst_rise));
    RecordProperty("largest_relative_energy_fall", sci(f.worst_change));
}

INSTANTIATE_TEST_SUITE_P(
    Dampers, ChainDamping,
    ::testing::Values(DampingCase{"matrix", {{"c1", 0.3}, {"c2", 0.5}, {"c3", 0.4}}},
                      DampingCase{"modal", {{"SD", 0.05}}}),
    [](const ::testing::TestParamInfo<DampingCase>& info) { return std::string(info.param.name); });

// ---- failed iterations -----------------------------------------------------------------------

// A massless leg makes the constrained system singular: the first map iteration fails.
// The tool logs it with its reason, saves the final state and exits with status 2.
TEST_F(Chain, FailedMapIterationIsLoggedAndTheToolExitsWithTwo)
{
    ToolRun run("failure", 3, {{"m1", 0.0}});
    EXPECT_EQ(run.status, 2);
    const std::string log = read_file(run.out("hyb.log"));
    EXPECT_NE(log.find(":ConditionNum_IsOk: ******Error******: bad condition number:"), std::string::npos);
    EXPECT_NE(log.find(":IterateMap: ******Error****** detected: exited"), std::string::npos);
    EXPECT_NE(log.find("\n***************Error occurred*********************\n"), std::string::npos);
    EXPECT_EQ(read_file(run.out("mon.log")),
              "WalkToFixedPoint: map iteration failed: the simulation failed, steps=1\n");
    // one record for the one iteration that was made, and the state it ended in
    EXPECT_EQ(read_records(run.out("hyb_maps.txt")).size(), 1u);
    EXPECT_EQ(read_init(run.init("Hyb_Variables.init")).values.size(), 12u);
    const InitFile savedpars = read_init(run.init("Hyb_Parameters.init"));
    ASSERT_EQ(savedpars.values.size(), size_t(NPar));
    EXPECT_EQ(savedpars.values[m1], 0.0);
}

// The section test takes ImpactCounter modulo PerN: a period below 1 is refused
// before anything is simulated, with the reason on standard error and in the log.
TEST_F(Chain, SectionPeriodBelowOneIsRefused)
{
    ToolRun run("refused", 1, {{"PerN", 0.0}});
    EXPECT_EQ(run.status, 1);
    const std::string why = "Hybrid: files_init/pars.init: entry 26 (PerN) is 0: the section period "
                            "must be a number from 1 to 2147483647\n";
    EXPECT_EQ(read_file(run.dir / "stderr.txt"), why);
    EXPECT_NE(read_file(run.out("hyb.log")).find(why), std::string::npos);
    EXPECT_TRUE(read_records(run.out("hyb_states.txt")).empty());
    EXPECT_FALSE(fs::exists(run.init("Hyb_Variables.init")));
}

// Whatever the outcome of tolbin9's own run, the files say what happened to every map
// iteration: one record each; one that did not end in its section event (an impact
// into stance) is logged with an ":IterateMap:" line; the walk's verdict counts them.
TEST_F(Chain, EveryMapIterationIsAccountedFor)
{
    ToolRun run("iterations", kIterations);
    ASSERT_EQ(run.status, 0);
    const std::string log = read_file(run.out("hyb.log"));
    const std::string mon = read_file(run.out("mon.log"));
    const std::vector<Vec> maps = read_records(run.out("hyb_maps.txt"));
    size_t logged = 0;
    for (size_t at = log.find(":IterateMap:"); at != std::string::npos; at = log.find(":IterateMap:", at + 1))
        ++logged;
    size_t off_section = 0;
    for (const Vec& row : maps)
        if (int(row[keys.at("HybState")]) != STANCE || int(row[keys.at("HybImpact")]) != 1) ++off_section;
    EXPECT_EQ(off_section == 0, logged == 0) << log;
    EXPECT_LE(off_section, logged);
    if (mon == "WalkToFixedPoint: map iteration failed\n") {
        EXPECT_GE(maps.size(), 1u);
        EXPECT_LE(maps.size(), size_t(kIterations));
        EXPECT_NE(log.find(":IterateMap: ******Error****** detected: exited"), std::string::npos);
        EXPECT_NE(log.find("Error occurred"), std::string::npos);
    } else {
        EXPECT_EQ(maps.size(), size_t(kIterations));
        const std::string steps = " with steps=" + std::to_string(kIterations) + " ";
        const std::string steps_max = ": steps=" + std::to_string(kIterations) + " ";
        EXPECT_TRUE(mon.rfind("WalkToFixedPoint: converged" + steps, 0) == 0 ||
                    mon.rfind("WalkToFixedPoint: reached max steps before convergence" + steps_max, 0) == 0)
            << mon;
        EXPECT_EQ(log.find("Error occurred"), std::string::npos);
    }
    RecordProperty("iterations_off_section", int(off_section));
}

} // namespace
