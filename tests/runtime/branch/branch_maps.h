// Stand-in maps whose fixed points, multipliers and crossings are known in
// closed form, on the monitor's stub system: for the continuation's tests
// and its benchmark. A map reads its parameters from the system's
// Parameters(0) (and Parameters(1)) at every call, as the simulator does.
#pragma once

#include <cmath>
#include <functional>
#include <initializer_list>

#include "../monitor/stub_system.h"

namespace branch_maps {

inline dcovector vec(std::initializer_list<double> xs)
{
    dcovector v(static_cast<long>(xs.size()));
    long i = 0;
    for (double x : xs) v(i++) = x;
    return v;
}

struct ParamMap {
    using Map = std::function<dcovector(const dcovector&, double)>;          // x, Parameters(0)
    using Map2 = std::function<dcovector(const dcovector&, double, double)>; // x, Parameters(0), Parameters(1)
    ParamMap(Map m, dcovector s) : map(std::move(m)), start(std::move(s)) {}
    ParamMap(dcovector s, Map2 m) : start(std::move(s)), map2(std::move(m)) {}
    Map map;
    dcovector start;
    Map2 map2;
};

inline StubSystem make_system(const ParamMap& m)
{
    StubSystem sys(nullptr, m.start.l);
    sys.Variables = m.start;
    return sys;
}

inline void attach(StubSystem& sys, const ParamMap& m)
{
    if (m.map2)
        sys.map = [&sys, f = m.map2](const dcovector& x) { return f(x, sys.Parameters(0), sys.Parameters(1)); };
    else
        sys.map = [&sys, f = m.map](const dcovector& x) { return f(x, sys.Parameters(0)); };
}

// x -> r x (1 - x): fixed point 1 - 1/r, multiplier 2 - r, flip at r = 3;
// period 2 for r > 3 at ((r + 1) +- sqrt((r + 1)(r - 3))) / (2 r), multiplier
// 4 + 2 r - r^2, flip at r = 1 + sqrt(6).
inline const ParamMap& logistic()
{
    static const ParamMap m{[](const dcovector& x, double r) { return vec({r * x(0) * (1 - x(0))}); }, vec({0.5})};
    return m;
}

// x -> x + mu - x^2: fixed points +-sqrt(mu), multipliers 1 -+ 2 sqrt(mu),
// which meet at the fold mu = 0 (none below it).
inline const ParamMap& quadratic_fold()
{
    static const ParamMap m{[](const dcovector& x, double mu) { return vec({x(0) + mu - x(0) * x(0)}); }, vec({0.7})};
    return m;
}

// (x, y) -> (1 - a x^2 + y, b x), Henon's map: fixed points x = y / b with
// a x^2 + (1 - b) x - 1 = 0, Jacobian [-2 a x, 1; b, 0]; the fold where
// a = -(1 - b)^2 / 4, the flip where a = 3 (1 - b)^2 / 4.
inline const ParamMap& henon()
{
    static const ParamMap m{vec({0.6, 0.18}), [](const dcovector& x, double a, double b) {
                                return vec({1 - a * x(0) * x(0) + x(1), b * x(0)});
                            }};
    return m;
}

// Henon's fixed points: x of the root with the given sign of the square root.
inline double henon_x(double a, double b, double sign)
{
    if (a == 0.0) return 1.0 / (1.0 - b);
    return (-(1 - b) + sign * std::sqrt((1 - b) * (1 - b) + 4 * a)) / (2 * a);
}

// (x0, x1, x2) -> c + A d + 0.3 (d0^2, d1 d2, d0 d1), d = x - c, with the
// fixed point c(p) = (p, p^2, sin p) and A depending on p.
inline const ParamMap& cubic_path()
{
    static const ParamMap m{[](const dcovector& x, double p) {
                                const double c[3] = {p, p * p, std::sin(p)};
                                const double d[3] = {x(0) - c[0], x(1) - c[1], x(2) - c[2]};
                                return vec({c[0] + 0.5 * d[0] + 0.2 * d[1] + 0.3 * d[0] * d[0],
                                            c[1] - 0.1 * d[0] + 0.3 * p * d[1] + 0.1 * d[2] + 0.3 * d[1] * d[2],
                                            c[2] + 0.2 * d[1] - 0.6 * d[2] + 0.3 * d[0] * d[1]});
                            },
                            vec({0.5, 0.25, 0.48})};
    return m;
}

// c + R diag(0.8 - mu, 0.2 + mu) R^T (x - c), R the rotation by 0.5, c =
// (0.3, -0.1): two real multipliers that pass each other at mu = 0.3 while
// their eigenvectors stay put.
inline const ParamMap& passing_pair()
{
    static const ParamMap m{[](const dcovector& x, double mu) {
                                const double c = std::cos(0.5), s = std::sin(0.5);
                                const double d0 = x(0) - 0.3, d1 = x(1) + 0.1;
                                const double u = c * d0 + s * d1, v = -s * d0 + c * d1; // R^T d
                                const double fu = (0.8 - mu) * u, fv = (0.2 + mu) * v;
                                return vec({0.3 + c * fu - s * fv, -0.1 + s * fu + c * fv});
                            },
                            vec({0.31, -0.09})};
    return m;
}

} // namespace branch_maps
