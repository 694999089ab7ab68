// Derivation of the equations of motion against hand-derived Lagrange systems
// (L = T - V; d/dt dL/dq_t - dL/dq = Q), compared by value at random points; the constrained
// systems solved and checked against their physics; self check; the log's labels in order.
#include "EOM_Generator.h"

#include <regex>

#include "test_support.h"

using namespace GiNaC;
using test_support::col;
using test_support::exactly_equal;
using test_support::read_file;
using test_support::run_in_child;
using test_support::same_matrix_value;
using test_support::same_value;
using test_support::split_entries;

namespace {

// Zero 3x1 column, used both as body inertia and as fixed orientation. With zero inertia a body
// adds no rotational term, so M_r of a point mass holds just its translational mass.
const matrix zero3 = col({0, 0, 0});
// GiNaC fills a new matrix with zeros. It goes to Add_Body as the last argument, and the reference
// systems accordingly take no generalised force from the body itself.
const matrix zero6 = matrix(6, 1);

// Mass matrix and force of the Lagrange equations of the first n coordinates:
//   M(i,j) = d2 T / dq_t_i dq_t_j,
//   F(i)   = Q(i) + dL/dq_i - sum_j d2 L / (dq_t_i dq_j) q_t_j,
// so that M q_tt = F. Partial derivatives by the plain symbols only.
struct Lagrange {
    matrix M, F;
};

// Tkin has to be quadratic in the velocities and V free of them: M comes from Tkin alone while F
// comes from L = Tkin - V. Row 0 and 1 of the coordinate family entry are used as the plain
// symbols of q and q_t, which diff treats as independent. For the pendulum, T = (m l^2 + i0)
// q0_t^2 / 2 and V = m g l cos(q0) give M = m l^2 + i0 and F = m g l sin(q0).
Lagrange lagrange(unsigned n, const ex& Tkin, const ex& V, const matrix& Q)
{
    Lagrange r{matrix(n, n), matrix(n, 1)};
    const ex L = Tkin - V;
    for (unsigned i = 0; i < n; ++i) {
        const symbol& qi = *toolkit_coordinate_family[i][0];
        const symbol& vi = *toolkit_coordinate_family[i][1];
        const ex dLdv = L.diff(vi);
        // Starts with the terms that are already on the right side; the velocity products of d/dt
        // dL/dq_t follow in the inner loop.
        ex Fi = Q(i, 0) + L.diff(qi);
        for (unsigned j = 0; j < n; ++j) {
            const symbol& qj = *toolkit_coordinate_family[j][0];
            const symbol& vj = *toolkit_coordinate_family[j][1];
            // The second derivative cancels the factor 1/2 on the diagonal: m q0_t^2 / 2 gives m.
            r.M(i, j) = Tkin.diff(vi).diff(vj);
            // The chain rule splits d/dt dL/dq_t into M q_tt and this sum, which changes sign as
            // it moves to the right. In the double pendulum, row 0 gets +m1 L l1 sin(q0-q1) q0_t
            // q1_t - m1 L l1 sin(q0-q1) q1_t^2 here; the first term cancels against dL/dq0, and
            // the centrifugal term is left.
            Fi -= dLdv.diff(qj) * vj;
        }
        r.F(i, 0) = Fi;
    }
    return r;
}

// All coordinates and velocities of n coordinates, plus the model's parameters.
std::vector<ex> point_symbols(unsigned n, std::initializer_list<ex> params)
{
    // The list has to name each free symbol of the two sides being compared, since the comparison
    // is made on numbers put in for these symbols. The order is q0, q0_t, q1, q1_t and so on, then
    // the parameters.
    std::vector<ex> s;
    for (unsigned i = 0; i < n; ++i) {
        s.push_back(*toolkit_coordinate_family[i][0]);
        s.push_back(*toolkit_coordinate_family[i][1]);
    }
    for (const auto& p : params)
        s.push_back(p);
    return s;
}

// Solves A x = b for numbers at one random point (Gaussian elimination with pivoting).
std::vector<double> solve_numeric(const matrix& A, const matrix& b, const exmap& point)
{
    // A must be square and regular; a singular A leads to a division by a zero pivot, and the
    // result is then not finite.
    const unsigned n = A.rows();
    // Augmented matrix: columns 0 to n-1 hold A and column n holds b, so row swaps and
    // eliminations carry the right side along.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j)
            a[i][j] = test_support::value_at(A(i, j), point).real();
        a[i][n] = test_support::value_at(b(i, 0), point).real();
    }
    for (unsigned c = 0; c < n; ++c) {
        // The row swap is needed because a constrained matrix has a zero block at its lower right,
        // so the diagonal itself cannot be relied on as pivot. Taking the largest entry at or
        // below the diagonal also limits rounding error.
        unsigned p = c;
        for (unsigned r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[p][c]))
                p = r;
        std::swap(a[c], a[p]);
        // Clears the column above the pivot as well as below it (Gauss-Jordan), so no back
        // substitution follows.
        for (unsigned r = 0; r < n; ++r)
            if (r != c) {
                // The factor is stored first because the loop below overwrites a[r][c] in its
                // first pass, at k = c. Columns left of c can be skipped: the pivot row is already
                // zero there.
                const double f = a[r][c] / a[c][c];
                for (unsigned k = c; k <= n; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    // What remains of A is diagonal, so each unknown is one division.
    std::vector<double> x(n);
    for (unsigned i = 0; i < n; ++i)
        x[i] = a[i][n] / a[i][i];
    return x;
}

class Derive : public test_support::ScratchDir {};

} // namespace

// ---- unconstrained systems -----------------------------------------------------------------

TEST_F(Derive, PointMassInGravity)
{
    // The first argument is the number of coordinates and the second the number of bodies, which
    // fix the sizes checked below: M_r is 2x2 and T is 6x2.
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), g("g");
    // q0 is the horizontal and q1 the vertical position, so gravity along -z must show up in row 1
    // of the force alone.
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    eom.Generate_Base_System();

    // The hand values of the edge case.
    EXPECT_TRUE(eom.M_r.sub(matrix(2, 2, lst{m, 0, 0, m})).is_zero_matrix());
    EXPECT_TRUE(eom.F_r.sub(col({0, -m * g})).evalm().is_zero_matrix());
    EXPECT_TRUE(eom.F_potential.sub(col({0, -m * g})).is_zero_matrix());
    // T maps q_t to the body velocities, six rows per body. Only x (row 0, from q0_t) and z (row
    // 2, from q1_t) move here; the last three rows stay zero because the orientation is fixed. The
    // sizes are asserted first because the loop indexes by them.
    ASSERT_EQ(eom.T.rows(), 6u);
    ASSERT_EQ(eom.T.cols(), 2u);
    for (unsigned i = 0; i < 6; ++i)
        for (unsigned j = 0; j < 2; ++j)
            EXPECT_TRUE(eom.T(i, j).is_equal((i == 0 && j == 0) || (i == 2 && j == 1) ? 1 : 0));
    // T is constant, so the accelerations have no part quadratic in the velocities.
    EXPECT_TRUE(eom.h.is_zero_matrix());
    EXPECT_EQ(eom.K_r.rows(), 2u);
    EXPECT_EQ(eom.K_r.cols(), 2u);
    // Gravity is a force that does not depend on position, so it contributes no stiffness.
    EXPECT_TRUE(eom.K_r.is_zero_matrix());
    EXPECT_TRUE(eom.base_system_valid);

    // And the Lagrange route.
    const Lagrange ref = lagrange(2, m * (q0_t * q0_t + q1_t * q1_t) / 2, m * g * q1, matrix(2, 1));
    const auto syms = point_symbols(2, {m, g});
    EXPECT_TRUE(same_matrix_value(eom.M_r, ref.M, syms));
    EXPECT_TRUE(same_matrix_value(eom.F_r, ref.F, syms));
}

TEST_F(Derive, Pendulum)
{
    // Body on a rod of length l, angle q0 from the upward vertical, turning about y.
    EOM_Generator eom(1, 1, 0.005);
    const symbol m("m"), g("g"), l("l"), i0("i0");
    // At q0 = 0 the mass stands straight above the pivot, which is why gravity drives it away from
    // that position and the force below has a plus sign.
    eom.Add_Body(m, col({0, i0, 0}), col({l * sin(q0), 0, l * cos(q0)}), col({0, q0, 0}), zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    eom.Generate_Base_System();

    // sin^2 + cos^2 folded: exactly m l^2 + i0.
    EXPECT_TRUE(exactly_equal(eom.M_r(0, 0), m * l * l + i0)) << eom.M_r;
    EXPECT_TRUE(exactly_equal(eom.F_r(0, 0), m * g * l * sin(q0))) << eom.F_r;
    // The velocity term of h is quadratic in q0_t.
    EXPECT_TRUE(exactly_equal(eom.h(0, 0), -l * sin(q0) * q0_t * q0_t));
    // Both h entries are what is left of the second derivatives of the position without q0_tt: x =
    // l sin(q0) gives -l sin(q0) q0_t^2, and z = l cos(q0) gives -l cos(q0) q0_t^2.
    EXPECT_TRUE(exactly_equal(eom.h(2, 0), -l * cos(q0) * q0_t * q0_t));

    const Lagrange ref =
        lagrange(1, (m * l * l + i0) * q0_t * q0_t / 2, m * g * l * cos(q0), matrix(1, 1));
    const auto syms = point_symbols(1, {m, g, l, i0});
    EXPECT_TRUE(same_matrix_value(eom.M_r, ref.M, syms));
    EXPECT_TRUE(same_matrix_value(eom.F_r, ref.F, syms));
}

TEST_F(Derive, DoublePendulum)
{
    // Link 0 (length L, centre at l0) and link 1 (centre at l1 from the joint), both angles
    // from the upward vertical.
    EOM_Generator eom(2, 2, 0.005);
    const symbol m0("m0"), m1("m1"), L("L"), l0("l0"), l1("l1"), i0("i0"), i1("i1"), g("g");
    // Both angles are absolute, so link 1 turns at rate q1_t and not at q0_t + q1_t; its inertia
    // i1 therefore enters M_r(1,1) alone.
    eom.Add_Body(m0, col({0, i0, 0}), col({l0 * sin(q0), 0, l0 * cos(q0)}), col({0, q0, 0}), zero6);
    eom.Add_Body(m1, col({0, i1, 0}),
                 col({L * sin(q0) + l1 * sin(q1), 0, L * cos(q0) + l1 * cos(q1)}), col({0, q1, 0}),
                 zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    eom.Generate_Base_System();

    const ex c01 = cos(q0 - q1);
    // The square of link 1's velocity is expanded by hand: L^2 q0_t^2 + l1^2 q1_t^2 + 2 L l1
    // cos(q0-q1) q0_t q1_t, times m1 / 2. The factor 2 cancels in the coupling term.
    const ex Tkin = (m0 * l0 * l0 + i0 + m1 * L * L) * q0_t * q0_t / 2 +
                    (m1 * l1 * l1 + i1) * q1_t * q1_t / 2 + m1 * L * l1 * c01 * q0_t * q1_t;
    const ex V = m0 * g * l0 * cos(q0) + m1 * g * (L * cos(q0) + l1 * cos(q1));
    const Lagrange ref = lagrange(2, Tkin, V, matrix(2, 1));
    const auto syms = point_symbols(2, {m0, m1, L, l0, l1, i0, i1, g});
    EXPECT_TRUE(same_matrix_value(eom.M_r, ref.M, syms));
    EXPECT_TRUE(same_matrix_value(eom.F_r, ref.F, syms));

    // The trigonometric rules fold the coupling into one cosine of the difference and the
    // diagonal into constants.
    const ex m01 = eom.M_r(0, 1);
    // cos is even, so both orders of the difference have the same value, but they are different
    // expressions and an exact comparison has to accept either.
    EXPECT_TRUE(exactly_equal(m01, m1 * L * l1 * cos(q0 - q1)) ||
                exactly_equal(m01, m1 * L * l1 * cos(q1 - q0)))
        << m01;
    EXPECT_TRUE(exactly_equal(eom.M_r(0, 0), m0 * l0 * l0 + i0 + m1 * L * L)) << eom.M_r;
    EXPECT_TRUE(exactly_equal(eom.M_r(1, 1), m1 * l1 * l1 + i1)) << eom.M_r;
}

TEST_F(Derive, LeafSpring)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), k("k");
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    // A spring with one deflection, the difference of the two coordinates, so its stiffness matrix
    // is 1x1 and its energy is X^T K X / 2.
    eom.Add_LeafSpring(col({q0 - q1}), matrix(1, 1, lst{k}));
    eom.Generate_Base_System();
    const ex x = q0 - q1;
    EXPECT_TRUE(exactly_equal(eom.potential_energy, k * x * x / 2));
    const Lagrange ref =
        lagrange(2, m * (q0_t * q0_t + q1_t * q1_t) / 2, k * x * x / 2, matrix(2, 1));
    const auto syms = point_symbols(2, {m, k});
    EXPECT_TRUE(same_matrix_value(eom.F_r, ref.F, syms));
    // Linear spring: K_r is the stiffness matrix and K_r q reproduces -F_potential.
    const matrix Kref(2, 2, lst{k, -k, -k, k});
    EXPECT_TRUE(same_matrix_value(eom.K_r, Kref, syms));
}

TEST_F(Derive, Damper)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), c("c");
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    // The argument is a displacement, not a rate; its time derivative is what meets the damping
    // coefficient.
    eom.Add_DampingMatrix(col({q1}), matrix(1, 1, lst{c}));
    eom.Generate_Base_System();
    // The virtual power is linear in the virtual velocity, and the factor of delta_q1_t is the
    // generalised force of row 1, checked on the next line.
    EXPECT_TRUE(exactly_equal(eom.virtual_power, -c * q1_t * delta_q1_t));
    EXPECT_TRUE(exactly_equal(eom.F_power(1, 0), -c * q1_t));
    // Damping has no potential, so V is 0 here and the force enters the reference through Q.
    const Lagrange ref = lagrange(2, m * (q0_t * q0_t + q1_t * q1_t) / 2, 0, col({0, -c * q1_t}));
    const auto syms = point_symbols(2, {m, c});
    EXPECT_TRUE(same_matrix_value(eom.F_r, ref.F, syms));
    EXPECT_TRUE(same_matrix_value(eom.M_r, ref.M, syms));
}

TEST_F(Derive, AppliedForceThroughBodyForceTransform)
{
    // A constant force f = (fx, 0, fz) at offset r on a pendulum body: its generalised force
    // is the virtual work rate of f at the point, (d p / d q0) . f.
    EOM_Generator eom(1, 1, 0.005);
    const symbol m("m"), l("l"), d("d"), fx("fx"), fz("fz");
    const matrix rcm = col({l * sin(q0), 0, l * cos(q0)});
    // The offset is fixed in the body, so it is rotated by q0 before use. Without the rotation its
    // derivative by q0 would vanish and the moment of the force would be lost from the expected
    // value.
    const matrix offset = Ry(q0).mul(col({0, 0, d}));
    eom.Add_Body(m, col({0, 1, 0}), rcm, col({0, q0, 0}), zero6);
    // Read from the right: the force at the offset becomes a six-row load on body 0, and the
    // transpose of T projects it onto q0. Get_T is called with no base derivation before it.
    const matrix Q =
        eom.Get_T().transpose().mul(eom.Body_Force_XForm(0, offset)).mul(col({fx, 0, fz}));
    const matrix p = rcm.add(offset);
    // The y component is left out because the force has none.
    const ex expected = p(0, 0).diff(q0) * fx + p(2, 0).diff(q0) * fz;
    EXPECT_TRUE(same_value(Q(0, 0), expected, {q0, m, l, d, fx, fz}));
}

TEST_F(Derive, TwoBodyHopperWithSpringDamperAndSlope)
{
    // The shape of the hopping-robot models: a main body (pitch q0, centre q1, q2) and a leg
    // (pitch q3, centre q4, q5), a leaf spring and a damper between attachment points on the
    // two bodies, gravity on a slope.
    EOM_Generator eom(6, 2, 0.005);
    const symbol m0("m0"), m1("m1"), i0("i0"), i1("i1"), r0x("r0x"), r0z("r0z"), r1x("r1x"),
        r1z("r1z"), k1("k1"), k2("k2"), c1("c1"), c2("c2"), c12("c12"), g("g"), gam("gam");
    const matrix P0 = col({q1, 0, q2}), P1 = col({q4, 0, q5});
    // Attachment points are given in the frame of their body, so each is rotated by that body's
    // pitch and then moved to its centre.
    const matrix A0 = P0.add(Ry(q0).mul(col({r0x, 0, r0z})));
    const matrix A1 = P1.add(Ry(q3).mul(col({r1x, 0, r1z})));
    const matrix D = A1.sub(A0);
    // The motion is planar, so the y entry of D is dropped and the spring and damper work on x and
    // z.
    const matrix X = col({D(0, 0), D(2, 0)});
    // C has the off-diagonal entry c12 so that the damper couples both directions; a row or column
    // mix-up in the damping that a diagonal matrix would hide changes the force here.
    const matrix K(2, 2, lst{k1, 0, 0, k2}), C(2, 2, lst{c1, c12, c12, c2});
    eom.Add_Body(m0, col({0, i0, 0}), P0, col({0, q0, 0}), zero6);
    eom.Add_Body(m1, col({0, i1, 0}), P1, col({0, q3, 0}), zero6);
    eom.Add_LeafSpring(X, K);
    eom.Add_DampingMatrix(X, C);
    // At gam = 0 this is plain gravity (0, 0, -g); a positive gam tilts part of it along +x.
    eom.Add_Acceleration_Field(lst{g * sin(gam), 0, -g * cos(gam)});
    eom.Generate_Base_System();

    // Reference by partial derivatives of the plain symbols.
    const ex Tkin = (m0 * (q1_t * q1_t + q2_t * q2_t) + i0 * q0_t * q0_t +
                     m1 * (q4_t * q4_t + q5_t * q5_t) + i1 * q3_t * q3_t) /
                    2;
    // A uniform acceleration field a has the potential -m a.p, hence the minus sign before the two
    // body terms.
    const ex V = (k1 * X(0, 0) * X(0, 0) + k2 * X(1, 0) * X(1, 0)) / 2 -
                 (m0 * (g * sin(gam) * q1 - g * cos(gam) * q2) +
                  m1 * (g * sin(gam) * q4 - g * cos(gam) * q5));
    matrix Xt(2, 1);
    // Rate of the deflection by the chain rule: dX/dq_j times q_t_j, summed over the six
    // coordinates.
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned j = 0; j < 6; ++j)
            Xt(k, 0) += X(k, 0).diff(ex_to<symbol>(eom.q(j, 0))) * eom.q_t(j, 0);
    const matrix damping = C.mul(Xt);
    // Generalised damping force Q = -(dX/dq)^T C X_t, built from partial derivatives so that it
    // does not share a route with the generator's own virtual power.
    matrix Q(6, 1);
    for (unsigned i = 0; i < 6; ++i)
        for (unsigned k = 0; k < 2; ++k)
            Q(i, 0) -= damping(k, 0) * X(k, 0).diff(ex_to<symbol>(eom.q(i, 0)));
    const Lagrange ref = lagrange(6, Tkin, V, Q);
    const auto syms =
        point_symbols(6, {m0, m1, i0, i1, r0x, r0z, r1x, r1z, k1, k2, c1, c2, c12, g, gam});
    EXPECT_TRUE(same_matrix_value(eom.M_r, ref.M, syms));
    EXPECT_TRUE(same_matrix_value(eom.F_r, ref.F, syms));

    // Stance: the foot on the ground, the leg in the body's slot, the foot rolling.
    const symbol l1("l1"), rf("rf");
    // Height of the foot's lowest point: the leg centre q5, less the leg part l1 cos(q3), less the
    // foot radius rf. For an upright leg, q3 = 0, it is zero at q5 = l1 + rf.
    const ex footz = q5 - l1 * cos(q3) - rf;
    // Component of the vector between the centres along the body's own x axis; zero keeps the leg
    // centre on the body's z axis.
    const ex slot = Ry(q0).mul(col({1, 0, 0})).transpose().mul(P1.sub(P0))(0, 0);
    // Horizontal velocity of the foot centre, the derivative of q4 - l1 sin(q3), less the rolling
    // speed rf q3_t. It is given in velocities, so the position rows get no entry from it.
    const ex footx = q4_t - l1 * cos(q3) * q3_t - rf * q3_t;
    // Constraints are added here after the base system was derived; they enter through
    // Generate_System and leave M_r and F_r alone. This one is declared first but takes the last
    // row, since position constraints are placed ahead of velocity constraints.
    eom.Add_Constraint("stance", "velocity", "footx", footx);
    eom.Add_Constraint("stance", "position", "footz", footz);
    eom.Add_Constraint("stance", "position", "slot", slot);
    eom.Generate_System("stance");
    // Two position constraints give two rows; their derivatives and the rolling constraint give
    // three; with six coordinates the full matrix has 6 + 3 = 9 rows.
    ASSERT_EQ(eom.Dc_pos.rows(), 2u);
    ASSERT_EQ(eom.Dc_vel.rows(), 3u);
    ASSERT_EQ(eom.constrained_matrix.rows(), 9u);
    const ex pos[2] = {footz, slot};
    // Rows in the generator's order. A position constraint is differentiated by q, a velocity
    // constraint by q_t; both give the coefficients of q_t in the velocity-level equation.
    matrix Dref(3, 6);
    for (unsigned j = 0; j < 6; ++j) {
        const symbol& qj = ex_to<symbol>(eom.q(j, 0));
        Dref(0, j) = footz.diff(qj);
        Dref(1, j) = slot.diff(qj);
        Dref(2, j) = footx.diff(ex_to<symbol>(eom.q_t(j, 0)));
    }
    // The constraints involve neither masses nor springs, so two parameters suffice.
    const auto csyms = point_symbols(6, {l1, rf});
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned j = 0; j < 6; ++j)
            EXPECT_TRUE(same_value(eom.Dc_pos(r, j), Dref(r, j), csyms)) << pos[r];
    EXPECT_TRUE(same_matrix_value(eom.Dc_vel, Dref, csyms));
    // hc = (d/dt Dc_vel) q_t, by partial derivatives of Dc_vel q_t by the coordinates.
    const matrix Dq = Dref.mul(eom.q_t);
    for (unsigned r = 0; r < 3; ++r) {
        ex expected = 0;
        for (unsigned j = 0; j < 6; ++j)
            expected += Dq(r, 0).diff(ex_to<symbol>(eom.q(j, 0))) * eom.q_t(j, 0);
        EXPECT_TRUE(same_value(eom.hc(r, 0), expected, csyms)) << r;
    }
}

// ---- constrained systems -------------------------------------------------------------------

TEST_F(Derive, MassHeldOnTheGround)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), g("g");
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    eom.Add_Constraint("stance", "position", "footz", q1);
    eom.Generate_Base_System();
    eom.Generate_System("stance");

    ASSERT_EQ(eom.constrained_matrix.rows(), 3u);
    ASSERT_EQ(eom.constrained_matrix.cols(), 3u);
    ASSERT_EQ(eom.Dc_pos.rows(), 1u);
    ASSERT_EQ(eom.Dc_vel.rows(), 1u);
    EXPECT_TRUE(eom.Dc_vel.sub(matrix(1, 2, lst{0, 1})).is_zero_matrix());
    EXPECT_TRUE(eom.hc.is_zero_matrix());

    // (q0_tt, q1_tt, -lambda): the multiplier carries the weight.
    const symbol a0("a0"), a1("a1"), y("y");
    // The symbols a0, a1 and y are mere unknowns for GiNaC's solve and do not occur in the system.
    // The rows read m a0 = 0, m a1 + y = -m g and a1 = 0, so y = -m g and the ground force is -y.
    const matrix sol = eom.constrained_matrix.solve(col({a0, a1, y}), eom.constrained_rhs);
    EXPECT_TRUE(sol(0, 0).is_zero());
    EXPECT_TRUE(sol(1, 0).is_zero());
    EXPECT_TRUE(exactly_equal(-sol(2, 0), m * g));
    // The index found by name counts from the first constraint row, so the multiplier sits at dof
    // plus that index, here 2 + 0.
    const int row = eom.constraints.at("stance").find_cstname("footz");
    EXPECT_TRUE(exactly_equal(-sol(eom.dof + row, 0), m * g));

    // Impact: the horizontal velocity stays, the vertical one is removed.
    const matrix post = eom.constrained_matrix.solve(col({a0, a1, y}), eom.impact_rhs);
    // The impact uses the same matrix with the momentum M_r q_t on the right and zeros below. The
    // second row gives y = m q1_t: for m = 2 and q1_t = -3, y = -6 and the impulse -y is 6,
    // upward.
    EXPECT_TRUE(post(0, 0).is_equal(q0_t));
    EXPECT_TRUE(post(1, 0).is_zero());
    EXPECT_TRUE(exactly_equal(-post(2, 0), -m * q1_t)); // the impulse, upward when falling
}

TEST_F(Derive, MassOnACircle)
{
    // x^2 + z^2 = l^2 as a position constraint: a pendulum made of a point mass.
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), g("g"), l("l");
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    // The constant l^2 fixes the radius but drops out of every derivative, so l appears in neither
    // Dc_pos nor hc.
    eom.Add_Constraint("rod", "position", "rod", q0 * q0 + q1 * q1 - l * l);
    eom.Generate_Base_System();
    eom.Generate_System("rod");

    EXPECT_TRUE(eom.Dc_pos.sub(matrix(1, 2, lst{2 * q0, 2 * q1})).is_zero_matrix());
    EXPECT_TRUE(eom.Dc_vel.sub(matrix(1, 2, lst{2 * q0, 2 * q1})).is_zero_matrix());
    // The constraint row changes along the motion: d/dt (2 q0, 2 q1) times q_t gives the squares
    // of both velocities.
    EXPECT_TRUE(exactly_equal(eom.hc(0, 0), 2 * q0_t * q0_t + 2 * q1_t * q1_t));
    ASSERT_EQ(eom.velcst_local.nops(), 1u);
    EXPECT_TRUE(exactly_equal(eom.velcst_local.op(0), 2 * q0 * q0_t + 2 * q1 * q1_t));

    // At points on the circle moving along it, the solution is the pendulum's: tangential
    // acceleration g sin(theta), normal acceleration v^2 / l toward the centre.
    std::mt19937 rng(3);
    // The fixed seed makes the points repeatable. Lengths, masses and gravity are drawn from 0.5
    // upward, which keeps them away from zero, where the division by L and the elimination would
    // break down.
    std::uniform_real_distribution<double> u(-3, 3), pos(0.5, 2);
    for (int k = 0; k < 5; ++k) {
        const double L = pos(rng), th = u(rng), w = u(rng), M = pos(rng), G = pos(rng);
        // The point must satisfy the constraint in position and velocity, because the solved
        // system enforces it at acceleration level only. Position and velocity are therefore both
        // derived from the angle and its rate.
        const double x = L * std::sin(th), z = L * std::cos(th);
        const double vx = L * std::cos(th) * w, vz = -L * std::sin(th) * w;
        const exmap pt{{q0, x}, {q1, z}, {q0_t, vx}, {q1_t, vz}, {m, M}, {g, G}, {l, L}};
        const auto s = solve_numeric(eom.constrained_matrix, eom.constrained_rhs, pt);
        // theta_tt = g sin(theta) / l for the angle from the upward vertical.
        const double th_tt = G * std::sin(th) / L;
        // Time derivatives of vx and vz. With L = 1, G = 2, theta = pi/2 and w = 0 they give ax =
        // 0 and az = -2: a horizontal rod does not hold the mass against gravity.
        const double ax = L * (std::cos(th) * th_tt - std::sin(th) * w * w);
        const double az = L * (-std::sin(th) * th_tt - std::cos(th) * w * w);
        // The tolerance grows with the size of the value but does not shrink below 1e-10 when the
        // value is near zero.
        EXPECT_NEAR(s[0], ax, 1e-10 * (1 + std::abs(ax)));
        EXPECT_NEAR(s[1], az, 1e-10 * (1 + std::abs(az)));
        // Acceleration-level constraint Dc_vel q_tt + hc = 0 holds.
        EXPECT_NEAR(2 * x * s[0] + 2 * z * s[1] + 2 * (vx * vx + vz * vz), 0, 1e-9);
    }
}

TEST_F(Derive, VelocityConstraint)
{
    // A wheel rolling without slipping: x_t - r theta_t = 0.
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), i("i"), r("r");
    // The centre height is the constant r, so the coordinates are the travel q0 and the rotation
    // q1.
    eom.Add_Body(m, col({0, i, 0}), col({q0, 0, r}), col({0, q1, 0}), zero6);
    eom.Add_Constraint("roll", "velocity", "roll", q0_t - r * q1_t);
    eom.Generate_Base_System();
    eom.Generate_System("roll");
    EXPECT_EQ(eom.Dc_pos.rows(), 0u);
    ASSERT_EQ(eom.Dc_vel.rows(), 1u);
    EXPECT_TRUE(eom.Dc_vel(0, 0).is_equal(1));
    EXPECT_TRUE(exactly_equal(eom.Dc_vel(0, 1), -r));
    ASSERT_EQ(eom.hc.rows(), 1u);
    // The row (1, -r) is constant, so hc is zero but still has its entry.
    EXPECT_TRUE(eom.hc(0, 0).is_zero());
    EXPECT_EQ(eom.constrained_matrix.rows(), 3u);
    EXPECT_EQ(eom.poscst_local.nops(), 0u);
    EXPECT_EQ(eom.velcst_local.nops(), 1u);
    // Impact: the momentum is shared so that x_t = r theta_t afterwards.
    const symbol a0("a0"), a1("a1"), y("y");
    // The rows are m a0 + y = m q0_t and i a1 - r y = i q1_t; adding r times the first to the
    // second removes the impulse. With m = i = r = 1, q0_t = 2 and q1_t = 0, the wheel ends at a0
    // = a1 = 1 with y = 1.
    const matrix post = eom.constrained_matrix.solve(col({a0, a1, y}), eom.impact_rhs);
    EXPECT_TRUE(exactly_equal(post(0, 0) - r * post(1, 0), 0));
    // Angular momentum about the contact point is kept: m r x_t + i theta_t.
    EXPECT_TRUE(
        exactly_equal(normal(m * r * post(0, 0) + i * post(1, 0) - (m * r * q0_t + i * q1_t)), 0));
}

TEST_F(Derive, StateWithTwoPositionAndOneVelocityConstraint)
{
    EOM_Generator eom(3, 1, 0.005);
    const symbol m("m");
    eom.Add_Body(m, col({0, 1, 0}), col({q0, 0, q1}), col({0, q2, 0}), zero6);
    // Declared ahead of the position constraints on purpose of the order check: the row index
    // follows the type first, then the declaration.
    eom.Add_Constraint("stance", "velocity", "footx", q0_t - q2_t);
    eom.Add_Constraint("stance", "position", "footz", q1 - sin(q2));
    eom.Add_Constraint("stance", "position", "slot", q0 - q1);
    // The same constraint name occurs in two states, so a name has meaning just within its state.
    eom.Add_Constraint("fly", "position", "slot", q0 - q1);
    eom.Generate_Base_System();
    eom.Generate_System("stance");
    EXPECT_EQ(eom.Dc_pos.rows(), 2u);
    EXPECT_EQ(eom.Dc_vel.rows(), 3u);
    EXPECT_EQ(eom.constrained_matrix.rows(), 6u);
    // Rows: d/dt footz, d/dt slot, footx.
    EXPECT_TRUE(exactly_equal(eom.Dc_vel(0, 2), -cos(q2)));
    EXPECT_TRUE(exactly_equal(eom.Dc_vel(1, 0), 1));
    EXPECT_TRUE(exactly_equal(eom.Dc_vel(2, 2), -1));
    // The row of footz is (0, 1, -cos(q2)); the derivative of its last entry times q2_t gives this
    // term.
    EXPECT_TRUE(exactly_equal(eom.hc(0, 0), sin(q2) * q2_t * q2_t));
    const constraint_state_elem& st = eom.constraints.at("stance");
    EXPECT_EQ(st.find_cstname("footz"), 0);
    EXPECT_EQ(st.find_cstname("slot"), 1);
    EXPECT_EQ(st.find_cstname("footx"), 2);
    // The matrix is [[M_r, Dc_vel^T], [Dc_vel, 0]].
    for (unsigned i = 0; i < 6; ++i)
        for (unsigned j = 0; j < 6; ++j) {
            ex expected;
            if (i < 3 && j < 3)
                expected = eom.M_r(i, j);
            else if (i < 3)
                expected = eom.Dc_vel(j - 3, i);
            else if (j < 3)
                expected = eom.Dc_vel(i - 3, j);
            else
                expected = 0;
            EXPECT_TRUE(eom.constrained_matrix(i, j).is_equal(expected)) << i << "," << j;
        }
    // Zeros below the momentum make the velocities after impact satisfy the constraints.
    for (unsigned i = 3; i < 6; ++i)
        EXPECT_TRUE(eom.impact_rhs(i, 0).is_zero());

    // A new state replaces the previous result: three coordinates and one constraint give four
    // rows.
    eom.Generate_System("fly");
    EXPECT_EQ(eom.constrained_matrix.rows(), 4u);
    // Repeated calls give the same result.
    const matrix again = eom.constrained_rhs;
    eom.Generate_System("fly");
    EXPECT_TRUE(eom.constrained_rhs.sub(again).is_zero_matrix());
}

TEST_F(Derive, StateWithOnlyAnUnknownConstraintType)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), g("g");
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    eom.Add_Constraint("stance", "position", "footz", q1);
    // The capital V keeps the type from matching "velocity". The constraint is accepted without an
    // error but adds no row, so the system below is the unconstrained one.
    eom.Add_Constraint("odd", "Velocity", "w", q0_t);
    eom.Generate_Base_System();
    eom.Generate_System("odd");
    EXPECT_EQ(eom.constrained_matrix.rows(), 2u);
    EXPECT_TRUE(eom.constrained_matrix.sub(eom.M_r).is_zero_matrix());
    EXPECT_TRUE(eom.constrained_rhs.sub(eom.F_r).is_zero_matrix());
    // With no constraint rows, the impact system is just M_r times the new velocity equals M_r
    // q_t, which leaves the velocity as it was.
    EXPECT_TRUE(eom.impact_rhs.sub(eom.M_r.mul(eom.q_t)).is_zero_matrix());
    EXPECT_EQ(eom.constraints.count("odd"), 1u); // an empty entry appears
}

TEST_F(Derive, ModelWithoutConstraintsHasTheSingleStateAlive)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol m("m"), g("g");
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Acceleration_Field(lst{0, 0, -g});
    // A failed check must leave the state list empty, as the next line confirms.
    EXPECT_FALSE(eom.Self_Check()); // before the derivation
    EXPECT_TRUE(eom.state_names.empty());
    eom.Generate_Base_System();
    EXPECT_TRUE(eom.Self_Check());
    EXPECT_EQ(eom.state_names, (std::vector<std::string>{"alive"}));
    EXPECT_EQ(eom.state_init, "alive");
    // A repeated check must not append the default state a second time.
    EXPECT_TRUE(eom.Self_Check());
    EXPECT_EQ(eom.state_names.size(), 1u);

    eom.Generate_System("alive");
    EXPECT_EQ(eom.velcst_local.nops(), 0u);
    EXPECT_TRUE(eom.constrained_matrix.sub(eom.M_r).is_zero_matrix());
    EXPECT_TRUE(eom.constrained_rhs.sub(eom.F_r).is_zero_matrix());
    // The generator is still alive and its log stream may hold buffered text, which the read below
    // would not see.
    eom.log_file.flush();
    EXPECT_NE(
        read_file("eom_generator_log.tex")
            .find("Generate System: state \\verb@alive@\n\nGenerate System: no constraints\n\n"),
        std::string::npos);
}

TEST_F(Derive, DeclaredStatesAreKeptBySelfCheck)
{
    EOM_Generator eom(2, 1, 0.005);
    eom.Add_Body(1, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Constraint("stance", "position", "footz", q1);
    eom.Set_State_Init("stance");
    eom.Generate_Base_System();
    // The default state "alive" is for models that declare none; here it must not be added beside
    // "stance".
    EXPECT_TRUE(eom.Self_Check());
    EXPECT_EQ(eom.state_names, (std::vector<std::string>{"stance"}));
    EXPECT_EQ(eom.state_init, "stance");
}

TEST_F(Derive, FailedSelfCheckEndsGenerateSystem)
{
    // The failure ends the process, so it runs in a child and the test can examine the exit
    // status.
    const auto r = run_in_child([] {
        EOM_Generator eom(2, 1, 0.005);
        eom.Add_Body(1, zero3, col({q0, 0, q1}), zero3, zero6);
        // No base system was derived, and that is what makes the self check fail.
        eom.Generate_System("stance");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string log = read_file("eom_generator_log.tex");
    const std::string tail = "Generate System: state \\verb@stance@\n\n"
                             "\\verb@ERROR: Generate_Constrained_System: failed self check@\n";
    // Guards the subtraction below: with a log shorter than the tail the unsigned difference would
    // wrap, and substr would throw instead of giving a readable failure.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(Derive, RepeatedBaseDerivationFollowsTheModel)
{
    EOM_Generator eom(1, 1, 0.005);
    const symbol m("m"), k("k");
    eom.Add_Body(m, zero3, col({q0, 0, 0}), zero3, zero6);
    eom.Generate_Base_System();
    EXPECT_TRUE(eom.F_r(0, 0).is_zero());
    eom.Add_LeafSpring(col({q0}), matrix(1, 1, lst{k}));
    EXPECT_TRUE(eom.F_r(0, 0).is_zero()); // not until derived again
    eom.Generate_Base_System();
    // The second derivation rebuilds the force from the current model, with the spring now
    // included.
    EXPECT_TRUE(exactly_equal(eom.F_r(0, 0), -k * q0));
}

TEST_F(Derive, DeclarationAndDerivationWriteNothingToTheConsole)
{
    // Everything goes to the log; the console belongs to the code generator's install step.
    const auto r = run_in_child([] {
        // The child covers the declaration calls as well as the derivation, since either could
        // print.
        EOM_Generator eom(3, 1, 0.005, library_form{shell_script::current, source_registration::older});
        const symbol m("m"), g("g"), k("k"), c("c");
        eom.Set_Parameters(lst{m == 1.0, g == 9.81});
        eom.Set_Variables(lst{q0 == 0, q1 == 1, q2 == 0, q0_t == 0, q1_t == 0, q2_t == 0});
        eom.Set_Poincare_Map(lst{q0, q0_t});
        eom.Add_Body(m, col({0, 1, 0}), col({q0, 0, q1}), col({0, q2, 0}), zero6);
        eom.Add_LeafSpring(col({q1}), matrix(1, 1, lst{k}));
        eom.Add_DampingMatrix(col({q2}), matrix(1, 1, lst{c}));
        eom.Add_Acceleration_Field(lst{0, 0});
        eom.Add_Constraint("stance", "position", "footz", q1);
        eom.Add_Constraint("stance", "velocity", "roll", q0_t - q2_t);
        eom.Set_State_Init("stance");
        eom.Add_Function_Source("function_donothing.c");
        eom.Add_Function_Printable<GiNaC::ex>("inline double", "H", "", q1);
        eom.Add_Event("stance", "guard_footz()<0", "guard_footz,guard_footz_t", "", "", "", "");
        eom.Get_T();
        eom.Body_Force_XForm(0, col({0, 0, 1}));
        eom.Generate_Base_System();
        eom.Generate_System("stance");
        // A state that was not declared is derived too, and must neither print nor end the
        // process.
        eom.Generate_System("other");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// ---- the log -------------------------------------------------------------------------------

TEST_F(Derive, LogLabelsInOrder)
{
    {
        // The inner block destroys the generator before the log is read, which flushes and closes
        // its stream.
        EOM_Generator eom(2, 1, 0.005);
        const symbol m("m"), g("g"), k("k"), c("c");
        eom.Add_Parameter(m == 1.0);
        eom.Add_Body(m, col({0, 1, 0}), col({q0, 0, q1}), col({0, 0, 0}), zero6);
        eom.Add_LeafSpring(col({q0}), matrix(1, 1, lst{k}));
        eom.Add_DampingMatrix(col({q1}), matrix(1, 1, lst{c}));
        eom.Add_Acceleration_Field(lst{0, 0, -g});
        // This single call accounts for four entries: the functions guard_footz, guard_footz_t and
        // guard_footz_tt are logged before the constraint itself.
        eom.Add_Constraint("stance", "position", "footz", q1);
        eom.Set_State_Init("stance");
        eom.Add_Function_Printable<char const*>("inline double", "E", "", "return 0;");
        eom.Add_Event("stance", "true", "", "", "", "", "");
        eom.Generate_Base_System();
        eom.Generate_System("stance");
    }
    const std::vector<std::string> entries = split_entries(read_file("eom_generator_log.tex"));
    const char* patterns[] = {
        R"(^\\textbf\{\*{12} EOM Generator output \*{32}\}$)",
        R"(^added body: \\\[mass=m, inertia=.*, rcm=.*, orient=.*\\\]$)",
        R"(^mag c: \\\[0\\\]$)",
        R"(^mag t: \\\[0\\\]$)",
        R"(^mag vec: \\\[.*\\\]$)",
        R"(^mag jac: \\\[.*\\\]$)",
        R"(^mag jac \* transpose\(mag jac\): \\\[.*\\\]$)",
        R"(^kmat: \\\[.*\\\]$)",
        R"(^temp: \\\[.*\\\]$)",
        R"(^K: \\\[.*\\\]$)",
        R"(^temp: \\\[.*\\\]$)",
        R"(^added leaf spring potential: \\\[.*\\\]$)",
        R"(^1: \\\[.* r,c=1,1\\\]$)",
        R"(^1: \\\[ r,c=1,1\\\]$)",
        R"(^2: \\\[.* r,c=1,1\\\]$)",
        R"(^2: \\\[ r,c=1,1\\\]$)",
        R"(^added damper matrix virtual power: \\\[.*\\\]$)",
        R"(^function definition:\\begin\{verbatim\}placement: norm: inline double guard_footz \(\)\{.*\} \\end\{verbatim\}$)",
        R"(^function definition:\\begin\{verbatim\}placement: norm: inline double guard_footz_t \(\)\{.*\} \\end\{verbatim\}$)",
        R"(^function definition:\\begin\{verbatim\}placement: norm: inline double guard_footz_tt \(\)\{.*\} \\end\{verbatim\}$)",
        R"(^added constraint: stance: position: footz: \$q_\{1\}\$$)",
        R"(^function definition:\\begin\{verbatim\}placement: norm: inline double E \(\)\{return 0;\} \\end\{verbatim\}$)",
        R"(^event definition: \\verb@\tstance -> \( or \)@$)",
        R"(^Generate Base System: $)",
        R"(^\\\[M_\{ne\}=.*\\\]$)",
        R"(^\\\[F_\{ne\}=.*\\\]$)",
        R"(^\\\[Trans=.*\\\]$)",
        R"(^\\\[T=.*\\\]$)",
        R"(^\\\[M_r=.*\\\]$)",
        R"(^\\\[h=.*\\\]$)",
        R"(^\\\[F_\{power\}=.*\\\]$)",
        R"(^\\\[F_\{potential\}=.*\\\]$)",
        R"(^\\\[F_r=.*\\\]$)",
        R"(^\\\[K_r\(2,2\)=.*\\\]$)",
        R"(^\\\[K_r symmetric\?.*\\\]$)",
        R"(^\\\[C_r\(2,2\)=.*\\\]$)",
        R"(^\\\[h:CHECKZERO=.*\\\]$)",
        R"(^Cr matrix check does not work because coefficient matrix is not uniquely definied for quadratic form\.$)",
        R"(^\\\[Cr:matrixCHECKZERO=.*\\\]$)",
        R"(^Cr product check works only if coeff matrix is allowed to factor squared terms \(hence bool flag\)\.$)",
        R"(^In general it will fail if for some reason higher powers of state variables appear\.$)",
        R"(^\\\[Cr:productCHECKZERO=.*\\\]$)",
        R"(^\\\[Kr:CHECKZERO=.*\\\]$)",
        R"(^\\\[Kr:CHECKZERO=.*\\\]$)",
        R"(^Generate System: state \\verb@stance@$)",
        R"(^\\\[poscst_\{local\}=\{q_\{1\}\}\\\]$)",
        R"(^\\\[velcst_\{local\}=\{\}\\\]$)",
        R"(^\\\[velcst_\{local\}=\{\\dot\{q\}_\{1\}\}\\\]$)",
        R"(^\\\[Dc_\{pos\}=.*\\\]$)",
        R"(^\\\[Dc_\{vel\}=.*\\\]$)",
        R"(^\\\[hc=.*\\\]$)",
    };
    const size_t n = sizeof patterns / sizeof patterns[0];
    // An equal count catches extra entries and keeps entries[i] in range in the loop.
    ASSERT_EQ(entries.size(), n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_TRUE(std::regex_search(entries[i], std::regex(patterns[i])))
            << "entry " << i << ": " << entries[i] << "\n  pattern: " << patterns[i];
}
