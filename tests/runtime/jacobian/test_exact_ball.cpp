// The exact Jacobian and the threads of a Jacobian's map iterations on the
// simulator, with a bouncing ball whose map is known in closed form
// (apex_ball/): a point mass under gravity g bouncing with restitution e, the
// section at the apex. From the apex (x, z, x_t):
//   x' = x + x_t T,  z' = e^2 z,  x_t' = x_t,   T = (1 + e) sqrt(2 z / g),
// so the Jacobian is [[1, x_t (1 + e) / sqrt(2 g z), T], [0, e^2, 0], [0, 0, 1]]
// and the multipliers are 1, 1 and e^2.
#include "core/Hybrid.h"
#include "analysis/Monitor.h"
#include "analysis/map_jacobian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hybrid_fixture.h"

using namespace hybridtest;

namespace {

constexpr double kG = 9.81;

struct BallCase {
    const char* name;
    double e, z, xt;
};

void WriteBall(const std::string& dir, double e, double z, double xt)
{
    std::filesystem::create_directories(dir + "/files_init");
    std::filesystem::create_directories(dir + "/files_out");
    WriteFile(dir + "/files_init/vars.init",
              InitText({{"q0", 0.0}, {"q1", z}, {"q0_t", xt}, {"q1_t", 0.0}}));
    WriteFile(dir + "/files_init/pars.init",
              InitText({{"grav", kG}, {"erest", e}, {"xmax", 100.0}}));
    WriteFile(dir + "/files_init/mapindex.init", "mapindx[0]=0;\nmapindx[1]=1;\nmapindx[2]=2;\n");
}

dgematrix ClosedForm(double e, double z, double xt)
{
    dgematrix J(3, 3);
    J.zero();
    J(0, 0) = 1.0;
    J(0, 1) = xt * (1.0 + e) / std::sqrt(2.0 * kG * z);
    J(0, 2) = (1.0 + e) * std::sqrt(2.0 * z / kG);
    J(1, 1) = e * e;
    J(2, 2) = 1.0;
    return J;
}

// The simulator runs in dir (its files go there).
struct InDir {
    explicit InDir(const std::string& dir) : old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDir() { std::filesystem::current_path(old); }
    std::filesystem::path old;
};

class ApexBall : public ScratchDir, public testing::WithParamInterface<BallCase> {};

} // namespace

// The exact Jacobian to rounding, the multiplier e^2 to 1e-12; the
// finite-difference Jacobian of the same map only to its noise.
TEST_P(ApexBall, ExactJacobianIsTheClosedForm)
{
    const BallCase& c = GetParam();
    WriteBall(".", c.e, c.z, c.xt);
    Hybrid h;
    const dcovector x = h.GetMapState();
    const map_jacobian::Result r = map_jacobian::exact(h, x);
    ASSERT_TRUE(r.ok) << r.why;
    const dgematrix J = ClosedForm(c.e, c.z, c.xt);
    for (long i = 0; i < 3; ++i)
        for (long j = 0; j < 3; ++j) EXPECT_NEAR(r.J(i, j), J(i, j), 5e-12) << i << "," << j;
    // x' is larger than z' and rounds with it: 5e-12 above; e^2 itself to 1e-12
    EXPECT_NEAR(r.J(1, 1), c.e * c.e, 1e-12);
    // P(x) of the recording iteration
    EXPECT_NEAR(r.px(1), c.e * c.e * c.z, 1e-12);
    EXPECT_NEAR(r.px(0), x(0) + c.xt * J(0, 2), 1e-12);

    zcovector w;
    zgematrix v;
    dgematrix work(r.J);
    work.dgeev(w, v);
    double nearest = 1.0;
    for (long k = 0; k < w.l; ++k) nearest = std::min(nearest, std::abs(w(k) - c.e * c.e));
    EXPECT_LT(nearest, 1e-12);

    const dgematrix F = FDJacobian(MapFunction<Hybrid>(h), x, 1e-6);
    EXPECT_NEAR(F(1, 1), c.e * c.e, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApexBall,
                         testing::Values(BallCase{"e08_z03", 0.8, 0.3, 0.5},
                                         BallCase{"e05_z12", 0.5, 1.2, -0.3},
                                         BallCase{"e095_z005", 0.95, 0.05, 1.0}),
                         [](const testing::TestParamInfo<BallCase>& info) { return info.param.name; });

// Any number of threads gives the same bits, and the finite-difference
// iterations leave the same lines in the same order in the files.
TEST_F(ScratchDir, SameResultsAndFilesForAnyNumberOfThreads)
{
    struct Run {
        dgematrix exact, fd;
        std::string log, maps, pre;
        unsigned map_counter = 0, impacts = 0;
    };
    auto run = [](const std::string& dir, unsigned threads) {
        WriteBall(dir, 0.7, 0.4, 0.2);
        Run out;
        {
            InDir in(dir);
            const std::string n = std::to_string(threads);
            setenv("TREVOLT_THREADS", n.c_str(), 1);
            Hybrid h;
            const dcovector x = h.GetMapState();
            map_jacobian::Options o;
            o.threads = threads;
            const map_jacobian::Result r = map_jacobian::exact(h, x, o);
            EXPECT_TRUE(r.ok) << r.why;
            out.exact = r.J;
            out.fd = FDJacobian(MapFunction<Hybrid>(h), x, 1e-6);
            out.map_counter = h.MapCounter;
            out.impacts = h.ImpactCounter;
            unsetenv("TREVOLT_THREADS");
        }
        out.log = ReadFile(dir + "/files_out/hyb.log");
        out.maps = ReadFile(dir + "/files_out/hyb_maps.txt");
        out.pre = ReadFile(dir + "/files_out/hyb_preimpacts.txt");
        return out;
    };
    const Run one = run("t1", 1);
    // one recording and 2n + 1 finite-difference iterations, each with one bounce
    EXPECT_EQ(one.map_counter, 1u + 7u);
    EXPECT_EQ(one.impacts, 1u + 7u);
    EXPECT_EQ(ReadLines("t1/files_out/hyb_maps.txt").size(), 8u);
    for (unsigned threads : {3u, 8u}) {
        SCOPED_TRACE(threads);
        const Run more = run("t" + std::to_string(threads), threads);
        for (long i = 0; i < 3; ++i)
            for (long j = 0; j < 3; ++j) {
                EXPECT_EQ(more.exact(i, j), one.exact(i, j));
                EXPECT_EQ(more.fd(i, j), one.fd(i, j));
            }
        EXPECT_EQ(more.map_counter, one.map_counter);
        EXPECT_EQ(more.impacts, one.impacts);
        EXPECT_EQ(more.log, one.log);
        EXPECT_EQ(more.maps, one.maps);
        EXPECT_EQ(more.pre, one.pre);
    }
}

// A replay that leaves the recorded run, and a recording that fails, fail the
// exact Jacobian with the reason.
TEST_F(ScratchDir, ExactJacobianFailsWithTheReason)
{
    {
        WriteBall("wide", 0.8, 0.3, 0.5);
        InDir in("wide");
        Hybrid h;
        map_jacobian::Options o;
        o.step = 15.0; // z - 3h lies below the ground, with the narrowest stencil too
        const map_jacobian::Result r = map_jacobian::exact(h, h.GetMapState(), o);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why.rfind("the replay of coordinate 1 left the recorded run: ", 0), 0u) << r.why;
    }
    {
        WriteBall("up", 0.8, 0.3, 0.5);
        InDir in("up");
        Hybrid h;
        h.Parameters(0) = -kG; // falls upwards: no bounce within the time limit
        const map_jacobian::Result r = map_jacobian::exact(h, h.GetMapState());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, "the map iteration at the point failed: max time elapsed before the section");
    }
}
