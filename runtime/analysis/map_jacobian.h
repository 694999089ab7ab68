// The Jacobian of the Poincare map as exact as the integrator, and the
// threads that run the map iterations of a Jacobian.
//
// Exact Jacobian (internal numerical differentiation): one map iteration at x
// records its structure (the integrator's accepted steps, the projection
// passes, the event sequence, the step count at the section); every
// perturbed iteration then replays that structure with the perturbed start,
// the event times solved to full precision. The replayed map is one smooth
// discrete map, so its difference quotient has no noise from the step
// control or the event tolerances, and a wide sixth-order stencil of the
// central differences D_c = (P(x + c h e_j) - P(x - c h e_j)) / 2ch,
//   J e_j = (15 D_1 - 6 D_2 + D_3) / 10      (h = step max(1, |x_j|)),
// whose h^2 and h^4 terms cancel, leaves about 1e-10 of the planar model's
// multipliers (rounding of the map over h against its h^6 term) and 1e-13
// of a linear map. A column whose replays leave the recorded run, or whose
// sixth-order estimate differs from the fourth-order (4 D_1 - D_2) / 3 by more
// than 1e-6 of the column's largest entry (or of 1), is tried again with the
// stencil 10 and then 100 times narrower; the Jacobian fails when the
// narrowest still does.
// What a system offers for it:
//   typename MapTrace                         the recorded structure
//   dcovector IterateMap_Record(dcovector& x, MapTrace& t)
//                                             the map iteration with restore
//                                             at x, recording t
//   const char* MapFailure() const            null when that iteration counts
//                                             as a map step, else why not
//   bool MapReachedSection() const            (optional) it ended at the section
//   std::unique_ptr<System> MakeWorker(long map_offset) const
//                                             a copy that writes no file of the
//                                             run (see below)
//   bool IterateMap_Replay(const dcovector& x, const MapTrace& t,
//                          dcovector& px, std::string& why)
//                                             on a worker: P(x) by replaying t;
//                                             false, with why, when the
//                                             perturbed run leaves the recorded
//                                             structure
//
// Threads: the map iterations of one Jacobian run on copies of the system,
// each made from the system as it is when the Jacobian starts, one per map
// iteration, so that every result depends on its start point alone and is
// the same for any number of threads. A copy made with MakeWorker(k) counts
// itself the k-th map iteration of the Jacobian and keeps its log and record
// lines in memory; MergeWorkers(copies in order) appends them to the real
// files in that order, adds up the counters and takes over the rest of the
// state the last copy left (what the serial run would have left, but for
// state carried from one iteration to the next, which here starts every
// iteration alike). The number of threads is TREVOLT_THREADS when it holds
// a positive integer, else the machine's hardware threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/cpplapack.h"

namespace map_jacobian {

// TREVOLT_THREADS when it is a positive integer (at most 1024), else the
// hardware threads (1 when the machine does not tell).
inline unsigned thread_count()
{
    if (const char* text = std::getenv("TREVOLT_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1u : hw;
}

// task(k) for k = 0 .. n-1 on at most `threads` threads (the calling thread
// among them); the tasks are handed out in order, each must write only its
// own result.
template <class Task>
void run_tasks(std::size_t n, unsigned threads, Task task)
{
    const std::size_t used = std::min<std::size_t>(n, std::max(1u, threads));
    if (used <= 1) {
        for (std::size_t k = 0; k < n; ++k) task(k);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < n;) task(k);
    };
    std::vector<std::thread> pool;
    pool.reserve(used - 1);
    for (std::size_t t = 1; t < used; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

namespace detail {

template <class System, class = void>
struct has_workers : std::false_type {};
template <class System>
struct has_workers<System, std::void_t<decltype(std::declval<const System&>().MakeWorker(0L)),
                                       decltype(std::declval<System&>().MergeWorkers(
                                           std::declval<std::vector<std::unique_ptr<System>>&>()))>>
    : std::true_type {};

// Why the system's last map iteration ended elsewhere than at its section:
// by MapReachedSection() where the system has one (the planar simulator,
// whose MapFailure leaves out the time limit), else by MapFailure()
// (quastel's), else by a member MapOk, else taken as ended there.
template <int N>
struct rank : rank<N - 1> {};
template <>
struct rank<0> {};
template <class System>
auto failure_of(const System& sys, int) -> decltype(sys.MapFailure())
{
    return sys.MapFailure();
}
template <class System>
const char* failure_of(const System&, long)
{
    return nullptr;
}
template <class System>
auto section_miss(const System& sys, rank<3>)
    -> decltype(bool(sys.MapReachedSection()), (const char*)nullptr)
{
    if (const char* why = failure_of(sys, 0)) return why;
    return sys.MapReachedSection() ? nullptr : "max time elapsed before the section";
}
template <class System>
auto section_miss(const System& sys, rank<2>) -> decltype(sys.MapFailure())
{
    return sys.MapFailure();
}
template <class System>
auto section_miss(const System& sys, rank<1>) -> decltype(bool(sys.MapOk), (const char*)nullptr)
{
    return sys.MapOk ? nullptr : "the map iteration did not end at its section";
}
template <class System>
const char* section_miss(const System&, rank<0>)
{
    return nullptr;
}

template <class System, class = void>
struct has_exact : std::false_type {};
template <class System>
struct has_exact<System, std::void_t<typename System::MapTrace,
                                     decltype(std::declval<System&>().IterateMap_Record(
                                         std::declval<dcovector&>(),
                                         std::declval<typename System::MapTrace&>())),
                                     decltype(std::declval<const System&>().MakeWorker(0L))>>
    : std::true_type {};

} // namespace detail

// Why the system's last map iteration is no map step (it did not end at its
// section), or null.
template <class System>
const char* map_miss(const System& sys)
{
    return detail::section_miss(sys, detail::rank<3>());
}

// Whether sys offers what exact() needs (recording and replaying a map iteration).
template <class System>
constexpr bool has_exact()
{
    return detail::has_exact<System>::value;
}

// Whether the map iterations of sys can run on copies in threads.
template <class System>
constexpr bool has_workers()
{
    return detail::has_workers<System>::value;
}

// P(p) for every point p, each by the system's map iteration with restore,
// as the serial run would make them one after the other: on copies in
// threads where the system makes them, else in turn. failed[k] holds why the
// k-th iteration is no map step (null when it is).
template <class System>
std::vector<dcovector> iterate_points(System& sys, std::vector<dcovector> points,
                                      std::vector<const char*>& failed, unsigned threads = 0)
{
    const std::size_t n = points.size();
    std::vector<dcovector> images(n);
    failed.assign(n, nullptr);
    if constexpr (has_workers<System>()) {
        std::vector<std::unique_ptr<System>> copies(n);
        run_tasks(n, threads ? threads : thread_count(), [&](std::size_t k) {
            copies[k] = sys.MakeWorker(static_cast<long>(k));
            images[k] = copies[k]->IterateMap_ThenRestore(points[k]);
            failed[k] = map_miss(*copies[k]);
        });
        sys.MergeWorkers(copies);
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            images[k] = sys.IterateMap_ThenRestore(points[k]);
            failed[k] = map_miss(sys);
        }
    }
    return images;
}

// The exact Jacobian's settings.
struct Options {
    double step = 2e-4;   // h_j = step max(1, |x_j|)
    unsigned threads = 0; // 0: thread_count()
};

struct Result {
    bool ok = false;  // false: J is not to be used; why says what failed
    bool map_failed = false; // the map iteration at the point itself failed (not a replay)
    std::string why;
    dgematrix J;      // the map's Jacobian at x, n x n
    dcovector px;     // P(x) of the recording iteration
};

// Jacobian of the map at x by replays of one recorded map iteration at x.
// Fails, with the reason, when the recording iteration is no map step or any
// replay leaves its structure.
template <class System>
Result exact(System& sys, const dcovector& x, const Options& options = Options())
{
    Result r;
    const long n = x.l;
    typename System::MapTrace trace;
    dcovector start(x);
    r.px = sys.IterateMap_Record(start, trace);
    if (const char* why = map_miss(sys)) {
        r.why = std::string("the map iteration at the point failed: ") + why;
        r.map_failed = true;
        return r;
    }
    // points x + c h e_j for c = 1, -1, 2, -2, 3, -3, column by column; a
    // column whose replays leave the recorded run (an event time that moves
    // far when the guard crosses slowly) or whose images are not those of a
    // smooth map is tried again with a stencil 10 and 100 times narrower,
    // whose rounding costs up to two digits
    constexpr int per = 6;
    constexpr int narrowings = 3;
    constexpr double smooth = 1e-6;
    static const double offsets[per] = {1.0, -1.0, 2.0, -2.0, 3.0, -3.0};
    std::vector<double> shift(per * n);
    r.J.resize(n, n);
    std::vector<long> columns;
    for (long j = 0; j < n; ++j) columns.push_back(j);
    std::string failure;
    double narrowing = 1.0;
    for (int round = 0; round < narrowings && !columns.empty(); ++round, narrowing *= 0.1) {
        std::vector<dcovector> points;
        for (long j : columns) {
            const double h = narrowing * options.step * std::max(1.0, std::fabs(x(j)));
            for (int c = 0; c < per; ++c) {
                dcovector p(x);
                p(j) = x(j) + offsets[c] * h;
                shift[per * j + c] = p(j) - x(j); // the shift actually stored
                points.push_back(p);
            }
        }
        const std::size_t m = points.size();
        std::vector<dcovector> got(m);
        std::vector<std::string> why(m);
        std::vector<char> ok(m, 0);
        run_tasks(m, options.threads ? options.threads : thread_count(), [&](std::size_t k) {
            std::unique_ptr<System> worker = sys.MakeWorker(0);
            ok[k] = worker->IterateMap_Replay(points[k], trace, got[k], why[k]);
        });
        std::vector<long> left;
        failure.clear(); // the narrowest stencil's reason
        for (std::size_t q = 0; q < columns.size(); ++q) {
            const long j = columns[q];
            const std::size_t at = per * q;
            std::size_t bad = at;
            while (bad < at + per && ok[bad]) ++bad;
            if (bad < at + per) {
                left.push_back(j);
                if (failure.empty())
                    failure = "the replay of coordinate " + std::to_string(j) +
                              " left the recorded run: " + why[bad];
                continue;
            }
            // the sixth-order estimate against the fourth-order one
            // (4 D_1 - D_2) / 3 of the same images: on a smooth map they
            // differ by the h^4 term (below 3e-7 of the column on the
            // models' gaits), on a replay that is no smooth map by far more
            double size = 1.0, gap = 0.0;
            for (long i = 0; i < got[at].l; ++i) {
                double D[3];
                for (int c = 0; c < 3; ++c)
                    D[c] = (got[at + 2 * c](i) - got[at + 2 * c + 1](i)) /
                           (shift[per * j + 2 * c] - shift[per * j + 2 * c + 1]);
                const double six = (15.0 * D[0] - 6.0 * D[1] + D[2]) / 10.0;
                const double four = (4.0 * D[0] - D[1]) / 3.0;
                size = std::max(size, std::fabs(six));
                gap = std::max(gap, std::fabs(six - four));
                r.J(i, j) = six;
            }
            if (gap > smooth * size) {
                left.push_back(j);
                if (failure.empty())
                    failure = "the map is not smooth over the stencil of coordinate " + std::to_string(j);
                continue;
            }
        }
        columns.swap(left);
    }
    if (!columns.empty()) {
        r.why = failure;
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace map_jacobian
