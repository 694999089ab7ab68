// Continuation of a fixed point of the Poincare map P, or of its k-th
// iterate P^k (a periodic orbit of period k), through one parameter; the
// multipliers at every point, followed by identity from point to point, and
// the crossings of the unit circle, located on the branch.
//
// A template over the simulated system, like PSMonitor; the system needs what
// Newton and FDJacobian need (IterateMap_ThenRestore), GetMapState,
// SetMapState and a member dcovector Parameters (and ParametersInit, set
// alike, where the system has one).
//
// Two ways of stepping, each a predictor and a corrector of its own:
//   natural     the parameter steps from FROM to TO in equal steps; the fixed
//               point is predicted by the secant through the two previous
//               ones and corrected by a chord iteration with the previous
//               point's Jacobian (Newton from the previous point when that
//               fails). It cannot pass a fold.
//   arclength   pseudo-arclength in y = (x, parameter): the prediction goes
//               along the unit tangent t of the branch, y0 = y + ds t, and the
//               chord corrector solves P^k(x) - x = 0 on the hyperplane
//               t . (y - y_prev) = ds with the matrix [J - I, dP/dp; t^T] of
//               the previous point. The step ds grows after easy corrections
//               and shrinks after failures, within bounds. The branch goes
//               round a fold and comes back on the other sheet.
// Test functions at every point, on the Jacobian J of P^k:
//   fold          the parameter component of the tangent (arclength only)
//   branch point  det(J - I) = prod (l_i - 1), when the tangent does not turn
//   flip          det(J + I) = prod (l_i + 1)
//   torus         det(J (.) J - I) = prod_{i<j} (l_i l_j - 1)
// where J (.) J is the bialternate product of J with itself (its second
// compound matrix). A sign change of the torus function also comes from two
// real multipliers whose product passes 1 (a neutral saddle); such a crossing
// is kept apart, since no multiplier is on the unit circle there. A sign
// change between two points is located on the branch by regula falsi (with
// the Illinois modification) on the test function, and the point reported is
// the one found at the zero interpolated from the final bracket's ends.
//
// The Jacobian of P^k in x is taken in one place, MapJacobian: by replays of
// one recorded map iteration per orbit point (map_jacobian.h) where the system
// offers them, else (or with exact_jacobian off) the central difference of
// FDJacobian.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include "Monitor.h"
#include "map_jacobian.h"

namespace branch_detail {

// Determinant by Gaussian elimination with partial pivoting (on a copy).
inline double determinant(dgematrix A)
{
    const long n = A.m;
    double det = 1.0;
    for (long k = 0; k < n; ++k) {
        long p = k;
        for (long i = k + 1; i < n; ++i)
            if (std::fabs(A(i, k)) > std::fabs(A(p, k))) p = i;
        if (A(p, k) == 0.0) return 0.0;
        if (p != k) {
            for (long j = k; j < n; ++j) std::swap(A(k, j), A(p, j));
            det = -det;
        }
        det *= A(k, k);
        for (long i = k + 1; i < n; ++i) {
            const double f = A(i, k) / A(k, k);
            for (long j = k + 1; j < n; ++j) A(i, j) -= f * A(k, j);
        }
    }
    return det;
}

// x with A x = b, by Gaussian elimination with partial pivoting (on copies).
// False when a pivot is zero or the solution is not finite.
inline bool solve(dgematrix A, dcovector b, dcovector& x)
{
    const long n = A.m;
    for (long k = 0; k < n; ++k) {
        long p = k;
        for (long i = k + 1; i < n; ++i)
            if (std::fabs(A(i, k)) > std::fabs(A(p, k))) p = i;
        if (!(A(p, k) != 0.0)) return false;
        if (p != k) {
            for (long j = k; j < n; ++j) std::swap(A(k, j), A(p, j));
            std::swap(b(k), b(p));
        }
        for (long i = k + 1; i < n; ++i) {
            const double f = A(i, k) / A(k, k);
            for (long j = k + 1; j < n; ++j) A(i, j) -= f * A(k, j);
            b(i) -= f * b(k);
        }
    }
    x.resize(n);
    for (long k = n - 1; k >= 0; --k) {
        double s = b(k);
        for (long j = k + 1; j < n; ++j) s -= A(k, j) * x(j);
        x(k) = s / A(k, k);
        if (!std::isfinite(x(k))) return false;
    }
    return true;
}

// J (.) J: rows and columns are the index pairs (p, q), p > q, in the order
// (1,0), (2,0), (2,1), (3,0), ...; entry ((p,q),(r,s)) = J_pr J_qs - J_ps J_qr.
// Its eigenvalues are the products l_i l_j, i < j, of J's.
inline dgematrix bialternate_square(const dgematrix& J)
{
    const long n = J.m;
    const long m = n * (n - 1) / 2;
    std::vector<std::pair<long, long>> pairs;
    for (long p = 1; p < n; ++p)
        for (long q = 0; q < p; ++q) pairs.emplace_back(p, q);
    dgematrix B(m, m);
    for (long a = 0; a < m; ++a)
        for (long b = 0; b < m; ++b) {
            const long p = pairs[a].first, q = pairs[a].second;
            const long r = pairs[b].first, s = pairs[b].second;
            B(a, b) = J(p, r) * J(q, s) - J(p, s) * J(q, r);
        }
    return B;
}

inline dgematrix plus_identity(dgematrix A, double c)
{
    for (long i = 0; i < A.m; ++i) A(i, i) += c;
    return A;
}

inline double dot(const dcovector& a, const dcovector& b)
{
    double s = 0.0;
    for (long i = 0; i < a.l; ++i) s += a(i) * b(i);
    return s;
}

// (x, p): a point of the branch as one vector.
inline dcovector joined(const dcovector& x, double p)
{
    dcovector y(x.l + 1);
    for (long i = 0; i < x.l; ++i) y(i) = x(i);
    y(x.l) = p;
    return y;
}

// The first n entries of y.
inline dcovector head(const dcovector& y, long n)
{
    dcovector x(n);
    for (long i = 0; i < n; ++i) x(i) = y(i);
    return x;
}

inline dcovector unit(dcovector v)
{
    const double s = nrm2(v);
    if (s > 0.0)
        for (long i = 0; i < v.l; ++i) v(i) /= s;
    return v;
}

// [A, columns...]: A with the given columns appended.
inline dgematrix with_columns(const dgematrix& A, std::initializer_list<const dcovector*> columns)
{
    dgematrix B(A.m, A.n + static_cast<long>(columns.size()));
    for (long j = 0; j < A.n; ++j)
        for (long i = 0; i < A.m; ++i) B(i, j) = A(i, j);
    long j = A.n;
    for (const dcovector* c : columns) {
        for (long i = 0; i < A.m; ++i) B(i, j) = (*c)(i);
        ++j;
    }
    return B;
}

// [A; r^T]: A with the row r^T appended.
inline dgematrix with_row(const dgematrix& A, const dcovector& r)
{
    dgematrix B(A.m + 1, A.n);
    for (long j = 0; j < A.n; ++j) {
        for (long i = 0; i < A.m; ++i) B(i, j) = A(i, j);
        B(A.m, j) = r(j);
    }
    return B;
}

// A unit vector spanning the null space of an m x (m + 1) matrix of full
// rank: its last right singular vector.
inline dcovector null_vector(const dgematrix& A)
{
    dgematrix work(A), U, VT;
    dcovector s;
    work.dgesvd(s, U, VT);
    dcovector t(A.n);
    for (long j = 0; j < A.n; ++j) t(j) = VT(A.n - 1, j);
    return t;
}

// Sets the parameter also in the system's ParametersInit, where it has one
// (quastel's simulator copies it over Parameters whenever it sets a map state).
template <class System>
auto set_initial_parameter(System& sys, long index, double value, int)
    -> decltype(sys.ParametersInit(index) = value, void())
{
    sys.ParametersInit(index) = value;
}
template <class System>
void set_initial_parameter(System&, long, double, long)
{
}

// Whether the system's last map iteration ended at the section (the
// monitor's test).
template <class System>
bool map_ok(const System& sys)
{
    return monitor_detail::map_miss(sys) == nullptr;
}

// Eigenvalues of J by decreasing modulus, equal moduli (a complex pair, or l
// and -l) by decreasing real part, then decreasing imaginary part; the unit
// right eigenvectors as the columns of vectors, in the same order.
inline void sorted_eigen(const dgematrix& J, zcovector& values, zgematrix& vectors)
{
    dgematrix work(J);
    zcovector w;
    zgematrix v;
    work.dgeev(w, v);
    std::vector<long> order(static_cast<size_t>(w.l));
    std::iota(order.begin(), order.end(), 0L);
    std::stable_sort(order.begin(), order.end(), [&](long i, long j) {
        const std::complex<double> a = w(i), b = w(j);
        const double ma = std::abs(a), mb = std::abs(b);
        if (ma != mb) return ma > mb;
        if (a.real() != b.real()) return a.real() > b.real();
        return a.imag() > b.imag();
    });
    values.resize(w.l);
    vectors.resize(w.l, w.l);
    for (long k = 0; k < w.l; ++k) {
        const long i = order[static_cast<size_t>(k)];
        values(k) = w(i);
        double s = 0.0;
        for (long r = 0; r < w.l; ++r) s += std::norm(v(r, i));
        s = s > 0.0 ? std::sqrt(s) : 1.0;
        for (long r = 0; r < w.l; ++r) vectors(r, k) = v(r, i) / s;
    }
}

// How far multiplier l with unit eigenvector v is from multiplier m with
// unit eigenvector u: the distance of the values plus 1 - |v^H u|, so that
// two real multipliers that pass each other keep their directions.
inline double match_cost(std::complex<double> l, const zgematrix& v, long i, std::complex<double> m,
                         const zgematrix& u, long j)
{
    double cost = std::abs(l - m);
    if (v.m == u.m && v.n > i && u.n > j) {
        std::complex<double> overlap = 0.0;
        for (long r = 0; r < v.m; ++r) overlap += std::conj(v(r, i)) * u(r, j);
        cost += 1.0 - std::min(1.0, std::abs(overlap));
    }
    return cost;
}

// order[j]: the index of the new multiplier that continues the previous
// point's multiplier j, the assignment of least summed cost (every
// assignment tried up to eight multipliers, else the cheapest pair first).
inline std::vector<long> matching(const zcovector& l, const zgematrix& v, const zcovector& m,
                                  const zgematrix& u)
{
    const long n = l.l;
    std::vector<std::vector<double>> cost(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j) cost[i][j] = match_cost(l(i), v, i, m(j), u, j);
    std::vector<long> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0L);
    std::vector<long> best = perm;
    if (n <= 8) {
        double least = std::numeric_limits<double>::infinity();
        do {
            double c = 0.0;
            for (long j = 0; j < n; ++j) c += cost[perm[j]][j];
            if (c < least) {
                least = c;
                best = perm;
            }
        } while (std::next_permutation(perm.begin(), perm.end()));
        return best;
    }
    std::vector<bool> used_new(static_cast<size_t>(n), false), used_old(static_cast<size_t>(n), false);
    for (long k = 0; k < n; ++k) {
        double least = std::numeric_limits<double>::infinity();
        long bi = 0, bj = 0;
        for (long i = 0; i < n; ++i)
            for (long j = 0; j < n; ++j)
                if (!used_new[i] && !used_old[j] && cost[i][j] < least) {
                    least = cost[i][j];
                    bi = i;
                    bj = j;
                }
        used_new[bi] = used_old[bj] = true;
        best[bj] = bi;
    }
    return best;
}

} // namespace branch_detail

// Chord iteration y <- y - M^-1 G(y) with the fixed matrix M. residual(y, ok)
// is G(y) (one map iteration) and clears ok when that iteration did not end
// at the section. Converged (status 0) once a step is at most stop_tol in the
// 2-norm; the point after that step is returned. Status 1, with the last
// iterate, when M is near singular (condition number 1e6 or more; what names
// it in the log line), a map iteration does not end at the section, a value
// is not a number, a step does not shrink, or the steps shrink too slowly to
// reach stop_tol within max_steps. steps counts the map iterations.
template <class Residual>
dcovector ChordSolve(dcovector y, Residual residual, const dgematrix& M, int max_steps, double stop_tol,
                     int& status, int& steps, std::ostream& log, const char* what)
{
    const double max_cond = 1e6;
    status = 1;
    steps = 0;
    const double cond = monitor_detail::condition_number(M);
    if (!(cond < max_cond)) {
        log << "Chord: " << what << " is near singular, condition number " << cond << std::endl;
        return y;
    }
    double prev = std::numeric_limits<double>::infinity();
    while (steps < max_steps) {
        bool ok = true;
        const dcovector g = residual(y, ok);
        ++steps;
        if (!ok) {
            log << "Chord: the map iteration did not end at the section" << std::endl;
            return y;
        }
        dcovector d;
        const double s = branch_detail::solve(M, g, d) ? nrm2(d) : std::numeric_limits<double>::quiet_NaN();
        if (!std::isfinite(s)) {
            log << "Chord: step " << steps << " is not a number" << std::endl;
            return y;
        }
        if (!(s < prev)) {
            log << "Chord: step " << steps << " grew to " << s << std::endl;
            return y;
        }
        for (long i = 0; i < y.l; ++i) y(i) -= d(i);
        if (s <= stop_tol) {
            status = 0;
            return y;
        }
        // the steps shrink about geometrically
        if (std::isfinite(prev) && s * std::pow(s / prev, max_steps - steps) > stop_tol) {
            log << "Chord: steps shrink too slowly (" << prev << ", " << s << ")" << std::endl;
            return y;
        }
        prev = s;
    }
    log << "Chord: no convergence in " << steps << " steps" << std::endl;
    return y;
}

// Chord iteration on F(x) = P(x) - x from x with the fixed derivative J - I,
// J the map's Jacobian at a nearby fixed point: x <- x - (J - I)^-1 F(x), one
// map iteration per step, as ChordSolve; stop_tol bounds Newton's change
// measure |‖x‖ - ‖xnew‖| as well.
template <class System>
dcovector ChordNewton(dcovector x, System& sys, const dgematrix& J, int max_steps, double stop_tol,
                      int& status, int& steps, std::ostream& log)
{
    const auto stride = [&sys](const dcovector& at, bool& ok) {
        dcovector held(at);
        dcovector px = sys.IterateMap_ThenRestore(held);
        ok = branch_detail::map_ok(sys);
        for (long i = 0; i < px.l; ++i) px(i) -= at(i);
        return px;
    };
    return ChordSolve(x, stride, branch_detail::plus_identity(J, -1.0), max_steps, stop_tol, status, steps,
                      log, "J - I");
}

// The kinds of crossing; neutral_saddle is a sign change of the torus test
// without a multiplier on the unit circle; a branch point is a multiplier
// through +1 where the branch does not turn (a transcritical or pitchfork
// crossing, or a jump to another branch in natural stepping).
enum BranchCrossing {
    crossing_branch_point = 0,
    crossing_flip = 1,
    crossing_torus = 2,
    crossing_neutral_saddle = 3,
    crossing_fold = 4
};

inline const char* crossing_name(int type)
{
    static const char* const names[] = {"branch point", "flip", "torus", "neutral saddle", "fold"};
    return names[type];
}

// det(J - I), zero where a multiplier is +1: at a fold, or at a branch point.
inline double fold_test(const dgematrix& J)
{
    return branch_detail::determinant(branch_detail::plus_identity(J, -1.0));
}
inline double flip_test(const dgematrix& J)
{
    return branch_detail::determinant(branch_detail::plus_identity(J, 1.0));
}
// 1 for a one-dimensional map (an empty product).
inline double torus_test(const dgematrix& J)
{
    return branch_detail::determinant(
        branch_detail::plus_identity(branch_detail::bialternate_square(J), -1.0));
}

// Eigenvalues of J by decreasing modulus; equal moduli (a complex pair, or
// l and -l) by decreasing real part, then decreasing imaginary part.
inline zcovector sorted_multipliers(const dgematrix& J)
{
    zcovector w;
    zgematrix v;
    branch_detail::sorted_eigen(J, w, v);
    return w;
}

// How a search ended.
enum BranchStatus { search_converged = 0, search_failed = 1, search_not_fixed = 2, search_map_failed = 3 };

inline const char* status_name(int status)
{
    static const char* const names[] = {"converged", "failed", "not a fixed point", "map failed"};
    return names[status];
}

// One point of a branch.
struct BranchPoint {
    double value = 0.0;     // the parameter
    bool converged = false; // the search succeeded and x is a fixed point of P^period
    int status = search_failed; // BranchStatus
    double residual = std::numeric_limits<double>::quiet_NaN(); // largest entry of P^period(x) - x
    int period = 1;         // x is a fixed point of P^period
    dcovector x;            // fixed point (else the search's last iterate), MapDim
    std::vector<dcovector> orbit; // x, P(x), ..., P^(period-1)(x) (converged points)
    dgematrix J;            // Jacobian of P^period at x (converged points only)
    zcovector multipliers;  // eigenvalues of J: by modulus at a branch's first point, later
                            // each in the place of the one it continues
    zgematrix vectors;      // unit right eigenvectors, column k for multipliers(k)
    double max_modulus = std::numeric_limits<double>::quiet_NaN();
    double tests[3] = {0.0, 0.0, 0.0}; // det(J - I), det(J + I), torus test
    dcovector dp;           // d P^period / d parameter at x (arclength stepping only)
    dcovector tangent;      // unit tangent (x, parameter) of the branch (arclength stepping only)
    int chord_steps = 0;    // map iterations of the chord iteration that found x (0: Newton did)
    int newton_steps = 0;   // Newton iterations of an arclength step that the chord did not end
    bool stable() const { return converged && max_modulus < 1.0; }
};

// A crossing located between two converged points.
struct BranchEvent {
    int type = crossing_branch_point; // BranchCrossing
    BranchPoint at;           // the point found at the interpolated zero of the test
    double width = 0.0;       // bound of the error of at.value: the final bracket's width in the
                              // parameter (a fold: the bracket's arclength times the larger
                              // parameter slope at its ends)
    double accuracy = std::numeric_limits<double>::quiet_NaN(); // what the Jacobian supports (below)
    bool located = true;      // false: a search in the bracket failed, width is what was reached
};

struct BranchSettings {
    double perturbation = 1e-6; // finite-difference step (velkor's default)
    double tolerance = 1e-6;    // bound of a located crossing's error in the parameter
    double residual = 1e-5;     // largest entry of P(x) - x at an accepted fixed point
    int max_halvings = 4;       // natural: step halvings after a failed search before the branch ends
    int max_bisections = 100;   // bound of a crossing's location (the tolerance ends it first)
    int max_chord_steps = 8;    // chord iterations before Newton takes over (natural) or the
                                // step is halved (arclength)
    double chord_stop = 1e-8;   // chord step (2-norm) at which it has converged
    int period = 1;             // the branch is one of fixed points of P^period
    // arclength stepping; a step is the length of the move in (x, parameter)
    double step_min = 0.0;      // smallest step (0: the first step / 256)
    double step_max = 0.0;      // largest step (0: 4 times the first step)
    int easy_steps = 5;         // a correction in at most this many chord steps lets the step grow
    int easy_newton_steps = 3;  // or in at most this many Newton iterations
    double growth = 1.5;        // factor of a step after an easy correction
    double min_turn_cos = 0.9;  // smallest cosine between successive tangents of an accepted step
    long max_points = 0;        // points after which the branch ends (0: no bound)
    double switch_size = 1e-3;  // distance of the start of a period-doubled branch from the flip
    // the accuracy of a located crossing: the test is taken again from a Jacobian with this
    // many times the perturbation; their difference over the test's slope is what the
    // Jacobian supports
    double accuracy_factor = 10.0;
    bool estimate_accuracy = true;
    // the map's Jacobian by replays of one recorded map iteration (map_jacobian.h) where the
    // system offers them; false: the central difference with the perturbation
    bool exact_jacobian = true;
};

// How a branch ended.
enum BranchEnd {
    end_reached = 0,     // at TO
    end_returned = 1,    // arclength: back out of [FROM, TO] at FROM (after a fold)
    end_max_points = 2,  // arclength: after max_points points
    end_failed = 3       // a search failed (with the smallest step, or after the halvings)
};

struct BranchResult {
    std::vector<BranchPoint> points; // every search along the branch, in order (failed ones too)
    std::vector<BranchEvent> events; // in the order along the branch
    bool completed = false;          // the branch ended as it should (end_reached,
                                     // end_returned, end_max_points)
    int end = end_failed;            // BranchEnd
    double last_value = 0.0;         // the last converged value (completed or not)
    double failed_value = 0.0;       // the value whose search ended the branch (not completed)
    double failed_turn = 0.0;        // arclength: the angle (degrees) by which the tangent of the
                                     // last failed step turned, when that was why (else 0)
    bool any_converged = false;
    int family = 0;                  // arclength: the first point's multipliers at +1 when more
                                     // than one (its fixed points form a family, and the branch
                                     // was followed by natural stepping instead)
};

template <class System>
class Branch {
public:
    using PointSink = std::function<void(const BranchPoint&)>;
    using EventSink = std::function<void(const BranchEvent&)>;

    // index: the parameter's entry of sys.Parameters; the searches' lines go to log.
    Branch(System& sys, long index, const BranchSettings& settings, std::ostream& log)
        : Sys(sys), Index(index), Settings(settings), Log(log)
    {
    }

    // Fixed point, Jacobian and multipliers at value, by Newton from start
    // (with the parameter derivative and, when direction is not 0, the
    // tangent oriented so that the parameter moves that way).
    BranchPoint Solve(double value, const dcovector& start, bool with_derivative = false,
                      double direction = 0.0);

    // The same by the chord iteration from guess with near's Jacobian; when
    // that fails, by Newton from each of fallbacks in turn.
    BranchPoint Correct(double value, const dcovector& guess, const BranchPoint& near,
                        std::initializer_list<const dcovector*> fallbacks);

    // Natural stepping from `from` to `to` in `steps` equal steps; on_point
    // sees every search of the branch as it ends, on_event every crossing
    // once located (before the point after it).
    BranchResult Run(double from, double to, int steps, const PointSink& on_point = {},
                     const EventSink& on_event = {});

    // Pseudo-arclength from the fixed point at `from` towards `to`, the
    // first step moving the parameter by about (to - from) / steps; it ends
    // when the parameter leaves [from, to] (the last point on the bound), or
    // after Settings.max_points points.
    BranchResult RunArclength(double from, double to, int steps, const PointSink& on_point = {},
                              const EventSink& on_event = {});

    // Pseudo-arclength from start (converged, with its tangent), which on_point
    // has seen, within [from, to]; first_step as in RunArclength sets the
    // bounds of the step; initial, when given, is the first step itself (an
    // arclength), as after a switch, whose first points lie close to the flip.
    BranchResult Continue(const BranchPoint& start, double from, double to, double first_step,
                          const PointSink& on_point = {}, const EventSink& on_event = {},
                          double initial = 0.0);

    // The first point of the branch of period 2 k from flip, a located flip
    // of the branch of period k = Settings.period / 2: Newton on
    // P^(2k)(x) - x = 0, v . (x - x_flip) = +-Settings.switch_size, the
    // parameter free, v the eigenvector of the multiplier -1, from
    // x_flip +- switch_size v (the plus side first). Its tangent points away
    // from the flip; its multipliers are matched to the squares of the flip's.
    BranchPoint SwitchAtFlip(const BranchPoint& flip);

    // The map's Jacobian at x and the value P^period(x) (in value, with the
    // orbit x, ..., P^(period-1)(x) when orbit is set); ok is cleared when a
    // map iteration did not end at the section. The one place it is taken.
    dgematrix MapJacobian(const dcovector& x, double h, dcovector& value, std::vector<dcovector>* orbit,
                          bool& ok);

    // d P^period(x) / d Parameters(index), by a central difference at the
    // system's parameter values.
    dcovector ParameterDerivative(long index, const dcovector& x, bool& ok);

    // P^period(x) at the system's parameters (on sys: the system or a copy of it).
    dcovector Iterate(const dcovector& x, bool& ok) { return Iterate(Sys, x, ok); }
    dcovector Iterate(System& sys, const dcovector& x, bool& ok) const;

    // The point at value from a search's result x: the Jacobian there, the
    // checks of a fixed point, the multipliers, with_derivative the
    // parameter derivative.
    BranchPoint Analyse(double value, const dcovector& x, bool with_derivative = false);

    // Puts p's multipliers and vectors in the order of prev's (by identity).
    static void FollowMultipliers(BranchPoint& p, const BranchPoint& prev);

    // The unit tangent at p (with p.dp), oriented along previous (a unit
    // tangent nearby); empty when the bordered system is singular.
    dcovector Tangent(const BranchPoint& p, const dcovector& previous) const;

    void SetValue(double value);

    System& Sys;
    long Index;
    BranchSettings Settings;
    std::ostream& Log;

private:
    struct Step {
        BranchPoint point;
        bool ok = false;
    };

    // The point at arclength s from prev along its tangent (predictor and
    // chord corrector on the hyperplane), analysed, with its tangent.
    BranchPoint ArclengthStep(const BranchPoint& prev, double s);
    // The point at the bound b between prev (inside) and q (outside).
    BranchPoint BoundaryPoint(const BranchPoint& prev, const BranchPoint& q, double b);
    // The test function of a crossing type at p.
    double TestValue(int type, const BranchPoint& p) const;
    double TestOf(int type, const dgematrix& J, const BranchPoint& p, const dcovector& reference) const;

    // Sign changes between a and b (b reached from a by arclength s, or by
    // natural stepping when s is 0), located and reported in branch order;
    // those outside [lo, hi] are dropped.
    void Crossings(const BranchPoint& a, const BranchPoint& b, double s, double lo, double hi,
                   BranchResult& result, const EventSink& on_event);
    // Regula falsi on the test of type between lo (u = 0) and hi (u = u_hi);
    // at(u) is the point at u.
    BranchEvent Locate(int type, BranchPoint lo, BranchPoint hi, double u_hi,
                       const std::function<BranchPoint(double)>& at, const dcovector& reference);
    void Accuracy(BranchEvent& e, double slope, const dcovector& reference);
};

template <class System>
void Branch<System>::SetValue(double value)
{
    Sys.Parameters(Index) = value;
    branch_detail::set_initial_parameter(Sys, Index, value, 0);
}

template <class System>
dcovector Branch<System>::Iterate(System& sys, const dcovector& x, bool& ok) const
{
    dcovector y(x);
    ok = true;
    for (int k = 0; k < Settings.period; ++k) {
        y = sys.IterateMap_ThenRestore(y);
        ok = ok && branch_detail::map_ok(sys);
    }
    return y;
}

template <class System>
dgematrix Branch<System>::MapJacobian(const dcovector& x, double h, dcovector& value,
                                      std::vector<dcovector>* orbit, bool& ok)
{
    ok = true;
    if constexpr (map_jacobian::has_exact<System>()) {
        bool replay_left = false;
        if (Settings.exact_jacobian) {
            // the chain rule along the orbit: J = J(P at x_{k-1}) ... J(P at x_0), each exact;
            // the replays' step scales with the perturbation asked for (the accuracy estimate
            // asks for a larger one)
            map_jacobian::Options options;
            options.step *= h / BranchSettings().perturbation;
            dcovector y(x);
            dgematrix J;
            if (orbit) orbit->clear();
            for (int k = 0; k < Settings.period; ++k) {
                if (orbit) orbit->push_back(y);
                map_jacobian::Result r = map_jacobian::exact(Sys, y, options);
                if (!r.ok && !r.map_failed) {
                    // a perturbed run left the recorded event sequence: the central difference
                    Log << "Branch: no exact Jacobian here (" << r.why << "); the central difference instead"
                        << std::endl;
                    replay_left = true;
                    break;
                }
                if (!r.ok) {
                    Log << "Branch: no Jacobian: " << r.why << std::endl;
                    ok = false;
                    value = r.px;
                    return dgematrix(y.l, y.l);
                }
                J = k == 0 ? r.J : dgematrix(r.J * J);
                y = r.px;
            }
            if (!replay_left) {
                value = y;
                return J;
            }
        }
    }
    bool first = true;
    // P^period; the first evaluation (at x, FDJacobian's first) keeps the value and the orbit
    const auto map = [&](dcovector& at) {
        dcovector y(at);
        if (first && orbit) orbit->clear();
        for (int k = 0; k < Settings.period; ++k) {
            if (first && orbit) orbit->push_back(y);
            y = Sys.IterateMap_ThenRestore(y);
            ok = ok && branch_detail::map_ok(Sys);
        }
        if (first) value = y;
        first = false;
        return y;
    };
    return FDJacobian(map, x, h);
}

template <class System>
dcovector Branch<System>::ParameterDerivative(long index, const dcovector& x, bool& ok)
{
    const double p = Sys.Parameters(index);
    const double h = Settings.perturbation * std::max(1.0, std::fabs(p));
    const auto set = [&](double v) {
        Sys.Parameters(index) = v;
        branch_detail::set_initial_parameter(Sys, index, v, 0);
    };
    bool ok_plus = true, ok_minus = true;
    const double up = p + h, down = p - h;
    dcovector plus, minus;
    if constexpr (map_jacobian::has_workers<System>()) {
        // the two orbits at once, each on a copy made with its parameter
        // value, the second counting itself after the first's iterations
        std::vector<std::unique_ptr<System>> copies(2);
        set(up);
        copies[0] = Sys.MakeWorker(0);
        set(down);
        copies[1] = Sys.MakeWorker(Settings.period);
        dcovector images[2];
        bool oks[2] = {true, true};
        map_jacobian::run_tasks(2, map_jacobian::thread_count(),
                                [&](std::size_t k) { images[k] = Iterate(*copies[k], x, oks[k]); });
        Sys.MergeWorkers(copies);
        plus = images[0];
        minus = images[1];
        ok_plus = oks[0];
        ok_minus = oks[1];
    } else {
        set(up);
        plus = Iterate(x, ok_plus);
        set(down);
        minus = Iterate(x, ok_minus);
    }
    set(p);
    ok = ok_plus && ok_minus;
    dcovector d(x.l);
    for (long i = 0; i < x.l; ++i) d(i) = (plus(i) - minus(i)) / (up - down);
    return d;
}

template <class System>
BranchPoint Branch<System>::Solve(double value, const dcovector& start, bool with_derivative,
                                  double direction)
{
    SetValue(value);
    int status = 0;
    Log << "Branch: search at " << value << std::endl;
    monitor_detail::MapMiss miss;
    SearchOutcome outcome;
    dcovector x;
    if (Settings.period == 1) {
        x = Newton(start, Sys, Settings.perturbation, status, Log, &miss);
        if (status != 0) { // the monitor's fallback
            x = GlobalNewton(start, Sys, Settings.perturbation, outcome, Log);
            if (outcome.found) status = 0;
        }
    } else {
        // Newton on P^period(x) - x, the monitor's Newton on the iterated map
        struct Iterated {
            Branch& b;
            bool ok = true;
            dcovector IterateMap_ThenRestore(dcovector& at) { return b.Iterate(at, ok); }
            const char* MapFailure() const
            {
                return ok ? nullptr : "a map iteration of the orbit did not end at the section";
            }
        } iterated{*this};
        x = Newton(start, iterated, Settings.perturbation, status, Log, &miss);
    }
    Log << "Branch: status " << status << std::endl;
    if (status != 0) {
        BranchPoint p;
        p.value = value;
        p.period = Settings.period;
        p.x = x;
        // a map iteration that missed its section ended the search (both searches at period 1)
        if (miss.why && (Settings.period != 1 || (outcome.miss && !outcome.moved)))
            p.status = search_map_failed;
        return p;
    }
    BranchPoint p = Analyse(value, x, with_derivative || direction != 0.0);
    if (p.converged && direction != 0.0) {
        const dcovector t = branch_detail::null_vector(
            branch_detail::with_columns(branch_detail::plus_identity(p.J, -1.0), {&p.dp}));
        p.tangent = t(t.l - 1) * direction < 0.0 ? -t : t;
    }
    return p;
}

template <class System>
BranchPoint Branch<System>::Correct(double value, const dcovector& guess, const BranchPoint& near,
                                    std::initializer_list<const dcovector*> fallbacks)
{
    SetValue(value);
    int status = 1, steps = 0;
    Log << "Branch: chord search at " << value << std::endl;
    const auto stride = [this](const dcovector& at, bool& ok) {
        dcovector px = Iterate(at, ok);
        for (long i = 0; i < px.l; ++i) px(i) -= at(i);
        return px;
    };
    const dcovector x = ChordSolve(guess, stride, branch_detail::plus_identity(near.J, -1.0),
                                   Settings.max_chord_steps, Settings.chord_stop, status, steps, Log,
                                   "J - I");
    BranchPoint p;
    p.value = value;
    p.period = Settings.period;
    p.x = x;
    if (status == 0) {
        Log << "Branch: chord converged in " << steps << " steps" << std::endl;
        p = Analyse(value, x, near.dp.l != 0);
        if (p.converged) {
            p.chord_steps = steps;
            return p;
        }
    }
    for (const dcovector* start : fallbacks) {
        p = Solve(value, *start, near.dp.l != 0);
        if (p.converged) break;
    }
    return p;
}

template <class System>
BranchPoint Branch<System>::Analyse(double value, const dcovector& x, bool with_derivative)
{
    BranchPoint p;
    p.value = value;
    p.period = Settings.period;
    SetValue(value);
    // the fixed point as the system holds it (projected onto its constraints)
    dcovector held(x);
    Sys.SetMapState(held);
    p.x = Sys.GetMapState();
    dcovector px;
    bool ok = true;
    p.J = MapJacobian(p.x, Settings.perturbation, px, &p.orbit, ok);
    // Newton does not see a map iteration that stopped short of the section
    // (a time limit, a fall), where P(x) can equal x as well
    if (!ok) {
        p.status = search_map_failed;
        Log << "Branch: a map iteration of the Jacobian did not end at the section" << std::endl;
        return p;
    }
    // Newton also stops when its step vanishes away from a fixed point (a
    // singular least-squares step); the Jacobian's first map value tells
    for (long i = 0; i < px.l; ++i) px(i) -= p.x(i);
    p.residual = monitor_detail::max_abs(px);
    Log << "Branch: residual " << p.residual << std::endl;
    if (!(p.residual <= Settings.residual)) {
        p.status = search_not_fixed;
        Log << "Branch: not a fixed point, residual " << p.residual << std::endl;
        return p;
    }
    if (with_derivative) {
        p.dp = ParameterDerivative(Index, p.x, ok);
        if (!ok) {
            p.status = search_map_failed;
            Log << "Branch: a map iteration of the parameter derivative did not end at the section"
                << std::endl;
            return p;
        }
    }
    p.status = search_converged;
    p.converged = true;
    branch_detail::sorted_eigen(p.J, p.multipliers, p.vectors);
    p.max_modulus = 0.0;
    for (long i = 0; i < p.multipliers.l; ++i) p.max_modulus = std::max(p.max_modulus, std::abs(p.multipliers(i)));
    p.tests[crossing_branch_point] = fold_test(p.J);
    p.tests[crossing_flip] = flip_test(p.J);
    p.tests[crossing_torus] = torus_test(p.J);
    return p;
}

template <class System>
void Branch<System>::FollowMultipliers(BranchPoint& p, const BranchPoint& prev)
{
    if (!p.converged || prev.multipliers.l != p.multipliers.l || p.multipliers.l < 2) return;
    const std::vector<long> order = branch_detail::matching(p.multipliers, p.vectors, prev.multipliers, prev.vectors);
    zcovector l(p.multipliers.l);
    zgematrix v(p.vectors.m, p.vectors.n);
    for (long j = 0; j < l.l; ++j) {
        l(j) = p.multipliers(order[j]);
        for (long r = 0; r < v.m; ++r) v(r, j) = p.vectors(r, order[j]);
    }
    p.multipliers = l;
    p.vectors = v;
}

template <class System>
dcovector Branch<System>::Tangent(const BranchPoint& p, const dcovector& previous) const
{
    const dgematrix M = branch_detail::with_row(
        branch_detail::with_columns(branch_detail::plus_identity(p.J, -1.0), {&p.dp}), previous);
    dcovector e(M.m);
    e(M.m - 1) = 1.0;
    dcovector t;
    if (!branch_detail::solve(M, e, t)) return dcovector();
    return branch_detail::unit(t);
}

template <class System>
BranchResult Branch<System>::Run(double from, double to, int steps, const PointSink& on_point,
                                 const EventSink& on_event)
{
    BranchResult result;
    auto record = [&](const BranchPoint& p) {
        result.points.push_back(p);
        if (on_point) on_point(p);
    };
    BranchPoint prev = Solve(from, Sys.GetMapState());
    record(prev);
    if (!prev.converged) {
        result.failed_value = from;
        return result;
    }
    result.any_converged = true;
    result.last_value = from;
    const double lo = std::min(from, to), hi = std::max(from, to);
    BranchPoint before; // the converged point before prev, for the secant
    bool secant = false;
    const double step = (to - from) / steps;
    for (int k = 1; k <= steps; ++k) {
        // grid values from the ends, so that rounding does not accumulate
        const double target = k == steps ? to : from + k * step;
        double h = step;
        int halvings = 0;
        while (prev.value != target) {
            const bool last = std::fabs(target - prev.value) <= std::fabs(h) * (1.0 + 1e-9);
            const double v = last ? target : prev.value + h;
            dcovector guess(prev.x);
            if (secant) {
                const double t = (v - prev.value) / (prev.value - before.value);
                for (long i = 0; i < guess.l; ++i) guess(i) += t * (prev.x(i) - before.x(i));
            }
            BranchPoint p = Correct(v, guess, prev, {&prev.x});
            if (!p.converged) {
                record(p);
                if (++halvings > Settings.max_halvings) {
                    result.failed_value = v;
                    return result;
                }
                h /= 2.0;
                continue;
            }
            FollowMultipliers(p, prev);
            Crossings(prev, p, 0.0, lo, hi, result, on_event);
            record(p);
            before = prev;
            secant = true;
            prev = p;
            result.last_value = v;
        }
    }
    result.completed = true;
    result.end = end_reached;
    return result;
}

template <class System>
BranchResult Branch<System>::RunArclength(double from, double to, int steps, const PointSink& on_point,
                                          const EventSink& on_event)
{
    BranchPoint first = Solve(from, Sys.GetMapState(), true, to > from ? 1.0 : -1.0);
    // More than one multiplier at +1 (steady rolling on level ground comes in families, by
    // speed and by turning): the fixed points are not isolated, the tangent of (fixed point,
    // parameter) is not unique and the bordered system is singular. Natural stepping
    // follows the point of the family that Newton reaches.
    if (first.converged) {
        int at_one = 0;
        for (long i = 0; i < first.multipliers.l; ++i)
            at_one += std::abs(first.multipliers(i) - 1.0) < 1e-6;
        if (at_one > 1) {
            Log << "Branch: " << at_one << " multipliers at +1: a family of fixed points; natural stepping"
                << std::endl;
            Sys.SetMapState(first.x);
            BranchResult natural = Run(from, to, steps, on_point, on_event);
            natural.family = at_one;
            return natural;
        }
    }
    if (on_point) on_point(first);
    if (!first.converged) {
        BranchResult result;
        result.points.push_back(first);
        result.failed_value = from;
        return result;
    }
    return Continue(first, from, to, (to - from) / steps, on_point, on_event);
}

template <class System>
BranchPoint Branch<System>::ArclengthStep(const BranchPoint& prev, double s)
{
    using namespace branch_detail;
    const long n = prev.x.l;
    const dcovector y_prev = joined(prev.x, prev.value);
    const dcovector& t = prev.tangent;
    const dgematrix M = with_row(with_columns(plus_identity(prev.J, -1.0), {&prev.dp}), t);
    dcovector y0(y_prev);
    for (long i = 0; i < y0.l; ++i) y0(i) += s * t(i);
    Log << "Branch: arclength step " << s << " to " << y0(n) << std::endl;
    const auto residual = [&](const dcovector& y, bool& ok) {
        SetValue(y(n));
        const dcovector x = head(y, n);
        const dcovector px = Iterate(x, ok);
        dcovector g(n + 1);
        for (long i = 0; i < n; ++i) g(i) = px(i) - x(i);
        double along = -s;
        for (long i = 0; i <= n; ++i) along += t(i) * (y(i) - y_prev(i));
        g(n) = along;
        return g;
    };
    int status = 1, steps = 0, newton = 0;
    dcovector y = ChordSolve(y0, residual, M, Settings.max_chord_steps, Settings.chord_stop, status, steps,
                             Log, "the bordered derivative");
    if (status == 0) {
        Log << "Branch: chord converged in " << steps << " steps" << std::endl;
    } else {
        // Newton with the derivative at every iterate: near a branch point
        // (the start of a switched branch) the bordered derivative changes
        // too fast along the step for the chord
        steps = 0;
        y = y0;
        double prev_size = std::numeric_limits<double>::infinity();
        int it = 0;
        for (; it < Settings.max_chord_steps && status != 0; ++it) {
            const dcovector x = head(y, n);
            SetValue(y(n));
            dcovector px;
            bool ok = true, ok_p = true;
            const dgematrix J = MapJacobian(x, Settings.perturbation, px, nullptr, ok);
            const dcovector dp = ParameterDerivative(Index, x, ok_p);
            if (!ok || !ok_p) break;
            dcovector g(n + 1), d;
            for (long i = 0; i < n; ++i) g(i) = px(i) - x(i);
            double along = -s;
            for (long i = 0; i <= n; ++i) along += t(i) * (y(i) - y_prev(i));
            g(n) = along;
            if (!solve(with_row(with_columns(plus_identity(J, -1.0), {&dp}), t), g, d)) break;
            const double size = nrm2(d);
            if (!(size < 2.0 * prev_size)) break;
            prev_size = size;
            for (long i = 0; i <= n; ++i) y(i) -= d(i);
            if (size <= Settings.chord_stop) status = 0;
        }
        Log << (status == 0 ? "Branch: Newton converged on the step" : "Branch: Newton failed on the step")
            << std::endl;
        newton = it;
    }
    if (status != 0) {
        BranchPoint p;
        p.value = y(n);
        p.period = Settings.period;
        p.x = head(y, n);
        return p;
    }
    BranchPoint p = Analyse(y(n), head(y, n), true);
    p.chord_steps = steps;
    p.newton_steps = newton;
    if (p.converged) {
        p.tangent = Tangent(p, t);
        if (p.tangent.l == 0) {
            Log << "Branch: no tangent (the bordered derivative is singular)" << std::endl;
            p.converged = false;
            p.status = search_failed;
        }
    }
    return p;
}

template <class System>
BranchPoint Branch<System>::BoundaryPoint(const BranchPoint& prev, const BranchPoint& q, double b)
{
    const double f = (b - prev.value) / (q.value - prev.value);
    dcovector guess(prev.x);
    for (long i = 0; i < guess.l; ++i) guess(i) += f * (q.x(i) - prev.x(i));
    BranchPoint e = Correct(b, guess, prev, {&guess});
    if (e.converged) {
        e.tangent = Tangent(e, prev.tangent);
        if (e.tangent.l == 0) e.tangent = prev.tangent;
    }
    return e;
}

template <class System>
BranchResult Branch<System>::Continue(const BranchPoint& start, double from, double to, double first_step,
                                      const PointSink& on_point, const EventSink& on_event, double initial)
{
    BranchResult result;
    auto record = [&](const BranchPoint& p) {
        result.points.push_back(p);
        if (on_point) on_point(p);
    };
    result.points.push_back(start);
    result.any_converged = true;
    result.last_value = start.value;
    const long n = start.x.l;
    const double lo = std::min(from, to), hi = std::max(from, to);
    const double first = std::fabs(first_step) / std::max(std::fabs(start.tangent(n)), 0.1);
    const double ds_max = Settings.step_max > 0.0 ? Settings.step_max : 4.0 * first;
    const double ds_min = Settings.step_min > 0.0 ? Settings.step_min
                                                  : (initial > 0.0 ? std::min(first, initial) : first) / 256.0;
    double ds = std::min(std::max(initial > 0.0 ? initial : first, ds_min), ds_max);
    BranchPoint prev = start;
    long points = 1;
    for (;;) {
        if (Settings.max_points > 0 && points >= Settings.max_points) {
            result.completed = true;
            result.end = end_max_points;
            return result;
        }
        BranchPoint q = ArclengthStep(prev, ds);
        result.failed_turn = 0.0;
        if (q.converged) {
            const double turn = branch_detail::dot(q.tangent, prev.tangent);
            if (!(turn >= Settings.min_turn_cos)) {
                Log << "Branch: the tangent turned too far (cosine " << turn << ")" << std::endl;
                q.converged = false;
                q.status = search_failed;
                result.failed_turn = std::acos(std::max(-1.0, std::min(1.0, turn))) * 180.0 / std::acos(-1.0);
            }
        }
        if (!q.converged) {
            record(q);
            ds /= 2.0;
            Log << "Branch: step halved to " << ds << std::endl;
            if (ds < ds_min) {
                result.failed_value = q.value;
                return result;
            }
            continue;
        }
        FollowMultipliers(q, prev);
        const bool outside = q.value < lo || q.value > hi;
        Crossings(prev, q, ds, lo, hi, result, on_event);
        if (outside) {
            const double b = q.value > hi ? hi : lo;
            BranchPoint e = BoundaryPoint(prev, q, b);
            if (!e.converged) {
                record(e);
                result.failed_value = b;
                return result;
            }
            FollowMultipliers(e, prev);
            record(e);
            result.last_value = b;
            result.completed = true;
            result.end = b == to ? end_reached : end_returned;
            return result;
        }
        record(q);
        ++points;
        result.last_value = q.value;
        if ((q.chord_steps > 0 && q.chord_steps <= Settings.easy_steps) ||
            (q.newton_steps > 0 && q.newton_steps <= Settings.easy_newton_steps))
            ds = std::min(ds * Settings.growth, ds_max);
        prev = q;
    }
}

template <class System>
double Branch<System>::TestValue(int type, const BranchPoint& p) const
{
    if (type == crossing_fold) return p.tangent(p.tangent.l - 1);
    return p.tests[type == crossing_neutral_saddle ? crossing_torus : type];
}

template <class System>
double Branch<System>::TestOf(int type, const dgematrix& J, const BranchPoint& p, const dcovector& reference) const
{
    switch (type) {
    case crossing_fold: {
        BranchPoint q(p);
        q.J = J;
        const dcovector t = Tangent(q, reference);
        return t.l ? t(t.l - 1) : std::numeric_limits<double>::quiet_NaN();
    }
    case crossing_branch_point: return fold_test(J);
    case crossing_flip: return flip_test(J);
    default: return torus_test(J);
    }
}

template <class System>
void Branch<System>::Crossings(const BranchPoint& a, const BranchPoint& b, double s, double lo, double hi,
                               BranchResult& result, const EventSink& on_event)
{
    const bool arclength = s > 0.0;
    std::vector<BranchEvent> found;
    const auto changes = [&](int type) { return (TestValue(type, a) < 0.0) != (TestValue(type, b) < 0.0); };
    const bool fold = arclength && changes(crossing_fold);
    std::vector<int> types;
    if (fold) types.push_back(crossing_fold);
    if (!fold && changes(crossing_branch_point)) types.push_back(crossing_branch_point);
    if (changes(crossing_flip)) types.push_back(crossing_flip);
    if (changes(crossing_torus)) types.push_back(crossing_torus);
    for (int type : types) {
        std::function<BranchPoint(double)> at;
        double u_hi = s;
        if (arclength) {
            at = [this, &a](double u) { return ArclengthStep(a, u); };
        } else {
            u_hi = b.value - a.value;
            at = [this, &a, &b](double u) {
                // the bracket's ends are fixed points: interpolating theirs predicts
                const double f = u / (b.value - a.value);
                dcovector guess(a.x);
                for (long i = 0; i < guess.l; ++i) guess(i) += f * (b.x(i) - a.x(i));
                return Correct(a.value + u, guess, a, {&a.x, &b.x});
            };
        }
        BranchEvent e = Locate(type, a, b, u_hi, at, a.tangent);
        FollowMultipliers(e.at, a);
        if (e.at.value < lo || e.at.value > hi) continue;
        found.push_back(e);
    }
    // along the branch
    const auto along = [&](const BranchEvent& e) {
        if (!arclength) return std::fabs(e.at.value - a.value);
        double d = 0.0;
        for (long i = 0; i < a.x.l; ++i) d += a.tangent(i) * (e.at.x(i) - a.x(i));
        return d + a.tangent(a.x.l) * (e.at.value - a.value);
    };
    std::sort(found.begin(), found.end(),
              [&](const BranchEvent& e, const BranchEvent& f) { return along(e) < along(f); });
    for (const BranchEvent& e : found) {
        result.events.push_back(e);
        if (on_event) on_event(e);
    }
}

template <class System>
BranchEvent Branch<System>::Locate(int type, BranchPoint lo, BranchPoint hi, double u_hi,
                                   const std::function<BranchPoint(double)>& at, const dcovector& reference)
{
    BranchEvent e;
    e.type = type;
    double u_lo = 0.0;
    double f_lo = TestValue(type, lo), f_hi = TestValue(type, hi);
    // the test's slope over the whole step, where the Jacobian's noise matters least
    const double slope = std::fabs(f_hi - f_lo) /
                         (type == crossing_fold ? std::fabs(u_hi) : std::fabs(hi.value - lo.value));
    // Illinois: the weights of the ends, halved when the same end stays twice
    double w_lo = f_lo, w_hi = f_hi;
    int side = 0;
    const auto width = [&] {
        if (type != crossing_fold) return std::fabs(hi.value - lo.value);
        return std::max(std::fabs(f_lo), std::fabs(f_hi)) * std::fabs(u_hi - u_lo);
    };
    for (int n = 0; n < Settings.max_bisections; ++n) {
        if (!(width() > Settings.tolerance)) break;
        double u = (u_lo * w_hi - u_hi * w_lo) / (w_hi - w_lo);
        const double a = std::min(u_lo, u_hi), b = std::max(u_lo, u_hi);
        if (!(u > a && u < b)) u = 0.5 * (u_lo + u_hi);
        if (u == u_lo || u == u_hi) break; // no double between them
        const BranchPoint m = at(u);
        if (!m.converged) {
            e.located = false;
            break;
        }
        const double f = TestValue(type, m);
        if ((f < 0.0) == (f_hi < 0.0)) {
            hi = m;
            u_hi = u;
            f_hi = w_hi = f;
            if (side == -1) w_lo /= 2.0;
            side = -1;
        } else {
            lo = m;
            u_lo = u;
            f_lo = w_lo = f;
            if (side == 1) w_hi /= 2.0;
            side = 1;
        }
    }
    e.width = width();
    // the zero interpolated from the test's values at the final bracket's ends
    const double u = (u_lo * f_hi - u_hi * f_lo) / (f_hi - f_lo);
    BranchPoint m;
    if (e.located && std::isfinite(u) && u > std::min(u_lo, u_hi) && u < std::max(u_lo, u_hi)) m = at(u);
    if (m.converged)
        e.at = m;
    else
        e.at = std::fabs(f_lo) <= std::fabs(f_hi) ? lo : hi;
    if (type == crossing_torus) {
        // the pair whose product is nearest 1 must be a complex pair
        const zcovector& l = e.at.multipliers;
        double best = std::numeric_limits<double>::infinity();
        bool complex_pair = false;
        for (long i = 0; i < l.l; ++i)
            for (long j = i + 1; j < l.l; ++j) {
                const double d = std::abs(l(i) * l(j) - 1.0);
                if (d < best) {
                    best = d;
                    complex_pair = l(i).imag() != 0.0 && l(j) == std::conj(l(i));
                }
            }
        if (!complex_pair) e.type = crossing_neutral_saddle;
    }
    if (Settings.estimate_accuracy && e.type != crossing_neutral_saddle) Accuracy(e, slope, reference);
    return e;
}

// The test at the crossing from a Jacobian with a larger perturbation; the
// difference of the two values over the test's slope is the error in the
// parameter that the Jacobian leaves (a fold: the slope is that of the
// tangent's parameter component along the branch, whose zero shifts by
// dt / slope; the parameter there moves by half of dt^2 / slope).
template <class System>
void Branch<System>::Accuracy(BranchEvent& e, double slope, const dcovector& reference)
{
    const BranchPoint& p = e.at;
    if (!p.converged || !(slope > 0.0)) return;
    SetValue(p.value);
    dcovector value;
    bool ok = true;
    const dgematrix J = MapJacobian(p.x, Settings.perturbation * Settings.accuracy_factor, value, nullptr, ok);
    if (!ok) return;
    const double dt = std::fabs(TestOf(e.type, J, p, reference) - TestValue(e.type, p));
    e.accuracy = e.type == crossing_fold ? 0.5 * dt * dt / slope : dt / slope;
    // never finer than the rounding of the parameter itself
    e.accuracy = std::max(e.accuracy, std::numeric_limits<double>::epsilon() * std::fabs(p.value));
    Log << "Branch: " << crossing_name(e.type) << " at " << p.value << " supported to about " << e.accuracy
        << std::endl;
}

template <class System>
BranchPoint Branch<System>::SwitchAtFlip(const BranchPoint& flip)
{
    using namespace branch_detail;
    BranchPoint failed;
    failed.value = flip.value;
    failed.period = Settings.period;
    failed.x = flip.x;
    long c = -1;
    for (long i = 0; i < flip.multipliers.l; ++i)
        if (c < 0 || std::abs(flip.multipliers(i) + 1.0) < std::abs(flip.multipliers(c) + 1.0)) c = i;
    if (c < 0 || std::fabs(flip.multipliers(c).imag()) > 1e-9 || std::abs(flip.multipliers(c) + 1.0) > 0.1) {
        Log << "Branch: no real multiplier near -1 to switch at" << std::endl;
        return failed;
    }
    const long n = flip.x.l;
    dcovector v(n);
    for (long i = 0; i < n; ++i) v(i) = flip.vectors(i, c).real();
    v = unit(v);
    const double eps = Settings.switch_size;
    for (double sign : {1.0, -1.0}) {
        Log << "Branch: switching at " << flip.value << " on the " << (sign > 0 ? "plus" : "minus") << " side"
            << std::endl;
        dcovector y = joined(flip.x, flip.value);
        for (long i = 0; i < n; ++i) y(i) += sign * eps * v(i);
        const dcovector border = joined(v, 0.0);
        bool converged = false;
        for (int it = 0; it < 2 * Settings.max_chord_steps && !converged; ++it) {
            const dcovector x = head(y, n);
            SetValue(y(n));
            dcovector px;
            bool ok = true;
            const dgematrix J = MapJacobian(x, Settings.perturbation, px, nullptr, ok);
            bool ok_p = true;
            const dcovector dp = ParameterDerivative(Index, x, ok_p);
            if (!ok || !ok_p) break;
            dcovector g(n + 1);
            for (long i = 0; i < n; ++i) g(i) = px(i) - x(i);
            g(n) = dot(v, x - flip.x) - sign * eps;
            dcovector d;
            if (!solve(with_row(with_columns(plus_identity(J, -1.0), {&dp}), border), g, d)) break;
            for (long i = 0; i <= n; ++i) y(i) -= d(i);
            converged = nrm2(d) <= Settings.chord_stop;
        }
        if (!converged) continue;
        BranchPoint p = Analyse(y(n), head(y, n), true);
        if (!p.converged) continue;
        // a period-doubled orbit, not the fixed point of P^(period/2) again
        double apart = 0.0;
        for (long i = 0; i < n; ++i) apart = std::max(apart, std::fabs(p.orbit[Settings.period / 2](i) - p.x(i)));
        if (!(apart > 0.5 * eps)) {
            Log << "Branch: the switch found the orbit of half the period again" << std::endl;
            continue;
        }
        const dcovector t = null_vector(with_columns(plus_identity(p.J, -1.0), {&p.dp}));
        p.tangent = dot(t, border) * sign < 0.0 ? -t : t;
        // the multipliers of P^(2k) near the flip are the squares of those of P^k
        BranchPoint squares(flip);
        for (long i = 0; i < squares.multipliers.l; ++i) squares.multipliers(i) *= flip.multipliers(i);
        FollowMultipliers(p, squares);
        return p;
    }
    Log << "Branch: no period-doubled orbit found at the flip" << std::endl;
    return failed;
}
