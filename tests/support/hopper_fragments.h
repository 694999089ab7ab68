// The derivation checks shared by the planar hopper programs tolbin3 to tolbin9: a program's
// generated fragments compiled into a minimal simulator class and evaluated at random states
// and parameters against the hand formulas of hopper_model.h (independent of the generator):
// the mass matrix, the spring and slope potential, the damper, the constraint errors and
// Jacobians, the constrained system, the impact map, energies, the expression-bodied user
// functions and the event code. Derivatives of the hand formulas are taken by the complex step
// f'(x) = Im f(x + i h) / h, which is exact to rounding for analytic f.
//
// The fragments are compiled into the tests' minimal simulator (fragment_simulator.h). One
// test program includes this header once, after defining
//   HOPPER_FRAGMENTS_SUITE        the test suite's name
//   HOPPER_FRAGMENTS_LAYOUT       the model's parameter layout (a hopper_hand::Layout)
//   HOPPER_FRAGMENTS_PRINTABLES   its number of printable functions
// Its build puts the installed fragments on the include path (a SYSTEM directory, as the
// generated code is not warning-clean) and the folder of the hand-written sources that
// "functions.c" and "contactfunctions.c" include. PerN's entry is the one the generated macros
// give it (hopper_pern_entry). With the flags, SD and CtrlFlag at 0 the
// force hooks of the hopper versions add nothing, so RHS holds the derived generalised force.
//
// The fixture (randomise, rows, derived_rhs, state) is there for the program's own tests too.
#pragma once

#if !defined(HOPPER_FRAGMENTS_SUITE) || !defined(HOPPER_FRAGMENTS_LAYOUT) || !defined(HOPPER_FRAGMENTS_PRINTABLES)
#error "define HOPPER_FRAGMENTS_SUITE, HOPPER_FRAGMENTS_LAYOUT and HOPPER_FRAGMENTS_PRINTABLES first"
#endif

#include "fragment_simulator.h"
#include "hopper_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// PerN's entry, from the generated macros
#include "../../simmodels/hopper/pern_entry.h"
static_assert(hopper_pern_entry >= 0, "the model declares no PerN");

namespace hopper_fragments {

using hopper_hand::cplx;
using hopper_hand::Mat;
using hopper_hand::Vec;

const double h_cs = 1e-20; // complex step

// gradient of a scalar function of the coordinates by complex steps
Vec grad(const function<cplx(const vector<cplx>&)>& f, const Vec& q)
{
    Vec r(q.size());
    for (size_t j = 0; j < q.size(); ++j) {
        vector<cplx> z(q.begin(), q.end());
        z[j] += cplx(0, h_cs);
        r[j] = f(z).imag() / h_cs;
    }
    return r;
}

// Standard output written while f runs.
template <class F> string console_of(F f)
{
    ostringstream captured;
    streambuf* const old = cout.rdbuf(captured.rdbuf());
    f();
    cout.rdbuf(old);
    return captured.str();
}

double dot(const Vec& a, const Vec& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// second derivative of f(q + s v) at s = 0: central difference of complex-step first
// derivatives (truncation error of order ds^2)
double along2(const function<cplx(const vector<cplx>&)>& f, const Vec& q, const Vec& v)
{
    const double ds = 1e-5;
    auto first = [&](double s) {
        vector<cplx> z(q.size());
        for (size_t i = 0; i < q.size(); ++i)
            z[i] = cplx(q[i] + s * v[i], h_cs * v[i]);
        return f(z).imag() / h_cs;
    };
    return (first(ds) - first(-ds)) / (2 * ds);
}

class HOPPER_FRAGMENTS_SUITE : public ::testing::Test {
protected:
    Hybrid sys;
    hopper_hand::Model model{HOPPER_FRAGMENTS_LAYOUT, {}};
    const hopper_hand::Layout& L = model.L;
    Vec q, v;
    mt19937 rng{20261231};

    // a random state and random positive parameters (damping axes included), every other
    // parameter 0: the flags, SD and CtrlFlag switch the force hooks off
    void randomise(bool damping)
    {
        uniform_real_distribution<double> u(-1.0, 1.0), pos(0.3, 1.5);
        model.p.assign(L.count, 0.0);
        for (int k : {L.m0, L.i0, L.m1, L.i1, L.l1, L.g, L.EI, L.LSpring, L.ODMult})
            model.p[k] = pos(rng);
        for (int k : {L.r0x, L.r0z, L.r1x, L.r1z, L.alpha, L.gamma})
            model.p[k] = 0.3 * u(rng);
        model.p[L.rfoot] = 0.1 * pos(rng);
        if (damping && L.damping != hopper_hand::Damping::none)
            for (int k : {L.c1, L.c2, L.c3})
                model.p[k] = u(rng);
        model.p[hopper_pern_entry] = 1.0;
        q.resize(6);
        v.resize(6);
        for (int i = 0; i < 6; ++i) {
            q[i] = u(rng);
            v[i] = u(rng);
        }
        for (int k = 0; k < L.count; ++k)
            sys.Parameters(k) = model.p[k];
        for (int i = 0; i < 6; ++i) {
            sys.Variables(i) = q[i];
            sys.Variables(6 + i) = v[i];
        }
    }

    // RHS rows of the derived force alone (force hooks off) at the current state of sys.
    Vec derived_rhs()
    {
        const double ctrl = sys.Parameters(L.CtrlFlag), sd = sys.Parameters(L.SD), isf = sys.Parameters(L.ISFFlag);
        sys.Parameters(L.CtrlFlag) = 0;
        sys.Parameters(L.SD) = 0;
        sys.Parameters(L.ISFFlag) = 0;
        dcovector out(12);
        sys(sys.Variables, out);
        Vec r(6);
        for (int i = 0; i < 6; ++i)
            r[i] = sys.RHS(i);
        sys.Parameters(L.CtrlFlag) = ctrl;
        sys.Parameters(L.SD) = sd;
        sys.Parameters(L.ISFFlag) = isf;
        return r;
    }

    dcovector state() const { return sys.Variables; }

    // The hand formulas' kinetic energy at v, and the potential with the slope's share along x
    // added back (both masses at the main body's x, q1), as PEmod computes it.
    double hand_ke() const
    {
        const Vec M = model.massdiag();
        double ke = 0;
        for (int i = 0; i < 6; ++i)
            ke += 0.5 * M[i] * v[i] * v[i];
        return ke;
    }
    double hand_pemod() const
    {
        const double slope = (model.p[L.m0] + model.p[L.m1]) * model.p[L.g] * q[1] * sin(model.p[L.gamma]);
        return model.V(vector<cplx>(q.begin(), q.end())).real() + slope;
    }

    // The slope deviation's first impact (versions 7 and 8): random state and parameters with
    // the parameter slope_flag (SlopeFlag's index) set, then the controller at an impact with
    // ImpactCounter 1, where the deviation records gamma and q1 and leaves gamma as it was.
    // The controller's console output is dropped. Returns the recorded gamma and q1.
    std::pair<double, double> first_impact_with_slope_deviation(int slope_flag)
    {
        randomise(false);
        sys.Parameters(slope_flag) = 1;
        const double gamma0 = sys.Parameters(L.gamma), x0 = sys.Variables(1);
        sys.Impact = true;
        sys.ImpactCounter = 1;
        console_of([this] { EXPECT_TRUE(sys.Controller()); });
        EXPECT_EQ(sys.Parameters(L.gamma), gamma0);
        return {gamma0, x0};
    }

    // HopLength: at an impact the travel of Foot_x since the previous impact, 0.0 without an
    // impact and at the first impact; again_at_same_impact is what a second call at the same
    // impact gives.
    void expect_hop_length(double again_at_same_impact)
    {
        randomise(false);
        sys.Impact = false;
        EXPECT_EQ(sys.HopLength(), 0.0);
        sys.Impact = true;
        sys.ImpactCounter = 1;
        EXPECT_EQ(sys.HopLength(), 0.0); // first impact
        sys.Variables(4) += 0.25;
        sys.ImpactCounter = 2;
        EXPECT_NEAR(sys.HopLength(), 0.25, 1e-14);
        EXPECT_NEAR(sys.HopLength(), again_at_same_impact, 1e-14);
        sys.Impact = false;
        EXPECT_EQ(sys.HopLength(), 0.0);
    }

    // The mass matrix that the modal damping sees on the deflections X, J = dX/dq and M the
    // mass matrix: the inverse of J M^-1 J^T, or (J J^T)^-1 J M J^T (J J^T)^-1 as the versions'
    // registered text computes it.
    enum class deflection_mass { inverse_mobility, projected };
    void deflection_mass_matrix(deflection_mass form, const Vec& J0, const Vec& J1, double Mx[2][2]) const
    {
        const Vec M = model.massdiag();
        const double G[2][2] = {{dot(J0, J0), dot(J0, J1)}, {dot(J1, J0), dot(J1, J1)}};
        double A[2][2] = {{0, 0}, {0, 0}}; // J M^-1 J^T or J M J^T
        for (int a = 0; a < 6; ++a) {
            const double w = form == deflection_mass::inverse_mobility ? 1.0 / M[a] : M[a];
            A[0][0] += J0[a] * J0[a] * w;
            A[0][1] += J0[a] * J1[a] * w;
            A[1][1] += J1[a] * J1[a] * w;
        }
        A[1][0] = A[0][1];
        auto inverse = [](const double X[2][2], double Y[2][2]) {
            const double det = X[0][0] * X[1][1] - X[0][1] * X[1][0];
            Y[0][0] = X[1][1] / det;
            Y[0][1] = -X[0][1] / det;
            Y[1][0] = -X[1][0] / det;
            Y[1][1] = X[0][0] / det;
        };
        if (form == deflection_mass::inverse_mobility) {
            inverse(A, Mx);
            return;
        }
        double Gi[2][2], T[2][2];
        inverse(G, Gi);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                T[r][c] = A[r][0] * Gi[0][c] + A[r][1] * Gi[1][c];
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                Mx[r][c] = Gi[r][0] * T[0][c] + Gi[r][1] * T[1][c];
    }

    // Modal damping acts on the stiffer of the spring's two modes only. The modes are the
    // generalised eigenvectors K phi = lambda Mx phi of the deflections, solved here in closed
    // form; a velocity with deflection rate phi gives the force -SD J^T Mx phi for the stiff
    // mode (phi^T Mx phi = 1) and none for the soft one.
    void expect_modal_damping_on_the_stiffer_mode(deflection_mass form)
    {
        for (int trial = 0; trial < 4; ++trial) {
            randomise(false);
            const double sd = 0.7;
            sys.ChangeState(Hybrid::freefall, true);
            const Vec J0 = grad([this](const vector<cplx>& z) { return model.X0(z); }, q);
            const Vec J1 = grad([this](const vector<cplx>& z) { return model.X1(z); }, q);
            double Mx[2][2];
            deflection_mass_matrix(form, J0, J1, Mx);
            const double K[2][2] = {{model.k00(), model.k01()}, {model.k01(), model.k11()}};
            // det(K - lambda Mx) = 0: a lambda^2 + b lambda + c = 0
            const double qa = Mx[0][0] * Mx[1][1] - Mx[0][1] * Mx[1][0];
            const double qb = -(K[0][0] * Mx[1][1] + K[1][1] * Mx[0][0] - K[0][1] * Mx[1][0] - K[1][0] * Mx[0][1]);
            const double qc = K[0][0] * K[1][1] - K[0][1] * K[1][0];
            const double disc = sqrt(qb * qb - 4 * qa * qc);
            for (int mode = 0; mode < 2; ++mode) {
                SCOPED_TRACE("mode " + to_string(mode) + " trial " + to_string(trial));
                const double lam = (-qb + (mode ? disc : -disc)) / (2 * qa);
                // phi from the first row of (K - lambda Mx) phi = 0, normalised by phi^T Mx phi
                Vec phi = {-(K[0][1] - lam * Mx[0][1]), K[0][0] - lam * Mx[0][0]};
                const double nrm = sqrt(phi[0] * (Mx[0][0] * phi[0] + Mx[0][1] * phi[1]) +
                                        phi[1] * (Mx[1][0] * phi[0] + Mx[1][1] * phi[1]));
                phi[0] /= nrm;
                phi[1] /= nrm;
                // a velocity with J v = phi: v = J^T (J J^T)^-1 phi
                const double G[2][2] = {{dot(J0, J0), dot(J0, J1)}, {dot(J1, J0), dot(J1, J1)}};
                const double detG = G[0][0] * G[1][1] - G[0][1] * G[1][0];
                const double y0 = (G[1][1] * phi[0] - G[0][1] * phi[1]) / detG;
                const double y1 = (-G[1][0] * phi[0] + G[0][0] * phi[1]) / detG;
                for (int a = 0; a < 6; ++a) {
                    v[a] = J0[a] * y0 + J1[a] * y1;
                    sys.Variables(6 + a) = v[a];
                }
                const Vec base = derived_rhs();
                sys.Parameters(L.SD) = sd;
                dcovector out(12);
                sys(state(), out);
                const double m0x = Mx[0][0] * phi[0] + Mx[0][1] * phi[1];
                const double m1x = Mx[1][0] * phi[0] + Mx[1][1] * phi[1];
                for (int a = 0; a < 6; ++a) {
                    const double expected = mode ? -sd * (J0[a] * m0x + J1[a] * m1x) : 0.0;
                    EXPECT_NEAR(sys.RHS(a) - base[a], expected, 1e-9) << "row " << a;
                }
                sys.Parameters(L.SD) = 0;
            }
        }
    }

    // Constraint rows of a state as hand formulas: position rows (as value, Jacobian and
    // second derivative along v) and the footx velocity row in stance.
    struct Rows {
        Vec err_pos, err_vel, hc;
        Mat jac_pos, jac_vel;
    };
    Rows rows(Hybrid::StateList s) const
    {
        auto fz = [this](const vector<cplx>& z) { return model.footz(z); };
        auto fs = [this](const vector<cplx>& z) { return model.slot(z); };
        vector<function<cplx(const vector<cplx>&)>> pos;
        if (s == Hybrid::stance)
            pos = {fz, fs};
        else
            pos = {fs};
        Rows r;
        for (auto& f : pos) {
            vector<cplx> z(q.begin(), q.end());
            r.err_pos.push_back(f(z).real());
            Vec J = grad(f, q);
            r.jac_pos.push_back(J);
            r.jac_vel.push_back(J);
            r.err_vel.push_back(dot(J, v));
            r.hc.push_back(along2(f, q, v));
        }
        if (s == Hybrid::stance) {
            // footx is linear in v: its Jacobian is the gradient by v, its term of the
            // constraint acceleration the derivative by q along v
            const vector<cplx> vq(v.begin(), v.end()), qq(q.begin(), q.end());
            Vec Jv = grad([&](const vector<cplx>& z) { return model.footx(qq, z); }, v);
            Vec Jq = grad([&](const vector<cplx>& z) { return model.footx(z, vq); }, q);
            r.jac_vel.push_back(Jv);
            r.err_vel.push_back(model.footx(q, v));
            r.hc.push_back(dot(Jq, v));
        }
        return r;
    }
};

// Tolerances: the fragments and the hand formulas are both double arithmetic on O(1)
// values; 1e-10 leaves room for the different groupings. The second derivatives come from a
// central difference with step 1e-5 (error ~1e-10 times the third derivative): 1e-7.
const double tol = 1e-10;
const double tol_fd = 1e-7;

TEST_F(HOPPER_FRAGMENTS_SUITE, StaticCountsAndStateTables)
{
    // unary plus: read the in-class constants by value (they have no out-of-class definition)
    EXPECT_EQ(+Hybrid::NumStates, 3u);
    EXPECT_EQ(+Hybrid::DOF, 6u);
    EXPECT_EQ(+Hybrid::MapDim, 6u);
    EXPECT_EQ(+Hybrid::ParamDim, unsigned(L.count));
    EXPECT_EQ(+Hybrid::IntTimeStepMax, 0.005);
    EXPECT_EQ(sys.State_Init, Hybrid::stance);
    EXPECT_EQ(sys.StateNames, (vector<string>{"freefall", "sliding", "stance"}));
    EXPECT_EQ(sys.StatePosDOCs[Hybrid::stance], 2u);
    EXPECT_EQ(sys.StateVelDOCs[Hybrid::stance], 3u);
    for (auto s : {Hybrid::freefall, Hybrid::sliding}) {
        EXPECT_EQ(sys.StatePosDOCs[s], 1u);
        EXPECT_EQ(sys.StateVelDOCs[s], 1u);
    }
}

// M_r = diag(i0, m0, m0, i1, m1, m1) in the top-left block of every state's system
// matrix; the constraint Jacobian borders it, the lower-right block is zero.
TEST_F(HOPPER_FRAGMENTS_SUITE, SystemMatrixIsMassMatrixBorderedByConstraintJacobian)
{
    for (int trial = 0; trial < 5; ++trial) {
        randomise(true);
        for (auto s : {Hybrid::freefall, Hybrid::sliding, Hybrid::stance}) {
            SCOPED_TRACE("state " + sys.StateNames[s] + " trial " + to_string(trial));
            sys.ChangeState(s, true);
            sys(state(), sys.VariablesTemp);
            const Vec M = model.massdiag();
            const Rows r = rows(s);
            const size_t m = r.jac_vel.size();
            ASSERT_EQ(sys.MAT.m, long(6 + m));
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    EXPECT_NEAR(sys.MAT(i, j), i == j ? M[i] : 0.0, tol) << i << "," << j;
            for (size_t k = 0; k < m; ++k) {
                for (int j = 0; j < 6; ++j) {
                    EXPECT_NEAR(sys.MAT(6 + k, j), r.jac_vel[k][j], tol);
                    EXPECT_NEAR(sys.MAT(j, 6 + k), r.jac_vel[k][j], tol);
                }
                for (size_t l = 0; l < m; ++l)
                    EXPECT_EQ(sys.MAT(6 + k, 6 + l), 0.0);
            }
        }
    }
}

// RHS = (F_r; -hc): F_r = -grad(1/2 X^T K X + slope gravity) - J^T Cmat J q_t, J = dX/dq;
// hc the velocity term of the constraint accelerations.
TEST_F(HOPPER_FRAGMENTS_SUITE, RightHandSideIsPotentialAndDampingForce)
{
    for (int trial = 0; trial < 5; ++trial) {
        for (bool damping : {false, true}) {
            randomise(damping);
            const Vec gV = grad([this](const vector<cplx>& z) { return model.V(z); }, q);
            const Vec J0 = grad([this](const vector<cplx>& z) { return model.X0(z); }, q);
            const Vec J1 = grad([this](const vector<cplx>& z) { return model.X1(z); }, q);
            const Mat C = model.Cmat();
            const double x0t = dot(J0, v), x1t = dot(J1, v);
            const double a0 = C[0][0] * x0t + C[0][1] * x1t, a1 = C[1][0] * x0t + C[1][1] * x1t;
            for (auto s : {Hybrid::freefall, Hybrid::sliding, Hybrid::stance}) {
                SCOPED_TRACE("state " + sys.StateNames[s] + (damping ? " with damping" : ""));
                sys.ChangeState(s, true);
                sys(state(), sys.VariablesTemp);
                for (int i = 0; i < 6; ++i)
                    EXPECT_NEAR(sys.RHS(i), -gV[i] - (J0[i] * a0 + J1[i] * a1), tol) << "row " << i;
                const Rows r = rows(s);
                for (size_t k = 0; k < r.hc.size(); ++k)
                    EXPECT_NEAR(sys.RHS(6 + k), -r.hc[k], tol_fd) << "constraint row " << k;
            }
        }
    }
}

// The solve: velocities copied, accelerations and multipliers of the bordered system, the
// constraint forces of the built-ins equal to the negated multipliers.
TEST_F(HOPPER_FRAGMENTS_SUITE, AccelerationsSolveTheConstrainedSystem)
{
    randomise(true);
    sys.ChangeState(Hybrid::stance, true);
    dcovector out(12);
    sys(state(), out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out(i), v[i]);
    const Vec M = model.massdiag();
    const Rows r = rows(Hybrid::stance);
    // M a - Dc^T lambda = F_r and Dc a = -hc with lambda = -LHS_EOM(6..8)
    for (int i = 0; i < 6; ++i) {
        double lhs = M[i] * out(6 + i);
        for (int k = 0; k < 3; ++k)
            lhs += r.jac_vel[k][i] * sys.LHS_EOM(6 + k);
        EXPECT_NEAR(lhs, sys.RHS(i), 1e-9);
    }
    for (int k = 0; k < 3; ++k) {
        double c = 0;
        for (int i = 0; i < 6; ++i)
            c += r.jac_vel[k][i] * out(6 + i);
        EXPECT_NEAR(c, -r.hc[k], tol_fd);
    }
    // constraint rows: footz 6, slot 7, footx 8 in stance; slot 6 elsewhere
    const double lz = -sys.LHS_EOM(6), ls = -sys.LHS_EOM(7), lx = -sys.LHS_EOM(8);
    EXPECT_NEAR(sys.cst_force_footz(Hybrid::stance), lz, 1e-12);
    EXPECT_NEAR(sys.cst_force_slot(Hybrid::stance), ls, 1e-12);
    EXPECT_NEAR(sys.cst_force_footx(Hybrid::stance), lx, 1e-12);
    EXPECT_EQ(sys.cst_force_footz(Hybrid::freefall), 0.0);
    EXPECT_EQ(sys.cst_force_footx(Hybrid::sliding), 0.0);
    EXPECT_EQ(sys.State, Hybrid::stance); // restored after the state-argument forms
    EXPECT_NEAR(sys.cst_force_footz(), lz, 1e-12);
    sys.ChangeState(Hybrid::freefall, true);
    sys(state(), out);
    const double lslot_ff = -sys.LHS_EOM(6);
    EXPECT_NEAR(sys.cst_force_slot(), lslot_ff, 1e-12);
    EXPECT_NEAR(sys.cst_force_slot(Hybrid::sliding), lslot_ff, 1e-12); // same system
}

// Stance constraint errors and Jacobians at random points equal the hand formulas:
// footz = FOOT_z, slot offset, footx = rolling velocity of the contact point.
TEST_F(HOPPER_FRAGMENTS_SUITE, ConstraintErrorsAndJacobians)
{
    for (int trial = 0; trial < 10; ++trial) {
        randomise(false);
        for (auto s : {Hybrid::freefall, Hybrid::sliding, Hybrid::stance}) {
            SCOPED_TRACE("state " + sys.StateNames[s] + " trial " + to_string(trial));
            sys.ChangeState(s, true);
            sys.Get_CstErr_Pos();
            sys.Get_CstErr_Vel();
            sys.Get_CstJac_Pos();
            sys.Get_CstJac_Vel();
            const Rows r = rows(s);
            ASSERT_EQ(sys.CstErr_Pos.l, long(r.err_pos.size()));
            ASSERT_EQ(sys.CstErr_Vel.l, long(r.err_vel.size()));
            for (size_t k = 0; k < r.err_pos.size(); ++k) {
                EXPECT_NEAR(sys.CstErr_Pos(k), r.err_pos[k], tol);
                for (int j = 0; j < 6; ++j)
                    EXPECT_NEAR(sys.CstJac_Pos(k, j), r.jac_pos[k][j], tol);
            }
            for (size_t k = 0; k < r.err_vel.size(); ++k) {
                EXPECT_NEAR(sys.CstErr_Vel(k), r.err_vel[k], tol);
                for (int j = 0; j < 6; ++j)
                    EXPECT_NEAR(sys.CstJac_Vel(k, j), r.jac_vel[k][j], tol);
            }
        }
    }
}

// Impact into stance: new velocities w with J w = 0 and M (w - u) = -J^T L, L the lower
// rows of the solution; kinetic energy cannot grow.
TEST_F(HOPPER_FRAGMENTS_SUITE, ImpactMapRemovesConstraintVelocities)
{
    randomise(false);
    const Vec u = v, M = model.massdiag();
    const Rows r = rows(Hybrid::stance);
    sys.DoImpact(Hybrid::stance);
    Vec w(6);
    for (int i = 0; i < 6; ++i)
        w[i] = sys.Variables(6 + i);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(dot(r.jac_vel[k], w), 0.0, 1e-10);
    double ke_before = 0, ke_after = 0;
    for (int i = 0; i < 6; ++i) {
        double lhs = M[i] * (w[i] - u[i]);
        for (int k = 0; k < 3; ++k)
            lhs += r.jac_vel[k][i] * sys.LHS_IMP(6 + k);
        EXPECT_NEAR(lhs, 0.0, 1e-10);
        ke_before += 0.5 * M[i] * u[i] * u[i];
        ke_after += 0.5 * M[i] * w[i] * w[i];
    }
    EXPECT_LE(ke_after, ke_before + 1e-12);
}

// Energies, centre of mass and the expression-bodied user functions.
TEST_F(HOPPER_FRAGMENTS_SUITE, EnergiesCentreOfMassAndUserFunctions)
{
    randomise(true);
    const Vec M = model.massdiag();
    const double ke = hand_ke();
    const vector<cplx> qc(q.begin(), q.end());
    const double pe = model.V(qc).real();
    EXPECT_NEAR(sys.KE(), ke, tol);
    EXPECT_NEAR(sys.PE(), pe, tol);
    EXPECT_NEAR(sys.TE(), ke + pe, tol);
    const double mt = model.p[L.m0] + model.p[L.m1];
    EXPECT_NEAR(sys.COMx(), (model.p[L.m0] * q[1] + model.p[L.m1] * q[4]) / mt, tol);
    EXPECT_EQ(sys.COMy(), 0.0);
    EXPECT_NEAR(sys.COMz(), (model.p[L.m0] * q[2] + model.p[L.m1] * q[5]) / mt, tol);
    EXPECT_NEAR(sys.Foot_x(), model.footx_pos(q), tol);
    EXPECT_NEAR(sys.guard_footz(), model.footz(q), tol);
    EXPECT_NEAR(sys.guard_slot(), model.slot(q), tol);
    EXPECT_NEAR(sys.guard_footx_t(), model.footx(q, v), tol);
    EXPECT_NEAR(sys.PEmod(), hand_pemod(), tol);

    const dgematrix Mr = sys.Mr_BaseSystem();
    const dgematrix K = sys.Kx();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(Mr(i, j), i == j ? M[i] : 0.0, tol);
    EXPECT_NEAR(K(0, 0), model.k00(), tol);
    EXPECT_NEAR(K(0, 1), model.k01(), tol);
    EXPECT_NEAR(K(1, 0), model.k01(), tol);
    EXPECT_NEAR(K(1, 1), model.k11(), tol);

    const dcovector x = state();
    const dgematrix Jx = sys.lsjac(x);
    const Vec J0 = grad([this](const vector<cplx>& z) { return model.X0(z); }, q);
    const Vec J1 = grad([this](const vector<cplx>& z) { return model.X1(z); }, q);
    const dgematrix Jf = sys.rcontact_jac(x);
    const Vec Jfx = grad([this](const vector<cplx>& z) { return model.footx_pos(z); }, q);
    const Vec Jfz = grad([this](const vector<cplx>& z) { return model.footz(z); }, q);
    const dgematrix Fx = sys.rcontact_force(x);
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(Jx(0, j), J0[j], tol);
        EXPECT_NEAR(Jx(1, j), J1[j], tol);
        EXPECT_NEAR(Jf(0, j), Jfx[j], tol);
        EXPECT_EQ(Jf(1, j), 0.0);
        EXPECT_NEAR(Jf(2, j), Jfz[j], tol);
        // a unit x force at the contact point does the virtual work of FOOT_x
        EXPECT_NEAR(Fx(j, 0), Jfx[j], tol);
    }
    const dgematrix nz = sys.rcontact_nhat(x);
    EXPECT_EQ(nz(0, 0), 0.0);
    EXPECT_EQ(nz(2, 0), 1.0);

    // vertical acceleration of the contact point for given accelerations a
    dcovector acc(12);
    Vec a(6);
    for (int i = 0; i < 6; ++i)
        acc(i) = a[i] = 0.1 * (i + 1);
    const double expected =
        dot(Jfz, a) + along2([this](const vector<cplx>& z) { return model.footz(z); }, q, v);
    EXPECT_NEAR(sys.rcontact_numer(x, acc), expected, tol_fd);

    const dcovector vel = sys.Velocities();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vel(i), v[i]);
}

// The event code: touch-down in freefall locates the root, impacts into stance and
// branches; the event test of stance is the lift-off condition.
TEST_F(HOPPER_FRAGMENTS_SUITE, EventCodeRunsItsEdges)
{
    randomise(false);
    sys.ChangeState(Hybrid::freefall, true);
    // put the foot below the ground and moving down: the touch-down edge fires
    const double z = model.footz(q);
    sys.Variables(5) -= z + 0.01;
    sys.Variables(11) = -1.0 - 10 * fabs(sys.guard_footz_t() - sys.Variables(11));
    ASSERT_LT(sys.guard_footz(), 0);
    ASSERT_LT(sys.guard_footz_t(), 0);
    EXPECT_TRUE(sys.EventsCheck());
    sys.EventsDo();
    ASSERT_EQ(sys.calls.size(), 2u);
    EXPECT_EQ(sys.calls[0], "FindRoot 2");
    EXPECT_EQ(sys.calls[1], "DoImpact stance");
    EXPECT_TRUE(sys.State == Hybrid::stance || sys.State == Hybrid::freefall);
    // after the impact the foot rests: its normal velocity is zero
    EXPECT_NEAR(sys.guard_footz_t(), 0.0, 1e-10);

    sys.ChangeState(Hybrid::stance, true);
    EXPECT_EQ(sys.EventsCheck(), sys.cst_force_footz() < 0);
}

TEST_F(HOPPER_FRAGMENTS_SUITE, StateRecordHasOneColumnPerKey)
{
    randomise(false);
    ostringstream os;
    sys.PrintState(os, ", ");
    const string rec = os.str();
    size_t cols = 0;
    for (size_t k = rec.find(", "); k != string::npos; k = rec.find(", ", k + 2))
        ++cols;
    // 12 variables, 12 Newton-Euler coordinates, the parameters, the printable functions
    EXPECT_EQ(cols, 12u + 12u + unsigned(L.count) + unsigned(HOPPER_FRAGMENTS_PRINTABLES));
}


// In sliding with ISFFlag set, the friction hook adds the horizontal foot force that holds
// the contact point's vertical acceleration at zero; the system matrix is left as assembled.
TEST_F(HOPPER_FRAGMENTS_SUITE, SlidingForceHoldsTheFootOnTheGround)
{
    for (int trial = 0; trial < 4; ++trial) {
        randomise(false);
        sys.ChangeState(Hybrid::sliding, true);
        const Vec base = derived_rhs();
        const dgematrix mat0 = sys.MAT;
        sys.Parameters(L.ISFFlag) = 1.0;
        dcovector out(12);
        sys(state(), out);
        const double isf = sys.Parameters(L.ISF);
        EXPECT_NE(isf, 0.0);
        EXPECT_EQ(sys.Parameters(L.ISFFlag), 1.0);
        EXPECT_NEAR(isf, sys.Parameters(L.ISFNumer) / sys.Parameters(L.ISFDenom), 1e-12);
        // the force acts along the foot's x: on q4 with 1, on q3 with dFOOT_x/dq3
        const Vec Jfx = grad([this](const vector<cplx>& z) { return model.footx_pos(z); }, q);
        for (int a = 0; a < 6; ++a)
            EXPECT_NEAR(sys.RHS(a) - base[a], isf * Jfx[a], 1e-9);
        for (int r = 0; r < sys.MAT.m; ++r)
            for (int c = 0; c < sys.MAT.n; ++c)
                EXPECT_EQ(sys.MAT(r, c), mat0(r, c));
        // vertical acceleration of the contact point under the accelerations found
        Vec a(6);
        for (int i = 0; i < 6; ++i)
            a[i] = out(6 + i);
        const Vec Jfz = grad([this](const vector<cplx>& z) { return model.footz(z); }, q);
        const double az = dot(Jfz, a) + along2([this](const vector<cplx>& z) { return model.footz(z); }, q, v);
        EXPECT_NEAR(az, 0.0, tol_fd);
    }
    // elsewhere the hook only clears ISF
    for (auto s : {Hybrid::freefall, Hybrid::stance}) {
        sys.ChangeState(s, true);
        const Vec base = derived_rhs();
        sys.Parameters(L.ISFFlag) = 1.0;
        sys.Parameters(L.ISF) = 5.0;
        dcovector out(12);
        sys(state(), out);
        EXPECT_EQ(sys.Parameters(L.ISF), 0.0);
        for (int a = 0; a < 6; ++a)
            EXPECT_NEAR(sys.RHS(a), base[a], tol);
        sys.Parameters(L.ISFFlag) = 0.0;
    }
}

// get_ISFForce, a registered text function, reaches the sliding force through rcontact_isf.
TEST_F(HOPPER_FRAGMENTS_SUITE, SlidingForceOfTheCurrentState)
{
    randomise(false);
    sys.ChangeState(Hybrid::sliding, true);
    sys.Parameters(L.ISFFlag) = 1.0;
    dcovector out(12);
    sys(state(), out);
    const double in_eom = sys.Parameters(L.ISF);
    EXPECT_NEAR(sys.get_ISFForce(), in_eom, 1e-12);
}

} // namespace hopper_fragments
