// The chain from tolbin8 to a simulation: pontrel_tolbin8 (pontrel's driver and the runtime
// compiled from the fragments tolbin8 generated, simmodels/tolbin8) runs one map iteration
// in a scratch directory whose files_init/ holds tolbin8's own vars.init, pars.init and
// mapindex.init. The records it writes are checked against the hopper family's hand
// formulas: the stance constraints at the section, energies in every record.

#include "../support/hopper_model.h"
#include "../support/hopper_run.h"
#include "../support/tool_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hopper_hand::cplx;
using hopper_hand::Vec;
using std::string;
using std::vector;

// the record's parameters (its columns from "m0" on) and state (positions, velocities)
hopper_hand::Model model_of(const Vec& row, const std::map<string, int>& keys)
{
    const int p0 = keys.at("m0");
    return {hopper_hand::layout29(), Vec(row.begin() + p0, row.begin() + p0 + 29)};
}

TEST(Tolbin8Tool, OneMapIterationFromTheProgramsOwnInitFiles)
{
    const support::tool_run run(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin8_tool", {"1"});
    ASSERT_EQ(run.status, 0) << run.errors();
    const auto keys = support::read_keys(DATA_KEYS);
    ASSERT_EQ(keys.at("m0"), 24);
    ASSERT_EQ(keys.at("IntSings"), 88);

    // the run started from tolbin8's parameters and made one map iteration, which ended in
    // the section event: an impact into stance
    const support::init_file pars = support::read_init(run.init("Hyb_Parameters.last"));
    EXPECT_EQ(pars.names, hopper_run::names29());
    EXPECT_EQ(pars.values, hopper_run::values29());
    const auto maps = support::read_records(run.out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 1u);
    ASSERT_GT(maps[0].size(), 88u); // the 89 keyed columns, then the runtime's own
    EXPECT_EQ(int(maps[0][keys.at("HybState")]), 2); // stance
    EXPECT_EQ(int(maps[0][keys.at("HybImpact")]), 1);
    EXPECT_EQ(support::read_file(run.out("hyb.log")).find(":IterateMap:"), string::npos);
    EXPECT_EQ(support::read_file(run.out("mon.log")).rfind("WalkToFixedPoint: ", 0), 0u);

    // at the section the state lies on the stance constraints (positions and velocities)
    const hopper_hand::Model m = model_of(maps[0], keys);
    const Vec q(maps[0].begin(), maps[0].begin() + 6), v(maps[0].begin() + 6, maps[0].begin() + 12);
    auto rate = [&](auto f) {
        double r = 0.0;
        for (int j = 0; j < 6; ++j) {
            vector<cplx> z(q.begin(), q.end());
            z[j] += cplx(0.0, 1e-20);
            r += f(z).imag() / 1e-20 * v[j];
        }
        return r;
    };
    EXPECT_NEAR(m.footz(q), 0.0, 1e-10);
    EXPECT_NEAR(m.slot(q), 0.0, 1e-10);
    EXPECT_NEAR(m.footx(q, v), 0.0, 1e-10);
    EXPECT_NEAR(rate([&](const vector<cplx>& z) { return m.footz(z); }), 0.0, 1e-10);
    EXPECT_NEAR(rate([&](const vector<cplx>& z) { return m.slot(z); }), 0.0, 1e-10);

    // every impact of the iteration wrote donothing()'s empty text and a line end
    const auto pre = support::read_records(run.out("hyb_preimpacts.txt"));
    ASSERT_FALSE(pre.empty());
    EXPECT_EQ(run.console(), string(pre.size(), '\n'));

    // the energy columns of the frame records agree with the hand formulas
    const auto rows = support::read_records(run.out("hyb_states.txt"));
    ASSERT_FALSE(rows.empty());
    for (size_t k = 0; k < rows.size(); ++k) {
        const hopper_hand::Model r = model_of(rows[k], keys);
        const Vec s(rows[k].begin(), rows[k].begin() + 12);
        const Vec M = r.massdiag();
        double ke = 0.0;
        for (int i = 0; i < 6; ++i)
            ke += 0.5 * M[i] * s[6 + i] * s[6 + i];
        const double pe = r.V(vector<cplx>(s.begin(), s.begin() + 6)).real();
        EXPECT_NEAR(rows[k][keys.at("KE")], ke, 1e-12 * (1.0 + fabs(ke))) << "record " << k;
        EXPECT_NEAR(rows[k][keys.at("PE")], pe, 1e-12 * (1.0 + fabs(pe))) << "record " << k;
    }
}

} // namespace
