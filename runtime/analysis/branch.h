// Natural-parameter continuation of a fixed point of the Poincare map: the
// fixed point is followed while one parameter steps from one value to
// another, its multipliers are reported at every point, and the crossings of
// the unit circle between neighbouring points are located by bisection.
//
// A template over the simulated system, like PSMonitor; the system needs what
// Newton and FDJacobian need (IterateMap_ThenRestore), GetMapState,
// SetMapState and a member dcovector Parameters (and ParametersInit, set
// alike, where the system has one).
//
// The first point is the monitor's Newton search from the system's current
// section state. Every later one is predicted by the secant through the two
// previous fixed points (the previous fixed point at the second) and
// corrected by a chord iteration with the previous point's Jacobian: one map
// iteration per step instead of Newton's 2n + 2. When the chord iteration
// fails, the monitor's Newton from the previous fixed point takes over. The
// Jacobian is the central difference of the map at the fixed point. Test
// functions on it:
//   fold   det(J - I)          = prod (l_i - 1)
//   flip   det(J + I)          = prod (l_i + 1)
//   torus  det(J (.) J - I)    = prod_{i<j} (l_i l_j - 1)
// where J (.) J is the bialternate product of J with itself (its second
// compound matrix). A sign change of the torus function also comes from two
// real multipliers whose product passes 1 (a neutral saddle); such a crossing
// is kept apart, since no multiplier is on the unit circle there.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <vector>

#include "Monitor.h"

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

} // namespace branch_detail

// Chord iteration on F(x) = P(x) - x from x with the fixed derivative J - I,
// J the map's Jacobian at a nearby fixed point: x <- x - (J - I)^-1 F(x), one
// map iteration per step. Converged (status 0) once a step is at most
// stop_tol in the 2-norm, which bounds Newton's change measure |‖x‖ - ‖xnew‖|
// as well; the point after that step is returned. Status 1, with the last
// iterate, when J - I is near singular (Newton's condition limit), a map
// iteration does not end at the section, a value is not a number, a step
// does not shrink, or the steps shrink too slowly to reach stop_tol within
// max_steps. steps counts the map iterations.
template <class System>
dcovector ChordNewton(dcovector x, System& sys, const dgematrix& J, int max_steps, double stop_tol,
                      int& status, int& steps, std::ostream& log)
{
    const double max_cond = 1e6;
    status = 1;
    steps = 0;
    const dgematrix A = branch_detail::plus_identity(J, -1.0);
    const double cond = monitor_detail::condition_number(A);
    if (!(cond < max_cond)) {
        log << "Chord: J - I is near singular, condition number " << cond << std::endl;
        return x;
    }
    double prev = std::numeric_limits<double>::infinity();
    while (steps < max_steps) {
        dcovector dx = sys.IterateMap_ThenRestore(x);
        ++steps;
        if (!branch_detail::map_ok(sys)) {
            log << "Chord: the map iteration did not end at the section" << std::endl;
            return x;
        }
        for (long i = 0; i < dx.l; ++i) dx(i) -= x(i);
        dgematrix work(A);
        work.dgesv(dx);
        const double s = nrm2(dx);
        if (!std::isfinite(s)) {
            log << "Chord: step " << steps << " is not a number" << std::endl;
            return x;
        }
        if (!(s < prev)) {
            log << "Chord: step " << steps << " grew to " << s << std::endl;
            return x;
        }
        for (long i = 0; i < x.l; ++i) x(i) -= dx(i);
        if (s <= stop_tol) {
            status = 0;
            return x;
        }
        // the steps shrink about geometrically
        if (std::isfinite(prev) && s * std::pow(s / prev, max_steps - steps) > stop_tol) {
            log << "Chord: steps shrink too slowly (" << prev << ", " << s << ")" << std::endl;
            return x;
        }
        prev = s;
    }
    log << "Chord: no convergence in " << steps << " steps" << std::endl;
    return x;
}

// The kinds of crossing; neutral_saddle is a sign change of the torus test
// without a multiplier on the unit circle.
enum BranchCrossing { crossing_fold = 0, crossing_flip = 1, crossing_torus = 2, crossing_neutral_saddle = 3 };

inline const char* crossing_name(int type)
{
    static const char* const names[] = {"fold", "flip", "torus", "neutral saddle"};
    return names[type];
}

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
    dgematrix work(J);
    zcovector w;
    zgematrix vectors;
    work.dgeev(w, vectors);
    std::vector<std::complex<double>> v;
    for (long i = 0; i < w.l; ++i) v.push_back(w(i));
    std::sort(v.begin(), v.end(), [](const std::complex<double>& a, const std::complex<double>& b) {
        const double ma = std::abs(a), mb = std::abs(b);
        if (ma != mb) return ma > mb;
        if (a.real() != b.real()) return a.real() > b.real();
        return a.imag() > b.imag();
    });
    zcovector out(w.l);
    for (long i = 0; i < w.l; ++i) out(i) = v[i];
    return out;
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
    bool converged = false; // the search succeeded and x is a fixed point
    int status = search_failed; // BranchStatus
    double residual = std::numeric_limits<double>::quiet_NaN(); // largest entry of P(x) - x
    dcovector x;            // fixed point (else the search's last iterate), MapDim
    dgematrix J;            // Jacobian of the map at x (converged points only)
    zcovector multipliers;  // eigenvalues of J, sorted_multipliers order
    double max_modulus = std::numeric_limits<double>::quiet_NaN();
    double tests[3] = {0.0, 0.0, 0.0}; // fold, flip, torus test functions
    int chord_steps = 0;    // map iterations of the chord iteration that found x (0: Newton did)
    bool stable() const { return converged && max_modulus < 1.0; }
};

// A crossing located between two converged points.
struct BranchEvent {
    int type = crossing_fold; // BranchCrossing
    BranchPoint at;           // the end of the final bracket nearer the zero of the test
    double width = 0.0;       // width of the final bracket
    bool located = true;      // false: a search in the bracket failed, width is what was reached
};

struct BranchSettings {
    double perturbation = 1e-6; // finite-difference step (velkor's default)
    double tolerance = 1e-6;    // bracket width at which a crossing counts as located
    double residual = 1e-5;     // largest entry of P(x) - x at an accepted fixed point
    int max_halvings = 4;       // step halvings after a failed search before the branch ends
    int max_bisections = 100;   // bound of a bisection (the tolerance ends it first)
    int max_chord_steps = 8;    // chord iterations before Newton takes over
    double chord_stop = 1e-8;   // chord step (2-norm) at which it has converged
};

struct BranchResult {
    std::vector<BranchPoint> points; // every search, in the order made (failed ones too)
    std::vector<BranchEvent> events; // in the order along the branch
    bool completed = false;          // the last point is the final value
    double last_value = 0.0;         // the last converged value (completed or not)
    double failed_value = 0.0;       // the value whose search ended the branch (not completed)
    bool any_converged = false;
};

template <class System>
class Branch {
public:
    // index: the parameter's entry of sys.Parameters; Newton's lines go to log.
    Branch(System& sys, long index, const BranchSettings& settings, std::ostream& log)
        : Sys(sys), Index(index), Settings(settings), Log(log)
    {
    }

    // Fixed point, Jacobian and multipliers at value, by Newton from start.
    BranchPoint Solve(double value, const dcovector& start);

    // The same by the chord iteration from guess with near's Jacobian; when
    // that fails, by Newton from each of fallbacks in turn.
    BranchPoint Correct(double value, const dcovector& guess, const BranchPoint& near,
                        std::initializer_list<const dcovector*> fallbacks);

    // Follows the branch from `from` to `to` in `steps` equal steps; on_point
    // sees every search as it ends, on_event every crossing once located.
    BranchResult Run(double from, double to, int steps,
                     const std::function<void(const BranchPoint&)>& on_point = {},
                     const std::function<void(const BranchEvent&)>& on_event = {});

    System& Sys;
    long Index;
    BranchSettings Settings;
    std::ostream& Log;

private:
    // The map, keeping the value of its first evaluation (FDJacobian's at x)
    // and noting the first evaluation that did not end at the section.
    struct FirstValue {
        System& sys;
        dcovector* first;
        monitor_detail::MapMiss* miss;
        dcovector operator()(dcovector& x) const
        {
            dcovector px = CheckedMap<System>{sys, miss, false}(x);
            if (first->l == 0) *first = px;
            return px;
        }
    };

    void SetValue(double value);
    // The point at value from a search's result x: the Jacobian there, the
    // checks of a fixed point, the multipliers.
    BranchPoint Analyse(double value, const dcovector& x);
    void Crossings(const BranchPoint& a, const BranchPoint& b, BranchResult& result,
                   const std::function<void(const BranchEvent&)>& on_event);
    BranchEvent Locate(int type, BranchPoint lo, BranchPoint hi);
};

template <class System>
void Branch<System>::SetValue(double value)
{
    Sys.Parameters(Index) = value;
    branch_detail::set_initial_parameter(Sys, Index, value, 0);
}

template <class System>
BranchPoint Branch<System>::Solve(double value, const dcovector& start)
{
    SetValue(value);
    int status = 0;
    Log << "Branch: search at " << value << std::endl;
    monitor_detail::MapMiss miss;
    dcovector x = Newton(start, Sys, Settings.perturbation, status, Log, &miss);
    SearchOutcome outcome;
    if (status != 0) { // the monitor's fallback
        x = GlobalNewton(start, Sys, Settings.perturbation, outcome, Log);
        if (outcome.found) status = 0;
    }
    Log << "Branch: status " << status << std::endl;
    if (status != 0) {
        BranchPoint p;
        p.value = value;
        p.x = x;
        // a map iteration that missed its section ended both searches
        if (miss.why && outcome.miss && !outcome.moved) p.status = search_map_failed;
        return p;
    }
    return Analyse(value, x);
}

template <class System>
BranchPoint Branch<System>::Correct(double value, const dcovector& guess, const BranchPoint& near,
                                    std::initializer_list<const dcovector*> fallbacks)
{
    SetValue(value);
    int status = 1, steps = 0;
    Log << "Branch: chord search at " << value << std::endl;
    const dcovector x = ChordNewton(guess, Sys, near.J, Settings.max_chord_steps, Settings.chord_stop,
                                    status, steps, Log);
    BranchPoint p;
    p.value = value;
    p.x = x;
    if (status == 0) {
        Log << "Branch: chord converged in " << steps << " steps" << std::endl;
        p = Analyse(value, x);
        if (p.converged) {
            p.chord_steps = steps;
            return p;
        }
    }
    for (const dcovector* start : fallbacks) {
        p = Solve(value, *start);
        if (p.converged) break;
    }
    return p;
}

template <class System>
BranchPoint Branch<System>::Analyse(double value, const dcovector& x)
{
    BranchPoint p;
    p.value = value;
    // the fixed point as the system holds it (projected onto its constraints)
    dcovector held(x);
    Sys.SetMapState(held);
    p.x = Sys.GetMapState();
    dcovector px;
    monitor_detail::MapMiss miss;
    p.J = FDJacobian(FirstValue{Sys, &px, &miss}, p.x, Settings.perturbation);
    // a Jacobian from an iteration that stopped short of the section (a time
    // limit, a fall, a chattering orbit) is not the map's, and P(x) can equal
    // x there as well
    if (miss.why) {
        p.status = search_map_failed;
        Log << "Branch: a map iteration of the Jacobian at the fixed point did not end at the "
               "section: "
            << miss.why << std::endl;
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
    p.status = search_converged;
    p.converged = true;
    p.multipliers = sorted_multipliers(p.J);
    p.max_modulus = p.multipliers.l ? std::abs(p.multipliers(0)) : 0.0;
    p.tests[crossing_fold] = fold_test(p.J);
    p.tests[crossing_flip] = flip_test(p.J);
    p.tests[crossing_torus] = torus_test(p.J);
    return p;
}

template <class System>
BranchResult Branch<System>::Run(double from, double to, int steps,
                                 const std::function<void(const BranchPoint&)>& on_point,
                                 const std::function<void(const BranchEvent&)>& on_event)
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
            record(p);
            if (!p.converged) {
                if (++halvings > Settings.max_halvings) {
                    result.failed_value = v;
                    return result;
                }
                h /= 2.0;
                continue;
            }
            Crossings(prev, p, result, on_event);
            before = prev;
            secant = true;
            prev = p;
            result.last_value = v;
        }
    }
    result.completed = true;
    return result;
}

template <class System>
void Branch<System>::Crossings(const BranchPoint& a, const BranchPoint& b, BranchResult& result,
                               const std::function<void(const BranchEvent&)>& on_event)
{
    std::vector<BranchEvent> found;
    for (int type = crossing_fold; type <= crossing_torus; ++type) {
        if ((a.tests[type] < 0.0) == (b.tests[type] < 0.0)) continue;
        found.push_back(Locate(type, a, b));
    }
    // along the branch
    std::sort(found.begin(), found.end(), [&](const BranchEvent& e, const BranchEvent& f) {
        return std::fabs(e.at.value - a.value) < std::fabs(f.at.value - a.value);
    });
    for (const BranchEvent& e : found) {
        result.events.push_back(e);
        if (on_event) on_event(e);
    }
}

template <class System>
BranchEvent Branch<System>::Locate(int type, BranchPoint lo, BranchPoint hi)
{
    BranchEvent e;
    e.type = type;
    const bool lo_negative = lo.tests[type] < 0.0;
    for (int n = 0; n < Settings.max_bisections; ++n) {
        if (!(std::fabs(hi.value - lo.value) > Settings.tolerance)) break;
        const double mid = 0.5 * (lo.value + hi.value);
        if (mid == lo.value || mid == hi.value) break; // no double between them
        // the bracket's ends are fixed points: the midpoint of theirs predicts
        dcovector guess(lo.x);
        for (long i = 0; i < guess.l; ++i) guess(i) = 0.5 * (lo.x(i) + hi.x(i));
        const BranchPoint m = Correct(mid, guess, lo, {&lo.x, &hi.x});
        if (!m.converged) {
            e.located = false;
            break;
        }
        if ((m.tests[type] < 0.0) == lo_negative)
            lo = m;
        else
            hi = m;
    }
    e.width = std::fabs(hi.value - lo.value);
    e.at = std::fabs(lo.tests[type]) <= std::fabs(hi.tests[type]) ? lo : hi;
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
    return e;
}
