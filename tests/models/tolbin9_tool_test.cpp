// tolbin9's hand-written sources in the runtime's simulator: a pontrel built from the
// fragments tolbin9 generated in a sandbox, its ten sources and the test hooks of
// tool/model_extras.h walks the return map three times from tolbin9's own init files.
// Checked against the hand formulas of the model: the start state is projected onto the
// stance constraints, every state record satisfies its state's constraints, and with
// damping and control off (the declared values) the energy is kept between impacts.

#include "sandbox.h"
#include "tolbin9_model.h"

#include <cmath>

namespace {

using namespace sandbox;
using std::string;
using std::vector;

const string tool = TOLBIN9_TOOL;
const fs::path generated_init = GENERATED_INIT_DIR;
const fs::path scratch = SCRATCH_DIR;

// columns of a state record: 12 variables, 12 Newton-Euler coordinates, 29 parameters,
// then the printable functions (TE is the 20th, HybState the 24th, HybClock the 27th)
const int col_par = 24, col_TE = 53 + 19, col_state = 53 + 23, col_clock = 53 + 26;
enum { freefall = 0, sliding = 1, stance = 2 };

vector<vector<double>> records(const fs::path& p)
{
    vector<vector<double>> rows;
    for (const auto& line : lines_of(read_file(p))) {
        vector<double> r;
        const char* s = line.c_str();
        char* end = nullptr;
        for (double x = std::strtod(s, &end); end != s; x = std::strtod(s, &end)) {
            r.push_back(x);
            s = end;
            while (*s == ',' || *s == ' ')
                ++s;
        }
        if (!r.empty())
            rows.push_back(r);
    }
    return rows;
}

// gradient by complex steps
t9::Vec grad(const std::function<t9::cplx(const vector<t9::cplx>&)>& f, const t9::Vec& q)
{
    t9::Vec r(q.size());
    for (size_t j = 0; j < q.size(); ++j) {
        vector<t9::cplx> z(q.begin(), q.end());
        z[j] += t9::cplx(0, 1e-20);
        r[j] = f(z).imag() / 1e-20;
    }
    return r;
}

// largest error of the position and velocity constraints of a state at q, v
double constraint_error(const t9::Model& m, int state, const t9::Vec& q, const t9::Vec& v)
{
    auto dot = [](const t9::Vec& a, const t9::Vec& b) {
        double s = 0;
        for (size_t i = 0; i < a.size(); ++i)
            s += a[i] * b[i];
        return s;
    };
    auto fs_ = [&m](const vector<t9::cplx>& z) { return m.slot(z); };
    auto fz = [&m](const vector<t9::cplx>& z) { return m.footz(z); };
    double e = std::max(std::fabs(m.slot(q)), std::fabs(dot(grad(fs_, q), v)));
    if (state == stance) {
        e = std::max(e, std::fabs(m.footz(q)));
        e = std::max(e, std::fabs(dot(grad(fz, q), v)));
        e = std::max(e, std::fabs(m.footx(q, v)));
    }
    return e;
}

struct ToolRun {
    Box box;
    int status = -1;
};

const ToolRun& tool_run()
{
    static ToolRun r = [] {
        ToolRun t;
        // one run per test process, in a directory of its own (ctest runs tests in parallel)
        const string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        t.box = Box{scratch / ("tolbin9_tool_" + name)};
        fs::remove_all(t.box.root);
        fs::create_directories(t.box.work() / "files_init");
        fs::create_directories(t.box.work() / "files_out");
        for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
            fs::copy_file(generated_init / f, t.box.work() / "files_init" / f);
        t.status = run(t.box, tool, {"3"});
        return t;
    }();
    return r;
}

TEST(Tolbin9Tool, WalksTheMapThreeTimesAndExitsWithZero)
{
    const ToolRun& r = tool_run();
    ASSERT_EQ(r.status, 0) << r.box.err();
    const string mon = read_file(r.box.work() / "files_out/mon.log");
    EXPECT_NE(mon.find("WalkToFixedPoint: "), string::npos) << mon;
    EXPECT_EQ(records(r.box.work() / "files_out/hyb_maps.txt").size(), 3u);
    // the final state is saved for the next run
    EXPECT_TRUE(fs::is_regular_file(r.box.work() / "files_init/Hyb_Variables.init"));
}

TEST(Tolbin9Tool, StartStateIsProjectedOntoTheStanceConstraints)
{
    const ToolRun& r = tool_run();
    ASSERT_EQ(r.status, 0) << r.box.err();
    t9::Model m;
    m.p = read_init(generated_init / "pars.init");
    const vector<double> raw = read_init(generated_init / "vars.init");
    const vector<double> start = read_init(r.box.work() / "files_init/Hyb_Variables.last");
    ASSERT_EQ(raw.size(), 12u);
    ASSERT_EQ(start.size(), 12u);
    const t9::Vec q0(raw.begin(), raw.begin() + 6), v0(raw.begin() + 6, raw.end());
    const t9::Vec q1(start.begin(), start.begin() + 6), v1(start.begin() + 6, start.end());
    EXPECT_GT(constraint_error(m, stance, q0, v0), 1e-6); // the declared values lie off them
    EXPECT_LT(constraint_error(m, stance, q1, v1), 1e-10);
}

TEST(Tolbin9Tool, StateRecordsSatisfyTheirStatesConstraints)
{
    const ToolRun& r = tool_run();
    ASSERT_EQ(r.status, 0) << r.box.err();
    const auto rows = records(r.box.work() / "files_out/hyb_states.txt");
    ASSERT_GT(rows.size(), 100u);
    double worst = 0;
    for (const auto& row : rows) {
        ASSERT_GT(row.size(), size_t(col_clock));
        t9::Model m;
        m.p.assign(row.begin() + col_par, row.begin() + col_par + t9::NPar);
        const t9::Vec q(row.begin(), row.begin() + 6), v(row.begin() + 6, row.begin() + 12);
        worst = std::max(worst, constraint_error(m, int(row[col_state]), q, v));
    }
    EXPECT_LT(worst, 1e-10);
}

// Between two records with no impact between them (pre-impact records give the impact
// times; a map iteration that starts again from a restored state runs the clock back),
// TE = KE + PE changes by rounding only: no damping, no control, conservative constraints.
TEST(Tolbin9Tool, EnergyIsKeptBetweenImpacts)
{
    const ToolRun& r = tool_run();
    ASSERT_EQ(r.status, 0) << r.box.err();
    const auto rows = records(r.box.work() / "files_out/hyb_states.txt");
    vector<double> impacts;
    for (const auto& row : records(r.box.work() / "files_out/hyb_preimpacts.txt"))
        impacts.push_back(row.at(col_clock));
    ASSERT_FALSE(impacts.empty());
    size_t pairs = 0;
    double worst = 0;
    for (size_t k = 1; k < rows.size(); ++k) {
        const double t0 = rows[k - 1][col_clock], t1 = rows[k][col_clock];
        if (t1 <= t0)
            continue;
        bool impact = false;
        for (double ti : impacts)
            impact = impact || (ti > t0 && ti <= t1);
        if (impact)
            continue;
        ++pairs;
        worst = std::max(worst, std::fabs(rows[k][col_TE] - rows[k - 1][col_TE]) /
                                    std::fabs(rows[k - 1][col_TE]));
    }
    EXPECT_GT(pairs, 100u);
    EXPECT_LT(worst, 1e-9);
}

} // namespace
