// Newton fixed-point search, finite-difference Jacobians, the eigen- and
// singular-value reports and the map walk, on stand-in systems whose maps are
// known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "scratch_dir.h"
#include "analysis/Monitor.h"
#include "monitor_helpers.h"
#include "stub_system.h"

namespace {

using monitor_test::max_diff;
using monitor_test::read_lines;
using monitor_test::vec;

std::vector<double> numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    return v;
}

// A non-symmetric 6 x 6 matrix with spectral radius 0.42 (so that I - A is
// regular and the walk converges): diagonal 0.5 ... 0.1, small off-diagonal
// entries.
dgematrix test_matrix()
{
    const double d[6] = {0.5, -0.4, 0.3, 0.2, -0.3, 0.1};
    dgematrix A(6, 6);
    for (long i = 0; i < 6; ++i)
        for (long j = 0; j < 6; ++j) A(i, j) = (i == j) ? d[i] : 0.02 * (i + 1) - 0.03 * j;
    return A;
}

// x* chosen first, b = x* - A x*, so that (I - A)^-1 b = x* by construction.
const dcovector x_star = vec({0.3, -1.2, 0.75, 2.0, -0.4, 0.05});

dcovector offset_for(const dgematrix& A)
{
    dcovector Ax = A * x_star;
    dcovector b(6);
    for (long i = 0; i < 6; ++i) b(i) = x_star(i) - Ax(i);
    return b;
}

// Every test works in its own scratch directory holding files_out/.
class MonitorTest : public support::ScratchDir {
protected:
    MonitorTest() : support::ScratchDir("monitor_test_") {}
    void SetUp() override
    {
        support::ScratchDir::SetUp();
        if (HasFatalFailure()) return;
        if (with_files_out_) {
            ASSERT_EQ(mkdir("files_out", 0755), 0);
        }
    }
    bool with_files_out_ = true;
};

// ---------------------------------------------------------------------------
// Newton

TEST_F(MonitorTest, NewtonOnAffineMapFindsClosedFormFixedPoint)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    const dcovector x0 = vec({1.0, 0.0, -1.0, 3.0, 0.5, 1.0});
    std::ostringstream log;
    int status = -1;
    const dcovector x = Newton(x0, sys, 1e-6, status, log);

    EXPECT_EQ(status, 0);
    // The central difference of an affine map is exact up to rounding
    // (eps * |P| / h ~ 1e-10), so one step lands on x*, the next confirms it.
    EXPECT_LT(max_diff(x, x_star), 1e-8);
    EXPECT_EQ(sys.map_calls, 2 * 13); // 1 + 12 evaluations per Newton step: the Jacobian reuses the map at x
    EXPECT_EQ(log.str(), "");         // well conditioned, no increase
}

TEST_F(MonitorTest, NewtonStartedOnFixedPointReturnsItAfterOneStep)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    std::ostringstream log;
    int status = -1;
    const dcovector x = Newton(x_star, sys, 1e-6, status, log);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sys.map_calls, 13);
    for (long i = 0; i < 6; ++i) EXPECT_EQ(x(i), x_star(i)) << i; // the iterate itself
}

// The change measure is the difference of the norms, not the size of the
// update: from a start with the norm of x* the exact affine step lands on x*
// with a change of 0, so the search stops at once and returns the start.
TEST_F(MonitorTest, NewtonStopsWhenTheUpdateKeepsTheNorm)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    // x* with its entries permuted: the same Euclidean norm.
    const dcovector x0 = vec({x_star(3), x_star(0), x_star(5), x_star(1), x_star(2), x_star(4)});
    std::ostringstream log;
    int status = -1;
    const dcovector x = Newton(x0, sys, 1e-6, status, log);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sys.map_calls, 13);
    for (long i = 0; i < 6; ++i) EXPECT_EQ(x(i), x0(i)) << i;
}

// P(x) = x + cbrt(x) entry by entry: Newton on cbrt maps x to -2x, so the
// change of norm doubles at every step: 1 (not above the initial 1.0),
// 2, 4, 8, 16 -> the fourth increase stops the search.
TEST_F(MonitorTest, NewtonStopsAfterFourthIncreaseWithStatusOne)
{
    StubSystem sys(
        [](const dcovector& x) {
            dcovector p(x);
            for (long i = 0; i < x.l; ++i) p(i) = x(i) + std::cbrt(x(i));
            return p;
        },
        6);
    // Equal entries of norm 1 keep the Jacobian diagonal and well conditioned.
    dcovector x0(6);
    for (long i = 0; i < 6; ++i) x0(i) = 1.0 / std::sqrt(6.0);
    std::ostringstream log;
    int status = -1;
    Newton(x0, sys, 1e-6, status, log);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(log.str(),
              "1 Newton: magnitude of state difference increased\n"
              "2 Newton: magnitude of state difference increased\n"
              "3 Newton: magnitude of state difference increased\n"
              "4 Newton: magnitude of state difference increased\n");
    EXPECT_EQ(sys.map_calls, 5 * 13);
}

// An eigenvalue of A at 1 - 1e-7 makes I - A nearly singular (condition
// number above 1e6): every step uses least squares and says so; the search
// still converges, since the system stays regular.
TEST_F(MonitorTest, NewtonIllConditionedUsesLeastSquaresEveryStep)
{
    dgematrix A = test_matrix();
    A(2, 2) = 1.0 - 1e-7;
    for (long j = 0; j < 6; ++j)
        if (j != 2) A(2, j) = 0.0; // row 2 decoupled: eigenvalue exactly A(2,2)
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    dcovector x0(x_star);
    x0(0) += 0.01;
    x0(2) += 1e-9;
    std::ostringstream log;
    int status = -1;
    const dcovector x = Newton(x0, sys, 1e-6, status, log);
    EXPECT_EQ(status, 0);
    // Along the weak direction the difference quotient has a relative error
    // of ~1e-10 / 1e-7, so convergence there is linear; 1e-9 bounds it.
    EXPECT_LT(max_diff(x, x_star), 1e-9);
    const std::string line =
        "Newton: Condition number high, attempting least squares solution instead";
    const int steps = sys.map_calls / 13;
    ASSERT_GE(steps, 1);
    int found = 0;
    std::istringstream in(log.str());
    for (std::string l; std::getline(in, l);) {
        EXPECT_EQ(l, line);
        ++found;
    }
    EXPECT_EQ(found, steps);
}

// F(x) = (x - c)^3 has a triple root: Newton shrinks the error by 2/3 per
// step, so the change never falls to 1e-8 within 20 steps; the status then
// depends on the last change against 1e-5.
struct TwentyStepCase {
    double e0;  // start error of every entry
    int status; // expected
};
// Readable, run-independent parameter listings (the default printer dumps bytes).
void PrintTo(const TwentyStepCase& c, std::ostream* os)
{
    *os << "start error " << c.e0 << ", status " << c.status;
}
class NewtonTwentySteps : public MonitorTest,
                          public ::testing::WithParamInterface<TwentyStepCase> {};

TEST_P(NewtonTwentySteps, StopsAfterTwentyStepsAndJudgesTheLastChange)
{
    StubSystem sys(
        [](const dcovector& x) {
            dcovector p(x);
            for (long i = 0; i < x.l; ++i) p(i) = x(i) + std::pow(x(i), 3);
            return p;
        },
        6);
    // x* = 0, so the change measure is |e_k| - |e_k+1| = |e_k| / 3:
    // after 20 steps 1/3 (2/3)^19 |e_0| = 2.2e-4 |e_0| (|e_0| = sqrt(6) e0).
    dcovector x0(6);
    for (long i = 0; i < 6; ++i) x0(i) = GetParam().e0;
    std::ostringstream log;
    int status = -1;
    const dcovector x = Newton(x0, sys, 1e-6, status, log);
    EXPECT_EQ(sys.map_calls, 20 * 13);
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(log.str(), "");
    // The result is the iterate the last step started from, e_19, not the
    // point e_20 that step computed. With the central difference of x^3,
    // 3 x^2 + h^2, every entry follows e <- e - e^3 / (3 e^2 + h^2).
    double e = GetParam().e0;
    for (int k = 0; k < 19; ++k) e -= e * e * e / (3 * e * e + 1e-12);
    for (long i = 0; i < 6; ++i) EXPECT_NEAR(x(i), e, 1e-6 * e) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, NewtonTwentySteps,
                         ::testing::Values(TwentyStepCase{0.01, 0}, // last change 5e-6
                                           TwentyStepCase{0.5, 1}), // last change 2.7e-4
                         [](const ::testing::TestParamInfo<TwentyStepCase>& i) {
                             return "Status" + std::to_string(i.param.status);
                         });

// ---------------------------------------------------------------------------
// FDJacobian

TEST_F(MonitorTest, FDJacobianOfAffineMapIsA)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    dcovector x = vec({0.1, 0.2, -0.3, 1.0, 2.0, -5.0});
    const dcovector keep(x);
    const dgematrix J = FDJacobian(MapFunction<StubSystem>(sys), x, 1e-6);
    EXPECT_EQ(sys.map_calls, 13);
    ASSERT_EQ(J.m, 6);
    ASSERT_EQ(J.n, 6);
    for (long i = 0; i < 6; ++i)
        for (long j = 0; j < 6; ++j) EXPECT_NEAR(J(i, j), A(i, j), 1e-9) << i << "," << j;
    for (long i = 0; i < 6; ++i) EXPECT_EQ(x(i), keep(i));
}

TEST_F(MonitorTest, FDJacobianOfStrideIsMapJacobianMinusIdentity)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    dcovector x = vec({0.1, 0.2, -0.3, 1.0, 2.0, -5.0});
    const dgematrix JP = FDJacobian(MapFunction<StubSystem>(sys), x, 1e-6);
    const dgematrix JS = FDJacobian(StrideFunction<StubSystem>(sys), x, 1e-6);
    for (long i = 0; i < 6; ++i)
        for (long j = 0; j < 6; ++j)
            EXPECT_NEAR(JS(i, j), JP(i, j) - (i == j ? 1.0 : 0.0), 1e-9) << i << "," << j;
}

// At x_j = 1e10 the spacing of doubles is 2^-19 = 1.9e-6, so x_j +- 1e-6 is
// stored as x_j +- 2^-19. For f(x) = 2x (exact in floating point) the
// quotient with the stored perturbations is exactly 2; with 2h it would be
// 3.81.
TEST_F(MonitorTest, FDJacobianDividesByTheStoredPerturbation)
{
    StubSystem sys([](const dcovector& x) { return 2.0 * x; }, 2);
    dcovector x = vec({1e10, 0.5});
    const dgematrix J = FDJacobian(MapFunction<StubSystem>(sys), x, 1e-6);
    EXPECT_EQ(J(0, 0), 2.0);
    EXPECT_EQ(J(1, 0), 0.0);
    EXPECT_NEAR(J(1, 1), 2.0, 1e-9);
}

// A central difference is exact for quadratics, up to rounding.
TEST_F(MonitorTest, FDJacobianOfQuadraticMap)
{
    StubSystem sys(
        [](const dcovector& x) {
            return vec({x(0) * x(0) + 3.0 * x(0) * x(1), x(1) * x(1) - x(0)});
        },
        2);
    dcovector x = vec({0.7, -1.3});
    const dgematrix J = FDJacobian(MapFunction<StubSystem>(sys), x, 1e-4);
    EXPECT_NEAR(J(0, 0), 2 * 0.7 + 3 * -1.3, 1e-10);
    EXPECT_NEAR(J(0, 1), 3 * 0.7, 1e-10);
    EXPECT_NEAR(J(1, 0), -1.0, 1e-10);
    EXPECT_NEAR(J(1, 1), 2 * -1.3, 1e-10);
}

// ---------------------------------------------------------------------------
// Eigen- and singular-value reports

// Block upper triangular: the 2 x 2 block [[a, -b], [b, a]] gives a +- ib,
// the rest of the diagonal the real eigenvalues.
dgematrix known_spectrum_matrix()
{
    dgematrix M(6, 6);
    M.zero();
    M(0, 0) = 0.5;
    M(0, 1) = -0.3;
    M(1, 0) = 0.3;
    M(1, 1) = 0.5;
    const double d[4] = {0.9, -0.2, 0.1, 2.0};
    for (long k = 0; k < 4; ++k) M(2 + k, 2 + k) = d[k];
    for (long i = 0; i < 6; ++i)
        for (long j = i + 1; j < 6; ++j)
            if (!(i == 0 && j == 1)) M(i, j) = 0.1 * (i + 2 * j);
    return M;
}

const std::vector<std::complex<double>> known_spectrum = {
    {0.5, 0.3}, {0.5, -0.3}, {0.9, 0.0}, {-0.2, 0.0}, {0.1, 0.0}, {2.0, 0.0}};

TEST_F(MonitorTest, EigenValuesReturnsSpectrumAndWritesBlocks)
{
    StubSystem sys(affine_map(test_matrix(), offset_for(test_matrix())), 6);
    std::vector<std::complex<double>> got;
    {
        PSMonitor<StubSystem> mon(sys);
        const zcovector w = mon.EigenValues(known_spectrum_matrix(), true);
        ASSERT_EQ(w.l, 6);
        for (long j = 0; j < 6; ++j) got.push_back(w(j));
        mon.EigenValues(known_spectrum_matrix(), true);
    }
    // Every known eigenvalue is found (order is LAPACK's).
    for (const auto& lam : known_spectrum) {
        double best = 1e9;
        for (const auto& g : got) best = std::min(best, std::abs(g - lam));
        EXPECT_LT(best, 1e-12) << lam;
    }
    const auto lines = read_lines("files_out/mon_eigvals.txt");
    ASSERT_EQ(lines.size(), 12u);
    const double first_count = numbers(lines[0])[2];
    for (size_t k = 0; k < 12; ++k) {
        const std::vector<double> f = numbers(lines[k]);
        ASSERT_EQ(f.size(), 6u) << lines[k];
        const size_t j = k % 6;
        EXPECT_NEAR(f[0], got[j].real(), 1e-9);
        EXPECT_NEAR(f[1], got[j].imag(), 1e-9);
        EXPECT_EQ(f[2], first_count + static_cast<double>(k / 6)); // one count per block
        EXPECT_EQ(lines[k].find(" 1.0 1.0 " + std::to_string(j)),
                  lines[k].size() - (9 + std::to_string(j).size()))
            << lines[k];
    }
}

TEST_F(MonitorTest, EigenValuesWithFlagClearedWritesNothing)
{
    StubSystem sys(affine_map(test_matrix(), offset_for(test_matrix())), 6);
    {
        PSMonitor<StubSystem> mon(sys);
        const zcovector w = mon.EigenValues(known_spectrum_matrix(), false);
        EXPECT_EQ(w.l, 6);
    }
    EXPECT_TRUE(read_lines("files_out/mon_eigvals.txt").empty());
}

// M = Q1 diag(s) Q2 with Q1, Q2 products of plane rotations (orthogonal by
// construction): its singular values are s.
dgematrix rotation(long n, long p, long q, double angle)
{
    dgematrix G(n, n);
    G.identity();
    G(p, p) = std::cos(angle);
    G(q, q) = std::cos(angle);
    G(p, q) = -std::sin(angle);
    G(q, p) = std::sin(angle);
    return G;
}

TEST_F(MonitorTest, SingValuesAndSingVectorsOfKnownDecomposition)
{
    const double s[6] = {5.0, 3.0, 2.0, 1.0, 0.5, 0.1};
    dgematrix D(6, 6);
    D.zero();
    for (long k = 0; k < 6; ++k) D(k, k) = s[k];
    const dgematrix Q1 = rotation(6, 0, 3, 0.7) * rotation(6, 1, 4, -0.4) * rotation(6, 2, 5, 1.1);
    const dgematrix Q2 = rotation(6, 0, 5, 0.3) * rotation(6, 1, 2, 0.9) * rotation(6, 3, 4, -1.3);
    dgematrix M = Q1 * D * Q2;

    StubSystem sys(affine_map(test_matrix(), offset_for(test_matrix())), 6);
    dcovector got;
    dgematrix VT;
    {
        PSMonitor<StubSystem> mon(sys);
        got = mon.SingValues(M);
        VT = mon.SingVectors(M);
    }
    ASSERT_EQ(got.l, 6);
    for (long k = 0; k < 6; ++k) EXPECT_NEAR(got(k), s[k], 1e-12);

    const auto lines = read_lines("files_out/mon_singvals.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], ' ');
    const std::vector<double> f = numbers(lines[0]);
    ASSERT_EQ(f.size(), 6u);
    for (long k = 0; k < 6; ++k) EXPECT_NEAR(f[k], s[k], 1e-9 * s[k]);

    // Row i of VT is the i-th right singular vector: unit length, mutually
    // orthogonal, and |M v_i| = s_i.
    for (long i = 0; i < 6; ++i) {
        dcovector v(6);
        for (long j = 0; j < 6; ++j) v(j) = VT(i, j);
        EXPECT_NEAR(nrm2(v), 1.0, 1e-12);
        EXPECT_NEAR(nrm2(M * v), s[i], 1e-12);
        for (long k = 0; k < i; ++k) {
            double dot = 0.0;
            for (long j = 0; j < 6; ++j) dot += VT(i, j) * VT(k, j);
            EXPECT_NEAR(dot, 0.0, 1e-12);
        }
    }
}

// ---------------------------------------------------------------------------
// FindRoot

TEST_F(MonitorTest, FindRootPlacesRecordsAndSavesTheFixedPoint)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    sys.Variables = vec({1.0, 0.0, -1.0, 3.0, 0.5, 1.0});
    bool failed = true;
    {
        PSMonitor<StubSystem> mon(sys);
        failed = mon.FindRoot();
    }
    EXPECT_FALSE(failed);
    ASSERT_EQ(sys.set_states.size(), 1u);
    EXPECT_LT(max_diff(sys.set_states[0], x_star), 1e-8);
    EXPECT_LT(max_diff(sys.Variables, x_star), 1e-8);

    EXPECT_EQ(read_lines("files_out/mon.log"), std::vector<std::string>{"FindRoot: status 0"});
    const auto roots = read_lines("files_out/mon_roots.txt");
    ASSERT_EQ(roots.size(), 1u);
    // One record with separator ", " at 10 significant digits.
    std::ostringstream expect;
    expect.precision(10);
    for (long i = 0; i < 6; ++i) expect << sys.Variables(i) << ", ";
    EXPECT_EQ(roots[0], expect.str());

    ASSERT_EQ(sys.writes.size(), 2u);
    EXPECT_EQ(sys.writes[0].outfile, "files_init/Hyb_Variables.init");
    EXPECT_EQ(sys.writes[0].keyfile, "files_init/vars.init");
    EXPECT_EQ(max_diff(sys.writes[0].v, sys.Variables), 0.0);
    EXPECT_EQ(sys.writes[1].outfile, "files_init/Hyb_Parameters.init");
    EXPECT_EQ(sys.writes[1].keyfile, "files_init/pars.init");
    EXPECT_EQ(sys.writes[1].v(1), -2.0);
}

TEST_F(MonitorTest, FindRootFailureIsLoggedAndChangesNothing)
{
    StubSystem sys(
        [](const dcovector& x) {
            dcovector p(x);
            for (long i = 0; i < x.l; ++i) p(i) = x(i) + std::cbrt(x(i));
            return p;
        },
        6);
    for (long i = 0; i < 6; ++i) sys.Variables(i) = 0.4;
    const dcovector start(sys.Variables);
    bool failed = false;
    {
        PSMonitor<StubSystem> mon(sys);
        failed = mon.FindRoot();
    }
    EXPECT_TRUE(failed);
    const auto log = read_lines("files_out/mon.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "FindRoot: status 1");
    EXPECT_EQ(log[log.size() - 1], "FindRoot failed with status 1");
    EXPECT_TRUE(sys.set_states.empty());
    EXPECT_TRUE(sys.writes.empty());
    EXPECT_TRUE(read_lines("files_out/mon_roots.txt").empty());
    EXPECT_EQ(max_diff(sys.Variables, start), 0.0);
}

// ---------------------------------------------------------------------------
// Construction

TEST_F(MonitorTest, ConstructionCreatesEmptyFilesAndSetsPrecisions)
{
    StubSystem sys(affine_map(test_matrix(), offset_for(test_matrix())), 6);
    const std::streamsize keep = std::cout.precision();
    {
        PSMonitor<StubSystem> mon(sys);
        EXPECT_EQ(mon.MapDim, 6);
        EXPECT_EQ(mon.Perturbation, 1e-6);
        EXPECT_EQ(std::cout.precision(), 8);
        EXPECT_EQ(mon.MonLogOut.precision(), 6);
        EXPECT_EQ(mon.EigValsOut.precision(), 10);
        EXPECT_EQ(mon.EigVectsOut.precision(), 10);
        EXPECT_EQ(mon.SingValsOut.precision(), 10);
        EXPECT_EQ(mon.EigValsMagOut.precision(), 10);
        EXPECT_EQ(mon.RootsOut.precision(), 10);
    }
    std::cout.precision(keep);
    for (const char* f : {"mon.log", "mon_eigvals.txt", "mon_eigvects.txt", "mon_singvals.txt",
                          "mon_eigvals_mag.txt", "mon_roots.txt"}) {
        struct stat st;
        ASSERT_EQ(stat((std::string("files_out/") + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_size, 0) << f;
    }
}

class MonitorNoFilesOut : public MonitorTest {
protected:
    MonitorNoFilesOut() { with_files_out_ = false; }
};

TEST_F(MonitorNoFilesOut, EachFileThatCannotBeOpenedIsReported)
{
    StubSystem sys(affine_map(test_matrix(), offset_for(test_matrix())), 6);
    const std::streamsize keep = std::cout.precision();
    ::testing::internal::CaptureStderr();
    {
        PSMonitor<StubSystem> mon(sys);
        mon.MonLogOut << "lost" << std::endl; // goes nowhere, no crash
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::cout.precision(keep);
    EXPECT_EQ(err,
              "couldn't open mon.log\n"
              "couldn't open mon_eigvals.txt\n"
              "couldn't open mon_eigvects.txt\n"
              "couldn't open mon_singvals.txt\n"
              "couldn't open mon_geigvals_mag.txt\n"
              "couldn't open mon_roots.txt\n");
}

// ---------------------------------------------------------------------------
// WalkToFixedPoint

TEST_F(MonitorTest, WalkConvergesOnContractingMapAndSaves)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    sys.Variables = vec({1.0, 0.0, -1.0, 3.0, 0.5, 1.0});
    const dcovector start(sys.Variables);
    bool ok = false;
    {
        PSMonitor<StubSystem> mon(sys);
        ok = mon.WalkToFixedPoint(200, 1e-12);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(sys.walk_calls, 200); // all n iterations, convergence or not
    EXPECT_LT(max_diff(sys.Variables, x_star), 1e-12);
    const auto log = read_lines("files_out/mon.log");
    ASSERT_EQ(log.size(), 1u);
    std::ostringstream expect;
    expect << "WalkToFixedPoint: converged with steps=200 diffmag=";
    EXPECT_EQ(log[0].rfind(expect.str(), 0), 0u) << log[0];
    // diffmag_init is the distance of the end from the start (largest entry).
    const std::string tail = log[0].substr(log[0].find(" diffmag_init=") + 14);
    EXPECT_NEAR(std::stod(tail), max_diff(x_star, start), 1e-5);
    ASSERT_EQ(sys.writes.size(), 2u);
    EXPECT_EQ(sys.writes[0].outfile, "files_init/Hyb_Variables.init");
    EXPECT_EQ(sys.writes[1].outfile, "files_init/Hyb_Parameters.init");
}

TEST_F(MonitorTest, WalkWithZeroIterationsDoesNothing)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    bool ok = false;
    {
        PSMonitor<StubSystem> mon(sys);
        ok = mon.WalkToFixedPoint(0, 1e-12);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(sys.walk_calls, 0);
    EXPECT_TRUE(read_lines("files_out/mon.log").empty());
    EXPECT_TRUE(sys.writes.empty());
}

TEST_F(MonitorTest, WalkStopsAtFailedIteration)
{
    const dgematrix A = test_matrix();
    StubSystem sys(affine_map(A, offset_for(A)), 6);
    sys.fail_at_walk = 3;
    bool ok = true;
    {
        PSMonitor<StubSystem> mon(sys);
        ok = mon.WalkToFixedPoint(10, 1e-12);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(sys.walk_calls, 3);
    EXPECT_EQ(read_lines("files_out/mon.log"),
              std::vector<std::string>{"WalkToFixedPoint: map iteration failed"});
    EXPECT_TRUE(sys.writes.empty());
}

TEST_F(MonitorTest, WalkOfOneStepReportsEqualChangesWhenNotConverged)
{
    // P(x) = x + (0.25, 0, ..., 0): one step changes entry 0 by 0.25.
    StubSystem sys(
        [](const dcovector& x) {
            dcovector p(x);
            p(0) += 0.25;
            return p;
        },
        6);
    {
        PSMonitor<StubSystem> mon(sys);
        EXPECT_FALSE(mon.WalkToFixedPoint(1, 1e-12));
    }
    EXPECT_EQ(read_lines("files_out/mon.log"),
              std::vector<std::string>{"WalkToFixedPoint: reached max steps before convergence: "
                                       "steps=1 diffmag=0.25 diffmag_init=0.25"});
    EXPECT_TRUE(sys.writes.empty());
}

// A section entry that is not a number (without the error flag) must not
// pass as converged, whatever the other entries do.
TEST_F(MonitorTest, WalkNeverConvergesOnNotANumber)
{
    StubSystem sys(
        [](const dcovector& x) {
            dcovector p(x);
            p(5) = std::nan("");
            return p;
        },
        6);
    {
        PSMonitor<StubSystem> mon(sys);
        EXPECT_FALSE(mon.WalkToFixedPoint(3, 1e-12));
    }
    const auto log = read_lines("files_out/mon.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("WalkToFixedPoint: reached max steps before convergence: steps=3 "
                           "diffmag=nan",
                           0),
              0u)
        << log[0];
    EXPECT_TRUE(sys.writes.empty());
}

} // namespace
