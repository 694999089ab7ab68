// Poincare-section monitor: fixed point of the return map by Newton's method,
// finite-difference Jacobians of the map, eigen- and singular-value reports,
// and the map walk towards a fixed point.
//
// Everything here is a template over the simulated system. What a system must
// offer (Hybrid does; the monitor tests use a small affine stand-in):
//   dcovector IterateMap_ThenRestore(dcovector& x)   P(x), simulator restored
//   dcovector IterateMap()                           one map step on its own state
//   dcovector GetMapState()                          current section state
//   dcovector SetMapState(dcovector& x)              place the system on x
//   void PrintState(std::ostream&, std::string sep)  one state record
//   bool WriteData(dcovector&, const std::string& out, const std::string& keys)
//   members Variables, Parameters, Error, VariablesInitFile, ParametersInitFile,
//   VariablesKeyFile, ParametersKeyFile.
// Optionally (both Hybrid builds):
//   const char* MapFailure() const   null when the last IterateMap counts as a
//                                    map step, else why not; the walk then
//                                    fails and its failure line gives the reason
//   bool MapReachedSection() const   whether the last map iteration ended at
//                                    its section (MapFailure may leave out the
//                                    time limit, which the walk accepts)
//   bool SaveState(const std::string& vars, const std::string& pars)
//                                    saves Variables and Parameters as a pair;
//                                    else two WriteData calls save them
//
// Newton, the globalised search and the Jacobians check every map iteration
// they make: one that did not end at its section makes them fail, with its
// reason, since P(x) is then not the map.
//
// A failed walk is recorded for the run's exit status (run_status.h), and so
// is a monitor file that could not be opened or fully written.
#pragma once

#include <cmath>
#include <complex>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"
#include "map_jacobian.h"
#include "progress.h"
#include "core/run_status.h"

namespace monitor_detail {

// Largest over smallest singular value (dgesvd, job 'A', on a copy).
inline double condition_number(const dgematrix& A)
{
    dgematrix work(A);
    dcovector s;
    dgematrix U, VT;
    work.dgesvd(s, U, VT);
    return s(0) / s(s.l - 1);
}

// Largest absolute entry; not a number when any entry is, so that a state
// gone bad is never judged converged.
inline double max_abs(const dcovector& v)
{
    double m = 0.0;
    for (long i = 0; i < v.l; ++i) {
        const double a = std::fabs(v(i));
        if (std::isnan(a)) return a;
        if (a > m) m = a;
    }
    return m;
}

// Why the system's last map iteration did not end at its section event, for
// a system that tells (a member const char* MapFailure(), null when it did);
// null for any other system, whose failures show in Error alone.
template <class System>
auto map_failure(const System& sys, int) -> decltype(sys.MapFailure())
{
    return sys.MapFailure();
}
template <class System>
const char* map_failure(const System&, long)
{
    return nullptr;
}

// Saves the system's Variables and Parameters as its next initial state.
template <class System>
auto save_state(System& sys, int) -> decltype(sys.SaveState(sys.VariablesInitFile, sys.ParametersInitFile))
{
    return sys.SaveState(sys.VariablesInitFile, sys.ParametersInitFile);
}
template <class System>
bool save_state(System& sys, long)
{
    const bool vars = sys.WriteData(sys.Variables, sys.VariablesInitFile, sys.VariablesKeyFile);
    const bool pars = sys.WriteData(sys.Parameters, sys.ParametersInitFile, sys.ParametersKeyFile);
    return vars && pars;
}

} // namespace monitor_detail

// x -> P(x): the map iteration with restore.
template <class System>
struct MapFunction {
    System& sys;
    explicit MapFunction(System& s) : sys(s) {}
    dcovector operator()(dcovector& x) const { return sys.IterateMap_ThenRestore(x); }
};

// x -> P(x) - x: the stride of the map, whose zero is a fixed point.
template <class System>
struct StrideFunction {
    System& sys;
    explicit StrideFunction(System& s) : sys(s) {}
    dcovector operator()(dcovector& x) const
    {
        dcovector px = sys.IterateMap_ThenRestore(x);
        for (long i = 0; i < px.l; ++i) px(i) -= x(i);
        return px;
    }
};

namespace monitor_detail {

// Why the system's last map iteration is not P(x): null when it ended at its
// section (map_jacobian::map_miss).
template <class System>
const char* map_miss(const System& sys)
{
    return map_jacobian::map_miss(sys);
}

// The first map iteration of a computation that did not end at its section.
struct MapMiss {
    const char* why = nullptr; // null: every iteration so far did
    dcovector at;              // the map state it started from
    void note(const char* reason, const dcovector& x)
    {
        if (why || !reason) return;
        why = reason;
        at = x;
    }
};

} // namespace monitor_detail

// The map (stride false: P(x)) or its stride (stride true: P(x) - x), noting
// in miss the first iteration that did not end at the section.
template <class System>
struct CheckedMap {
    System& sys;
    monitor_detail::MapMiss* miss;
    bool stride;
    dcovector operator()(dcovector& x) const
    {
        dcovector px = sys.IterateMap_ThenRestore(x);
        miss->note(monitor_detail::map_miss(sys), x);
        if (stride)
            for (long i = 0; i < px.l; ++i) px(i) -= x(i);
        return px;
    }
};

namespace monitor_detail {

// f at every point, in order: the map iterations of MapFunction,
// StrideFunction and CheckedMap on copies of the system in threads where the
// system makes them (map_jacobian.h), anything else in turn.
template <class F>
std::vector<dcovector> evaluate_all(F& f, std::vector<dcovector>& points)
{
    std::vector<dcovector> images;
    for (dcovector& p : points) images.push_back(f(p));
    return images;
}
template <class System>
std::vector<dcovector> evaluate_all(MapFunction<System>& f, std::vector<dcovector>& points)
{
    std::vector<const char*> failed;
    return map_jacobian::iterate_points(f.sys, points, failed);
}
template <class System>
std::vector<dcovector> evaluate_all(StrideFunction<System>& f, std::vector<dcovector>& points)
{
    std::vector<const char*> failed;
    std::vector<dcovector> images = map_jacobian::iterate_points(f.sys, points, failed);
    for (std::size_t k = 0; k < points.size(); ++k)
        for (long i = 0; i < images[k].l; ++i) images[k](i) -= points[k](i);
    return images;
}
// the first iteration that did not end at its section, in the serial order, noted
template <class System>
std::vector<dcovector> evaluate_all(CheckedMap<System>& f, std::vector<dcovector>& points)
{
    std::vector<const char*> failed;
    std::vector<dcovector> images = map_jacobian::iterate_points(f.sys, points, failed);
    for (std::size_t k = 0; k < points.size(); ++k) {
        f.miss->note(failed[k], points[k]);
        if (f.stride)
            for (long i = 0; i < images[k].l; ++i) images[k](i) -= points[k](i);
    }
    return images;
}

} // namespace monitor_detail

// Central-difference Jacobian of f at x with step h: 2n + 1 evaluations of f,
// or 2n when the caller has just evaluated f at x (base_known). The divisor
// is the perturbation actually stored, (x_j + h) - x_j plus x_j - (x_j - h),
// so that rounding of x_j +- h does not bias the column.
template <class F>
dgematrix FDJacobian(F f, dcovector x, double h, bool base_known = false)
{
    const long n = x.l;
    dgematrix J(n, n);
    // The value is not needed, but the evaluation is part of the sequence of
    // map iterations (counters, records) that the system sees.
    if (!base_known) f(x);
    std::vector<dcovector> points;
    std::vector<double> shift;
    for (long j = 0; j < n; ++j) {
        for (const double s : {h, -h}) {
            dcovector p(x);
            p(j) = x(j) + s;
            shift.push_back(p(j) - x(j));
            points.push_back(p);
        }
    }
    const std::vector<dcovector> images = monitor_detail::evaluate_all(f, points);
    for (long j = 0; j < n; ++j) {
        const dcovector& fp = images[2 * j];
        const dcovector& fm = images[2 * j + 1];
        const double d = shift[2 * j] - shift[2 * j + 1];
        for (long k = 0; k < n; ++k) J(k, j) = (fp(k) - fm(k)) / d;
    }
    return J;
}

// Newton's method on F(x) = P(x) - x from x0. Returns the last iterate at
// which the map and its Jacobian were evaluated; status 0 on success, 1 on
// failure. The change measure is the difference of the norms of successive
// iterates, |‖x‖ - ‖xnew‖|. A map iteration that does not end at its section
// ends the search with status 1 and a line saying why; miss, when given,
// receives it.
template <class System>
dcovector Newton(dcovector x0, System& sys, double h, int& status, std::ostream& log,
                 monitor_detail::MapMiss* miss = nullptr)
{
    const int max_steps = 20;
    const int max_increases = 3;
    const double stop_tol = 1e-8;
    const double success_tol = 1e-5;
    const double max_cond = 1e6;

    monitor_detail::MapMiss own;
    monitor_detail::MapMiss& m = miss ? *miss : own;
    const CheckedMap<System> stride{sys, &m, true};
    const auto missed = [&](const dcovector& at) {
        log << "Newton: " << m.why << " (a map iteration of the search)" << std::endl;
        status = 1;
        return at;
    };

    dcovector x(x0);
    dcovector result(x0);
    double prev = 1.0;
    double r = 0.0;
    int increases = 0;
    int steps = 0;
    for (;;) {
        dcovector dx = stride(x);
        if (m.why) return missed(x);
        // the map at x is dx + x: the Jacobian reuses it
        dgematrix J = FDJacobian(stride, x, h, true);
        if (m.why) return missed(x);

        const double cond = monitor_detail::condition_number(J);
        if (cond < max_cond) {
            J.dgesv(dx);
        } else { // also when cond is not a number
            log << "Newton: Condition number high, attempting least squares solution instead"
                << std::endl;
            J.dgels(dx);
        }

        dcovector xnew(x);
        for (long i = 0; i < x.l; ++i) xnew(i) = x(i) - dx(i);
        r = std::fabs(nrm2(x) - nrm2(xnew));
        result = x;
        x = xnew;

        if (r > prev) {
            ++increases;
            log << increases << " Newton: magnitude of state difference increased" << std::endl;
        }
        if (r <= stop_tol || std::isnan(r)) break;
        if (++steps == max_steps) break;
        if (increases > max_increases) break;
        prev = r;
    }
    status = (r > success_tol || std::isnan(r) || increases > max_increases) ? 1 : 0;
    return result;
}

// How a fixed-point search ended.
struct SearchOutcome {
    bool found = false;      // a fixed point was found
    bool globalised = false; // by the globalised search, after Newton failed
    bool moved = false;      // not found: the search met no point that P keeps in place
    double stride = std::numeric_limits<double>::quiet_NaN(); // smallest max|P(x) - x| met
    long entry = -1;         // the entry of the map state where that stride is largest
    const char* miss = nullptr; // a map iteration that ended the search: why it failed

    // Why no fixed point was found (empty when one was), naming the entry by
    // names[entry] where names are given.
    std::string why(const std::vector<std::string>* names = nullptr) const
    {
        if (found) return "";
        std::ostringstream out;
        out.precision(6);
        if (moved) {
            out << "the map moves the state at every iteration: the smallest max|P(x) - x| "
                   "reached is "
                << stride;
            if (names && entry >= 0 && entry < static_cast<long>(names->size()))
                out << " (in " << (*names)[entry] << ")";
            if (miss) out << "; the search ended at a map iteration that failed (" << miss << ")";
        } else if (miss) {
            out << miss;
        }
        return out.str();
    }
};

// The globalised search after a failed Newton: Gauss-Newton steps on
// F(x) = P(x) - x, each the minimum-norm solution of J dx = F with the
// singular values of J below 1e-8 of the largest dropped (so that a family of
// fixed points, where J is singular, is approached along its normal), halved
// until the largest entry of F decreases; when no halving does, a walk of
// three map iterations from the best point gives a new start (twice at most).
// Found when the largest entry of F is at most 1e-10 at a point whose map
// iteration ends at its section. Returns the best point met.
template <class System>
dcovector GlobalNewton(dcovector x0, System& sys, double h, SearchOutcome& out, std::ostream& log)
{
    const int max_steps = 30;
    const int max_halvings = 10;
    const int max_restarts = 2;
    const int walk_length = 3;
    const double tol = 1e-10;
    const double rcond = 1e-8;

    out = SearchOutcome();
    monitor_detail::MapMiss m;
    const CheckedMap<System> stride{sys, &m, true};
    const CheckedMap<System> map{sys, &m, false};
    dcovector x(x0), best(x0);
    dcovector F = stride(x);
    if (m.why) {
        out.miss = m.why;
        log << "GlobalNewton: " << m.why << " (at the start)" << std::endl;
        return x0;
    }
    double f = monitor_detail::max_abs(F);
    const auto note_best = [&] {
        if (!(f >= out.stride)) { // also the first time, while out.stride is not a number
            out.stride = f;
            best = x;
            double a = -1.0;
            for (long i = 0; i < F.l; ++i)
                if (std::fabs(F(i)) > a) {
                    a = std::fabs(F(i));
                    out.entry = i;
                }
        }
    };
    note_best();
    log << "GlobalNewton: start, max|P(x) - x| = " << f << std::endl;
    int restarts = 0;
    for (int step = 1; step <= max_steps && !(f <= tol); ++step) {
        dgematrix J = FDJacobian(stride, x, h);
        if (m.why) break;
        dcovector s;
        dgematrix U, VT;
        dgematrix work(J);
        work.dgesvd(s, U, VT);
        // dx = V diag(1/s) U^T F over the kept singular values
        dcovector dx(x.l);
        dx.zero();
        for (long k = 0; k < s.l; ++k) {
            if (!(s(k) > rcond * s(0))) break;
            double c = 0.0;
            for (long i = 0; i < F.l; ++i) c += U(i, k) * F(i);
            c /= s(k);
            for (long j = 0; j < x.l; ++j) dx(j) += c * VT(k, j);
        }
        bool accepted = false;
        double lambda = 1.0;
        for (int k = 0; k <= max_halvings && !accepted; ++k, lambda /= 2.0) {
            dcovector xt(x);
            for (long j = 0; j < x.l; ++j) xt(j) -= lambda * dx(j);
            monitor_detail::MapMiss trial;
            const dcovector Ft = CheckedMap<System>{sys, &trial, true}(xt);
            const double ft = trial.why ? std::numeric_limits<double>::quiet_NaN()
                                        : monitor_detail::max_abs(Ft);
            if (ft < f) {
                x = xt;
                F = Ft;
                f = ft;
                accepted = true;
            }
        }
        if (accepted) {
            log << "GlobalNewton: step " << step << ", max|P(x) - x| = " << f << std::endl;
            note_best();
            continue;
        }
        if (restarts == max_restarts) {
            log << "GlobalNewton: no step decreases max|P(x) - x|" << std::endl;
            break;
        }
        ++restarts;
        x = best;
        for (int k = 0; k < walk_length && !m.why; ++k) x = map(x);
        if (m.why) break;
        F = stride(x);
        if (m.why) break;
        f = monitor_detail::max_abs(F);
        log << "GlobalNewton: new start after a walk of " << walk_length
            << " iterations, max|P(x) - x| = " << f << std::endl;
        note_best();
    }
    if (!m.why && f <= tol) {
        out.found = true;
        out.globalised = true;
        log << "GlobalNewton: converged, max|P(x) - x| = " << f << std::endl;
        return x;
    }
    out.moved = true;
    out.miss = m.why;
    if (m.why) log << "GlobalNewton: " << m.why << " (a map iteration of the search)" << std::endl;
    return best;
}

template <class System>
class PSMonitor {
public:
    explicit PSMonitor(System& sys);
    ~PSMonitor();

    // Newton search from the current section state, and the globalised
    // search when Newton fails; on success places the system on the fixed
    // point, records it and saves it as the next initial state. Returns true
    // when no fixed point was found; Outcome tells how the search ended.
    bool FindRoot();

    // n map iterations on the system's own state; converged when the last
    // one changed the section state by at most tol (largest entry).
    bool WalkToFixedPoint(unsigned n, double tol);

    // Eigenvalues of M (dgeev); with write set, one block of lines
    // "re im count 1.0 1.0 j" to mon_eigvals.txt.
    zcovector EigenValues(dgematrix M, bool write);
    // Singular values of M, descending; one line to mon_singvals.txt.
    dcovector SingValues(dgematrix& M);
    // VT of M = U diag(s) VT: row i is the i-th right singular vector.
    dgematrix SingVectors(dgematrix& M);

    System& Sys;                 // the simulated system (not owned)
    int MapDim;                  // length of the section state
    std::ofstream MonLogOut;     // files_out/mon.log
    std::ofstream EigValsOut;    // files_out/mon_eigvals.txt
    std::ofstream EigVectsOut;   // files_out/mon_eigvects.txt (created empty)
    std::ofstream SingValsOut;   // files_out/mon_singvals.txt
    std::ofstream EigValsMagOut; // files_out/mon_eigvals_mag.txt
    std::ofstream RootsOut;      // files_out/mon_roots.txt, one record per fixed point
    double Perturbation;         // finite-difference step of Newton's Jacobian
    SearchOutcome Outcome;       // how the last FindRoot ended
    run_status::output_files Outputs; // the six files above, checked at close
};

template <class System>
PSMonitor<System>::PSMonitor(System& sys)
    : Sys(sys), MapDim(static_cast<int>(sys.GetMapState().l)), Perturbation(1e-6)
{
    struct Target {
        std::ofstream& stream;
        const char* path;
        const char* shown;
    };
    const Target targets[] = {
        {MonLogOut, "files_out/mon.log", "mon.log"},
        {EigValsOut, "files_out/mon_eigvals.txt", "mon_eigvals.txt"},
        {EigVectsOut, "files_out/mon_eigvects.txt", "mon_eigvects.txt"},
        {SingValsOut, "files_out/mon_singvals.txt", "mon_singvals.txt"},
        // The historical message names the file "mon_geigvals_mag.txt".
        {EigValsMagOut, "files_out/mon_eigvals_mag.txt", "mon_geigvals_mag.txt"},
        {RootsOut, "files_out/mon_roots.txt", "mon_roots.txt"},
    };
    for (const Target& t : targets) Outputs.open(t.stream, t.path, t.shown);
    std::cout.precision(8);
    EigValsOut.precision(10);
    EigVectsOut.precision(10);
    SingValsOut.precision(10);
    EigValsMagOut.precision(10);
    RootsOut.precision(10);
}

template <class System>
PSMonitor<System>::~PSMonitor()
{
    Outputs.close_all();
}

template <class System>
bool PSMonitor<System>::FindRoot()
{
    static dcovector currstate(MapDim);
    currstate = Sys.GetMapState();
    int status = 0;
    dcovector x = Newton(currstate, Sys, Perturbation, status, MonLogOut);
    Outcome = SearchOutcome();
    Outcome.found = status == 0;
    if (status != 0) {
        MonLogOut << "FindRoot: Newton's search failed; globalised search from the start state"
                  << std::endl;
        x = GlobalNewton(currstate, Sys, Perturbation, Outcome, MonLogOut);
        if (Outcome.found) status = 0;
        else MonLogOut << "FindRoot: no fixed point: " << Outcome.why() << std::endl;
    }
    MonLogOut << "FindRoot: status " << status << std::endl;
    if (status != 0) {
        MonLogOut << "FindRoot failed with status " << status << std::endl;
        return true;
    }
    Sys.SetMapState(x);
    Sys.PrintState(RootsOut, ", ");
    monitor_detail::save_state(Sys, 0);
    return false;
}

template <class System>
bool PSMonitor<System>::WalkToFixedPoint(unsigned n, double tol)
{
    static dcovector initstate(MapDim), prevstate(MapDim), currstate(MapDim);
    static dcovector diff_init(MapDim), diff(MapDim);
    static unsigned steps = 0;
    static double diffmag = 1.0;
    static double diffmag_init = 0.0;

    steps = 0;
    WalkTrace trace(n); // files_out/mon_walk.txt and the terminal's progress line
    if (n == 0) return true;
    // the verdict, to mon.log and to the walk's record for the run's summary
    std::ostringstream verdict;
    verdict.copyfmt(MonLogOut);
    const auto write_verdict = [&] {
        MonLogOut << verdict.str() << std::endl;
        WalkRecord::last().verdict_line = verdict.str();
    };
    initstate = Sys.GetMapState();
    do {
        prevstate = Sys.GetMapState();
        Sys.IterateMap();
        steps += 1;
        const bool failed = Sys.Error;
        currstate = Sys.GetMapState();
        for (long i = 0; i < currstate.l; ++i) {
            diff_init(i) = currstate(i) - initstate(i);
            diff(i) = currstate(i) - prevstate(i);
        }
        diffmag_init = monitor_detail::max_abs(diff_init);
        diffmag = monitor_detail::max_abs(diff);
        trace.iteration(steps, Sys, diffmag);
        // an iteration that stopped short of the section is no map step
        const char* why = monitor_detail::map_failure(Sys, 0);
        if (failed || why) {
            verdict << "WalkToFixedPoint: map iteration failed";
            if (why) verdict << ": " << why << ", steps=" << steps;
            write_verdict();
            run_status::fail();
            return false;
        }
    } while (steps < n);

    if (diffmag <= tol) {
        verdict << "WalkToFixedPoint: converged with steps=" << steps << " diffmag=" << diffmag
                << " diffmag_init=" << diffmag_init;
        write_verdict();
        monitor_detail::save_state(Sys, 0);
        return true;
    }
    verdict << "WalkToFixedPoint: reached max steps before convergence: steps=" << steps
            << " diffmag=" << diffmag << " diffmag_init=" << diffmag_init;
    write_verdict();
    return false;
}

template <class System>
zcovector PSMonitor<System>::EigenValues(dgematrix M, bool write)
{
    static unsigned count = 0;
    zcovector w;
    zgematrix vectors;
    M.dgeev(w, vectors);
    if (!write) return w; // a cleared flag writes no block and keeps the count
    for (long j = 0; j < w.l; ++j) {
        EigValsOut << w(j).real() << " " << w(j).imag() << " " << count << " 1.0 1.0 " << j
                   << "\n";
    }
    EigValsOut.flush();
    count += 1;
    return w;
}

template <class System>
dcovector PSMonitor<System>::SingValues(dgematrix& M)
{
    static dgematrix U, VT;
    dgematrix work(M);
    dcovector s;
    work.dgesvd(s, U, VT);
    for (long j = 0; j < s.l; ++j) SingValsOut << " " << s(j);
    SingValsOut << "\n";
    SingValsOut.flush();
    return s;
}

template <class System>
dgematrix PSMonitor<System>::SingVectors(dgematrix& M)
{
    static dgematrix U, VT;
    dgematrix work(M);
    dcovector s;
    work.dgesvd(s, U, VT);
    return VT;
}
