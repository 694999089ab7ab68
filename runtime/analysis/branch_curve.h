// Continuation of a fold or a flip of a branch of fixed points of P^k in two
// parameters: the crossing's own parameter a (the branch's) and a second one,
// b. The unknowns are z = (x, a, b); the equations are the fixed-point
// equation P^k(x) - x = 0 and the minimally augmented test function g = 0,
// where A = J - I (fold) or J + I (flip) and
//   [A  beta] [w]   [0]        [A^T   gamma] [psi]   [0]
//   [gamma^T 0] [g] = [1],      [beta^T  0   ] [g  ] = [1],
// beta and gamma the left and right null vectors of A at the previous point
// of the curve; g is zero exactly where A is singular, and its gradient is
// g_z = -psi^T A_z w. A_z w = d/dz (J w) is the central difference in z_j of
// the directional derivative J w = (P(x + h w) - P(x - h w)) / 2h, four map
// iterations per entry of z. The curve is followed by pseudo-arclength in z
// (or with b stepped, natural), each point corrected by a chord iteration
// with the previous point's derivative [J - I, dP/da, dP/db; g_z].
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "branch.h"

// One point of a curve.
struct CurvePoint {
    BranchPoint point;      // the fixed point: value is a; x, J, multipliers, tests
    double second = 0.0;    // b
    double g = std::numeric_limits<double>::quiet_NaN(); // the test function there
    dcovector f;            // P^k(x) - x
    dcovector w, psi;       // the bordered solutions (right and left null vectors of A)
    dcovector da, db;       // d P^k / da, d P^k / db
    dcovector gradient;     // dg / d(x, a, b)
    dcovector tangent;      // unit tangent (x, a, b)
    bool converged = false;
    int chord_steps = 0;
};

struct CurveResult {
    std::vector<CurvePoint> points; // every search along the curve, in order (failed ones too)
    bool completed = false;         // ended at the bound of b, or after max_points points
    int end = end_failed;           // BranchEnd
    double last_second = 0.0;       // b of the last converged point
    double failed_second = 0.0;     // b of the search that ended the curve (not completed)
    bool any_converged = false;
};

template <class System>
class CrossingCurve {
public:
    using PointSink = std::function<void(const CurvePoint&)>;

    // branch: the one-parameter branch of the crossing (its Index is a, its
    // Settings those of every search here); second: b's entry of
    // Parameters; type: crossing_fold or crossing_flip.
    CrossingCurve(Branch<System>& branch, long second, int type) : B(branch), Second(second), Type(type) {}

    // From crossing (located at the system's value of b) along the curve,
    // with b heading towards `to` and bounded by [from, to]: natural steps of
    // (to - b_start) / steps, or arclength with a first step moving b by about
    // (to - from) / steps. The first point is the crossing corrected onto g = 0
    // at its b.
    CurveResult Run(const BranchPoint& crossing, double from, double to, int steps, bool natural,
                    const PointSink& on_point = {});

    // Settings of the curve's own corrector.
    double Stop = 1e-6;        // chord step (2-norm in z) at which a curve point has converged:
                               // the test's noise from finite-difference Jacobians allows little less
    double Difference = 1e-4;  // step of the second differences of g's gradient

private:
    Branch<System>& B;
    long Second;
    int Type;
    dcovector Beta, Gamma; // the borders

    void SetValues(double a, double b);
    // F and g at z with the current borders; ok cleared on a failed map iteration.
    CurvePoint Evaluate(const dcovector& z, bool& ok);
    // The bordered solutions at p (its J) with the current borders.
    bool Bordered(CurvePoint& p) const;
    // Derivatives at a converged point: da, db, the gradient of g.
    bool Linearise(CurvePoint& p);
    dgematrix Derivative(const CurvePoint& p) const;
    // Chord on [F; g; c . (z - z_prev) - s] from z0 with prev's derivative.
    CurvePoint Correct(const CurvePoint& prev, const dcovector& z0, const dcovector& c, double s);
    // A converged point: multipliers, new borders, derivatives and tangent (along previous).
    bool Complete(CurvePoint& p, const dcovector& previous, const CurvePoint* before);
    dcovector Z(const CurvePoint& p) const;
};

template <class System>
void CrossingCurve<System>::SetValues(double a, double b)
{
    B.SetValue(a);
    B.Sys.Parameters(Second) = b;
    branch_detail::set_initial_parameter(B.Sys, Second, b, 0);
}

template <class System>
dcovector CrossingCurve<System>::Z(const CurvePoint& p) const
{
    const long n = p.point.x.l;
    dcovector z(n + 2);
    for (long i = 0; i < n; ++i) z(i) = p.point.x(i);
    z(n) = p.point.value;
    z(n + 1) = p.second;
    return z;
}

template <class System>
bool CrossingCurve<System>::Bordered(CurvePoint& p) const
{
    using namespace branch_detail;
    const long n = p.point.J.m;
    const dgematrix A = plus_identity(p.point.J, Type == crossing_flip ? 1.0 : -1.0);
    dgematrix K(n + 1, n + 1), KT(n + 1, n + 1);
    for (long i = 0; i < n; ++i) {
        for (long j = 0; j < n; ++j) {
            K(i, j) = A(i, j);
            KT(i, j) = A(j, i);
        }
        K(i, n) = Beta(i);
        K(n, i) = Gamma(i);
        KT(i, n) = Gamma(i);
        KT(n, i) = Beta(i);
    }
    dcovector e(n + 1), s, t;
    e(n) = 1.0;
    if (!solve(K, e, s) || !solve(KT, e, t)) return false;
    p.w = head(s, n);
    p.psi = head(t, n);
    p.g = s(n);
    return true;
}

template <class System>
CurvePoint CrossingCurve<System>::Evaluate(const dcovector& z, bool& ok)
{
    const long n = z.l - 2;
    CurvePoint p;
    p.point.value = z(n);
    p.point.period = B.Settings.period;
    p.second = z(n + 1);
    SetValues(z(n), z(n + 1));
    p.point.x = branch_detail::head(z, n);
    dcovector px;
    p.point.J = B.MapJacobian(p.point.x, B.Settings.perturbation, px, &p.point.orbit, ok);
    for (long i = 0; i < n; ++i) px(i) -= p.point.x(i);
    p.point.residual = monitor_detail::max_abs(px);
    p.f = px;
    ok = ok && Bordered(p);
    return p;
}

template <class System>
bool CrossingCurve<System>::Linearise(CurvePoint& p)
{
    const long n = p.point.x.l;
    bool ok_a = true, ok_b = true;
    SetValues(p.point.value, p.second);
    p.da = B.ParameterDerivative(B.Index, p.point.x, ok_a);
    p.db = B.ParameterDerivative(Second, p.point.x, ok_b);
    if (!ok_a || !ok_b) return false;
    // J w along the unit direction of w, at z shifted in entry j by d
    const double wn = nrm2(p.w);
    const dcovector dir = branch_detail::unit(p.w);
    const double h = Difference;
    const dcovector z = Z(p);
    bool ok = true;
    const auto directional = [&](const dcovector& at) {
        SetValues(at(n), at(n + 1));
        dcovector x = branch_detail::head(at, n), xp(x), xm(x);
        for (long i = 0; i < n; ++i) {
            xp(i) += h * dir(i);
            xm(i) -= h * dir(i);
        }
        bool okp = true, okm = true;
        const dcovector fp = B.Iterate(xp, okp), fm = B.Iterate(xm, okm);
        ok = ok && okp && okm;
        dcovector d(n);
        for (long i = 0; i < n; ++i) d(i) = (fp(i) - fm(i)) / (2.0 * h) * wn;
        return d;
    };
    p.gradient.resize(n + 2);
    for (long j = 0; j < n + 2; ++j) {
        const double step = j < n ? Difference : Difference * std::max(1.0, std::fabs(z(j)));
        dcovector up(z), down(z);
        up(j) += step;
        down(j) -= step;
        const dcovector dup = directional(up), ddown = directional(down);
        double s = 0.0;
        for (long i = 0; i < n; ++i) s += p.psi(i) * (dup(i) - ddown(i)) / (up(j) - down(j));
        p.gradient(j) = -s;
    }
    SetValues(p.point.value, p.second);
    return ok;
}

template <class System>
dgematrix CrossingCurve<System>::Derivative(const CurvePoint& p) const
{
    const dgematrix top = branch_detail::with_columns(branch_detail::plus_identity(p.point.J, -1.0), {&p.da, &p.db});
    return branch_detail::with_row(top, p.gradient);
}

template <class System>
CurvePoint CrossingCurve<System>::Correct(const CurvePoint& prev, const dcovector& z0, const dcovector& c, double s)
{
    const long n = prev.point.x.l;
    const dcovector zp = Z(prev);
    const dgematrix M = branch_detail::with_row(Derivative(prev), c);
    const auto residual = [&](const dcovector& z, bool& ok) {
        const CurvePoint q = Evaluate(z, ok);
        dcovector r(n + 2);
        for (long i = 0; i < n; ++i) r(i) = q.f(i);
        r(n) = q.g;
        double along = -s;
        for (long i = 0; i < n + 2; ++i) along += c(i) * (z(i) - zp(i));
        r(n + 1) = along;
        return r;
    };
    int status = 1, steps = 0;
    B.Log << "Curve: search from " << z0(n) << ", " << z0(n + 1) << std::endl;
    const dcovector z = ChordSolve(z0, residual, M, 2 * B.Settings.max_chord_steps, Stop, status, steps, B.Log,
                                   "the curve's bordered derivative");
    bool ok = true;
    CurvePoint q = Evaluate(z, ok);
    q.chord_steps = steps;
    q.converged = status == 0 && ok && q.point.residual <= B.Settings.residual;
    if (status == 0 && !q.converged)
        B.Log << "Curve: not a point of the curve (residual " << q.point.residual << ")" << std::endl;
    return q;
}

template <class System>
bool CrossingCurve<System>::Complete(CurvePoint& p, const dcovector& previous, const CurvePoint* before)
{
    using namespace branch_detail;
    BranchPoint& b = p.point;
    b.status = search_converged;
    b.converged = true;
    sorted_eigen(b.J, b.multipliers, b.vectors);
    b.max_modulus = 0.0;
    for (long i = 0; i < b.multipliers.l; ++i) b.max_modulus = std::max(b.max_modulus, std::abs(b.multipliers(i)));
    b.tests[crossing_branch_point] = fold_test(b.J);
    b.tests[crossing_flip] = flip_test(b.J);
    b.tests[crossing_torus] = torus_test(b.J);
    if (before) Branch<System>::FollowMultipliers(b, before->point);
    Beta = unit(p.psi);
    Gamma = unit(p.w);
    if (!Bordered(p) || !Linearise(p)) return false;
    const dgematrix D = Derivative(p);
    if (previous.l == 0) {
        p.tangent = null_vector(D);
    } else {
        dcovector e(D.m + 1), t;
        e(D.m) = 1.0;
        if (!solve(with_row(D, previous), e, t)) return false;
        p.tangent = unit(t);
    }
    b.dp = p.da;
    return true;
}

template <class System>
CurveResult CrossingCurve<System>::Run(const BranchPoint& crossing, double from, double to, int steps, bool natural,
                                       const PointSink& on_point)
{
    using namespace branch_detail;
    CurveResult result;
    auto record = [&](const CurvePoint& p) {
        result.points.push_back(p);
        if (on_point) on_point(p);
    };
    const long n = crossing.x.l;
    const double b0 = B.Sys.Parameters(Second);
    result.failed_second = b0;
    // the borders from the singular vectors of A at the crossing
    {
        dgematrix A = plus_identity(crossing.J, Type == crossing_flip ? 1.0 : -1.0), U, VT;
        dcovector sv;
        A.dgesvd(sv, U, VT);
        Beta.resize(n);
        Gamma.resize(n);
        for (long i = 0; i < n; ++i) {
            Beta(i) = U(i, n - 1);
            Gamma(i) = VT(n - 1, i);
        }
    }
    // the crossing corrected onto the curve at its b
    dcovector z0(n + 2);
    for (long i = 0; i < n; ++i) z0(i) = crossing.x(i);
    z0(n) = crossing.value;
    z0(n + 1) = b0;
    bool ok = true;
    CurvePoint start = Evaluate(z0, ok);
    if (!ok || !Linearise(start)) {
        record(start);
        return result;
    }
    dcovector eb(n + 2);
    eb(n + 1) = 1.0;
    CurvePoint first = Correct(start, z0, eb, 0.0);
    if (!first.converged || !Complete(first, dcovector(), nullptr)) {
        first.converged = false;
        record(first);
        return result;
    }
    const double direction = to > from ? 1.0 : -1.0;
    if (first.tangent(n + 1) * direction < 0.0) first.tangent = -first.tangent;
    record(first);
    result.any_converged = true;
    result.last_second = b0;

    const double lo = std::min(from, to), hi = std::max(from, to);
    CurvePoint prev = first;
    // natural: b on the grid from b0 to `to`
    const auto natural_step = [&](double target) {
        const double s = target - prev.second;
        dcovector z = Z(prev);
        const double tb = prev.tangent(n + 1);
        CurvePoint q;
        q.point = prev.point; // a failed search is shown at the last point found
        q.point.converged = false;
        q.point.status = search_failed;
        q.second = target;
        if (std::fabs(tb) < 1e-3) {
            B.Log << "Curve: the curve turns in the stepped parameter" << std::endl;
            return q;
        }
        for (long i = 0; i < z.l; ++i) z(i) += s / tb * prev.tangent(i);
        q = Correct(prev, z, eb, s);
        if (q.converged && !Complete(q, prev.tangent, &prev)) q.converged = false;
        return q;
    };
    if (natural) {
        const double step = (to - b0) / steps;
        for (int k = 1; k <= steps; ++k) {
            const double target = k == steps ? to : b0 + k * step;
            double h = step;
            int halvings = 0;
            while (prev.second != target) {
                const bool last = std::fabs(target - prev.second) <= std::fabs(h) * (1.0 + 1e-9);
                const double v = last ? target : prev.second + h;
                CurvePoint q = natural_step(v);
                if (!q.converged) {
                    q.second = v;
                    record(q);
                    if (++halvings > B.Settings.max_halvings) {
                        result.failed_second = v;
                        return result;
                    }
                    h /= 2.0;
                    continue;
                }
                record(q);
                prev = q;
                result.last_second = v;
            }
        }
        result.completed = true;
        result.end = end_reached;
        return result;
    }

    const double first_ds = std::fabs((to - from) / steps) / std::max(std::fabs(first.tangent(n + 1)), 0.1);
    const double ds_max = B.Settings.step_max > 0.0 ? B.Settings.step_max : 4.0 * first_ds;
    const double ds_min = B.Settings.step_min > 0.0 ? B.Settings.step_min : first_ds / 256.0;
    double ds = std::min(std::max(first_ds, ds_min), ds_max);
    long points = 1;
    for (;;) {
        if (B.Settings.max_points > 0 && points >= B.Settings.max_points) {
            result.completed = true;
            result.end = end_max_points;
            return result;
        }
        dcovector z = Z(prev);
        for (long i = 0; i < z.l; ++i) z(i) += ds * prev.tangent(i);
        CurvePoint q = Correct(prev, z, prev.tangent, ds);
        if (q.converged && !Complete(q, prev.tangent, &prev)) q.converged = false;
        if (q.converged && !(dot(q.tangent, prev.tangent) >= B.Settings.min_turn_cos)) {
            B.Log << "Curve: the tangent turned too far" << std::endl;
            q.converged = false;
        }
        if (!q.converged) {
            record(q);
            ds /= 2.0;
            if (ds < ds_min) {
                result.failed_second = q.second;
                return result;
            }
            continue;
        }
        if (q.second < lo || q.second > hi) {
            const double bound = q.second > hi ? hi : lo;
            CurvePoint e = natural_step(bound);
            if (!e.converged) e = q; // the curve turns at the bound: keep the point beyond it
            record(e);
            result.last_second = e.second;
            result.completed = true;
            result.end = bound == to ? end_reached : end_returned;
            return result;
        }
        record(q);
        ++points;
        result.last_second = q.second;
        if (q.chord_steps > 0 && q.chord_steps <= B.Settings.easy_steps + 2) ds = std::min(ds * B.Settings.growth, ds_max);
        prev = q;
    }
}
