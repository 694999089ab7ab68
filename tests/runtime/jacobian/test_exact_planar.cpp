// The exact multipliers of the planar model at the fixed point found from
// its shipped data: unchanged when the integrator's tolerance or first step
// changes, and within the accuracy of the finite-difference sweep's plateau.
#include "core/Hybrid.h"
#include "analysis/Monitor.h"
#include "analysis/branch.h"
#include "analysis/map_jacobian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "hybrid_fixture.h"

using namespace hybridtest;

namespace {

// Eigenvalues as branch sorts them: by decreasing modulus, a conjugate pair
// upper half first.
std::vector<std::complex<double>> Multipliers(const dgematrix& J)
{
    const zcovector w = sorted_multipliers(J);
    std::vector<std::complex<double>> m;
    for (long k = 0; k < w.l; ++k) m.push_back(w(k));
    return m;
}

double Spread(const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b)
{
    double d = 0.0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::abs(a[k] - b[k]));
    return d;
}

class PlanarFixedPoint : public ScratchDir {
 protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
            std::filesystem::copy_file(std::string(PLANAR_FILES_INIT) + "/" + f,
                                       std::string("files_init/") + f);
    }
};

} // namespace

TEST_F(PlanarFixedPoint, ExactMultipliersDoNotFollowTheStepControlAndMeetTheSweep)
{
    Hybrid h;
    PSMonitor<Hybrid> mon(h);
    ASSERT_FALSE(mon.FindRoot());
    const dcovector x = h.GetMapState();
    const map_jacobian::Result ref = map_jacobian::exact(h, x);
    ASSERT_TRUE(ref.ok) << ref.why;
    const auto m0 = Multipliers(ref.J);
    ASSERT_EQ(m0.size(), 6u);

    // the integrator's tolerance (IntTolerance 1e-10) and first step
    // (InitTimeStep 2.3e-4) within the step bounds 1e-10 .. 0.1
    struct Row {
        const char* name;
        double tolerance, first;
    } rows[] = {{"tolerance 3e-11", 3e-11, 0.0}, {"tolerance 1e-11", 1e-11, 0.0},
                {"first step 1e-5", 1e-10, 1e-5}, {"first step 1e-3", 1e-10, 1e-3}};
    const double tolerance = h.RKIntegrator.Error_Requested, first = h.RKIntegrator.InitTimeStep;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        h.RKIntegrator.Error_Requested = row.tolerance;
        h.RKIntegrator.InitTimeStep = row.first > 0.0 ? row.first : first;
        const map_jacobian::Result r = map_jacobian::exact(h, x);
        ASSERT_TRUE(r.ok) << r.why;
        // the discrete map itself moves at the integrator's tolerance: the
        // multipliers at tolerances 3e-11 to 1e-12 spread by 0.7e-10 to
        // 4.4e-10 about those at 1e-10 (and by up to 2.7e-10 among themselves),
        // 1e-10 to 2.4e-10 for the first steps
        EXPECT_LE(Spread(Multipliers(r.J), m0), 5e-10);
    }
    h.RKIntegrator.Error_Requested = tolerance;
    h.RKIntegrator.InitTimeStep = first;

    // the finite-difference plateau: the two ends of it differ by their
    // accuracy (1e-7 for the large multipliers, 1.6e-5 for the one near 0,
    // whose h^2 term dominates), and the exact multipliers lie within that of
    // the finer end
    const auto fd5 = Multipliers(FDJacobian(MapFunction<Hybrid>(h), x, 1e-5));
    const auto fd4 = Multipliers(FDJacobian(MapFunction<Hybrid>(h), x, 1e-4));
    for (size_t k = 0; k < m0.size(); ++k) {
        SCOPED_TRACE(k);
        const double accuracy = std::abs(fd5[k] - fd4[k]);
        EXPECT_LT(accuracy, 2e-5);
        EXPECT_LE(std::abs(m0[k] - fd5[k]), accuracy + 1e-8);
    }
    // one multiplier outside the unit circle
    EXPECT_GT(std::abs(m0[0]), 1.0);
    EXPECT_LT(std::abs(m0[1]), 1.0);
}
