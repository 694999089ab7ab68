// Checks of a run of a tool built from a planar hopper program's output (pontrel_tolbinN,
// simmodels/tolbinN) on the program's own init files, against the hand formulas of
// hopper_model.h: the parameters it started from, one map iteration that ended in the
// section event, the stance constraints at the section, the energy columns of the frame
// records, and how the total energy changes between impacts.
#pragma once

#include "described_sets.h"
#include "hopper_model.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace hopper_tool {

using hopper_hand::cplx;
using hopper_hand::Vec;
using std::string;
using std::vector;

// The model of a record: its parameter columns (from "m0" on) as the layout places them.
inline hopper_hand::Model model_of(const Vec& row, const std::map<string, int>& keys, const hopper_hand::Layout& L)
{
    const int p0 = keys.at("m0");
    return {L, Vec(row.begin() + p0, row.begin() + p0 + L.count)};
}

// The run started from the program's parameters (names, values) and made one map iteration,
// which ended in the section event, an impact into stance, on the stance constraints
// (positions and velocities, to 1e-10); the KE and PE columns of every frame record are the
// hand formulas' energies of its state.
inline void expect_one_map_iteration(const support::tool_run& run, const std::map<string, int>& keys,
                                     const hopper_hand::Layout& L, const vector<string>& names,
                                     const vector<double>& values)
{
    ASSERT_EQ(run.status, 0) << run.errors();
    const support::init_file pars = support::read_init(run.init("Hyb_Parameters.last"));
    EXPECT_EQ(pars.names, names);
    EXPECT_EQ(pars.values, values);
    const auto maps = support::read_records(run.out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 1u);
    const int last_key = keys.at("IntSings");
    ASSERT_GT(int(maps[0].size()), last_key); // the keyed columns, then the runtime's own
    EXPECT_EQ(int(maps[0][keys.at("HybState")]), 2); // stance
    EXPECT_EQ(int(maps[0][keys.at("HybImpact")]), 1);
    EXPECT_EQ(support::read_file(run.out("hyb.log")).find(":IterateMap:"), string::npos);
    EXPECT_EQ(support::read_file(run.out("mon.log")).rfind("WalkToFixedPoint: ", 0), 0u);

    const hopper_hand::Model m = model_of(maps[0], keys, L);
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

    const auto rows = support::read_records(run.out("hyb_states.txt"));
    ASSERT_FALSE(rows.empty());
    for (size_t k = 0; k < rows.size(); ++k) {
        const hopper_hand::Model r = model_of(rows[k], keys, L);
        const Vec s(rows[k].begin(), rows[k].begin() + 12);
        const Vec M = r.massdiag();
        double ke = 0.0;
        for (int i = 0; i < 6; ++i)
            ke += 0.5 * M[i] * s[6 + i] * s[6 + i];
        const double pe = r.V(vector<cplx>(s.begin(), s.begin() + 6)).real();
        EXPECT_NEAR(rows[k][keys.at("KE")], ke, 1e-12 * (1.0 + std::fabs(ke))) << "record " << k;
        EXPECT_NEAR(rows[k][keys.at("PE")], pe, 1e-12 * (1.0 + std::fabs(pe))) << "record " << k;
    }
}

// How TE moves between impacts: over the frame records strictly between two impact times
// (the pre-impact records' clocks), the largest rise and the largest change relative to the
// segment's first record.
struct energy_figures {
    double worst_rise = 0.0, worst_change = 0.0;
    size_t segments = 0, records = 0;
};

inline energy_figures energy_between_impacts(const support::tool_run& run, const std::map<string, int>& keys)
{
    const auto rows = support::read_records(run.out("hyb_states.txt"));
    vector<double> impacts;
    for (const auto& r : support::read_records(run.out("hyb_preimpacts.txt")))
        impacts.push_back(r[keys.at("HybClock")]);
    std::sort(impacts.begin(), impacts.end());
    const int clock = keys.at("HybClock"), te = keys.at("TE");
    energy_figures f;
    size_t start = rows.size();
    long segment = -1;
    for (size_t k = 0; k < rows.size(); ++k) {
        const double t = rows[k][clock];
        if (std::binary_search(impacts.begin(), impacts.end(), t))
            continue; // at an impact: before or after it
        const long seg = std::upper_bound(impacts.begin(), impacts.end(), t) - impacts.begin();
        if (seg != segment) {
            segment = seg;
            start = k;
            ++f.segments;
        }
        const double d = (rows[k][te] - rows[start][te]) / std::fabs(rows[start][te]);
        f.worst_rise = std::max(f.worst_rise, d);
        f.worst_change = std::max(f.worst_change, std::fabs(d));
        ++f.records;
    }
    return f;
}

// The described set of the given number.
inline const described_sets::described_set& described(const vector<described_sets::described_set>& sets, int number)
{
    for (const auto& s : sets)
        if (s.number == number)
            return s;
    throw std::logic_error("no described set " + std::to_string(number));
}

// One map iteration of the tool with its controller switched on through the parameter file
// (every set has CtrlFlag 0), in dir: what the controller does at the impact that ends it.
struct controlled_run {
    support::tool_run run;
    std::map<string, int> keys;
    Vec post, map; // the record after the impact and the section record

    controlled_run(const string& tool, const std::filesystem::path& files_init, const std::filesystem::path& dir,
                   const std::filesystem::path& data_keys, const std::map<string, double>& pars)
        : run(tool, files_init, dir, {"1"}, pars), keys(support::read_keys(data_keys))
    {
        const auto p = support::read_records(run.out("hyb_postimpacts.txt"));
        const auto m = support::read_records(run.out("hyb_maps.txt"));
        if (p.size() == 1 && m.size() == 1) {
            post = p[0];
            map = m[0];
        }
    }
    double saved(int j) const { return support::read_init(run.init("Hyb_Parameters.init")).values.at(j); }
};

} // namespace hopper_tool
