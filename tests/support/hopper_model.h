// Hand formulas of the planar hopper model of tolbin3 to tolbin9, written from its geometry
// independently of the generator: constraint functions, spring deflections and stiffness,
// potential, masses and damping matrix. Generic in the scalar type, so that derivatives can
// be taken by complex steps. The versions differ only in where their parameters stand and in
// the damping matrix; a Layout says both.
//
//   P0 = (q1, 0, q2), P1 = (q4, 0, q5), Ry(a) the rotation by a about y
//   A0 = P0 + Ry(q0) (r0x, 0, r0z),  A1 = P1 + Ry(q3) (r1x, 0, r1z)
//   FOOT = P1 + Ry(q3) (r1x, 0, r1z - l1 + rfoot) - (q3 rfoot, 0, rfoot)
//   slot = (A1 - P0).e0x - r0x,  X = ((A0 - A1).e0z, q0 - q3 - alpha)
//   V = X^T K X / 2 - sum of m g.P, g = g (sin gamma, 0, -cos gamma)
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace hopper_hand {

using std::cos;
using std::pow;
using std::sin;
using std::vector;

using cplx = std::complex<double>;
using Vec = vector<double>;
using Mat = vector<Vec>;

enum class Damping {
    none,    // no damping matrix (versions 3 to 5)
    plain,   // R^T diag(c1, c2) R (version 6)
    squared  // R^T diag(c1^2, c2^2) R (versions 7 to 9)
};

// The index of each parameter of the hand formulas and of the force-hook switches in a
// version's parameter vector; -1 where the version has none.
struct Layout {
    int m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LSpring, ODMult;
    int SD, c1, c2, c3;
    int ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag;
    int count; // number of parameters
    Damping damping;
};

// tolbin7, tolbin8 and tolbin9: 29 parameters, SlopeFlag at 25.
inline Layout layout29()
{
    return {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
            17, 18, 19, 20, 21, 22, 23, 24, 29, Damping::squared};
}

// tolbin6: 28 parameters, no SlopeFlag, the damping coefficients unsquared.
inline Layout layout28()
{
    return {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
            17, 18, 19, 20, 21, 22, 23, 24, 28, Damping::plain};
}

// tolbin3, tolbin4 and tolbin5: 25 parameters, no damping matrix; the controller's own two
// at 23 and 24.
inline Layout layout25()
{
    return {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
            -1, -1, -1, 17, 18, 19, 20, 21, 25, Damping::none};
}

struct Model {
    Layout L;
    Vec p; // parameters, indexed as L says

    template <class T> T footz(const vector<T>& q) const
    {
        return q[5] - p[L.r1x] * sin(q[3]) + (p[L.rfoot] - p[L.l1] + p[L.r1z]) * cos(q[3]) - p[L.rfoot];
    }
    template <class T> T footx_pos(const vector<T>& q) const
    {
        return q[4] + p[L.r1x] * cos(q[3]) + (p[L.rfoot] - p[L.l1] + p[L.r1z]) * sin(q[3]) -
               p[L.rfoot] * q[3];
    }
    // rolling without slip: the x velocity of the contact point
    template <class T> T footx(const vector<T>& q, const vector<T>& v) const
    {
        return v[4] + ((p[L.rfoot] - p[L.l1] + p[L.r1z]) * cos(q[3]) - p[L.r1x] * sin(q[3]) - p[L.rfoot]) * v[3];
    }
    template <class T> T slot(const vector<T>& q) const
    {
        return (q[4] - q[1]) * cos(q[0]) - (q[5] - q[2]) * sin(q[0]) + p[L.r1x] * cos(q[0] - q[3]) -
               p[L.r1z] * sin(q[0] - q[3]) - p[L.r0x];
    }
    template <class T> T X0(const vector<T>& q) const
    {
        return (q[1] - q[4]) * sin(q[0]) + (q[2] - q[5]) * cos(q[0]) + p[L.r0z] -
               p[L.r1x] * sin(q[0] - q[3]) - p[L.r1z] * cos(q[0] - q[3]);
    }
    template <class T> T X1(const vector<T>& q) const { return q[0] - q[3] - p[L.alpha]; }

    double k00() const { return 12.0 * p[L.EI] / pow(p[L.LSpring], 3); }
    double k01() const { return -p[L.ODMult] * 6.0 * p[L.EI] / pow(p[L.LSpring], 2); }
    double k11() const { return 4.0 * p[L.EI] / p[L.LSpring]; }

    // spring 1/2 X^T K X plus gravity g (sin gamma, 0, -cos gamma) on both bodies
    template <class T> T V(const vector<T>& q) const
    {
        const T x0 = X0(q), x1 = X1(q);
        const T spring = 0.5 * (k00() * x0 * x0 + 2.0 * k01() * x0 * x1 + k11() * x1 * x1);
        const double gx = p[L.g] * sin(p[L.gamma]), gz = -p[L.g] * cos(p[L.gamma]);
        return spring - (p[L.m0] * (gx * q[1] + gz * q[2]) + p[L.m1] * (gx * q[4] + gz * q[5]));
    }

    // the reduced mass matrix is diagonal in these coordinates
    Vec massdiag() const { return {p[L.i0], p[L.m0], p[L.m0], p[L.i1], p[L.m1], p[L.m1]}; }

    // Cmat = R^T diag(a, b) R, R the rotation by c3; zero without a damping matrix
    Mat Cmat() const
    {
        if (L.damping == Damping::none)
            return {{0.0, 0.0}, {0.0, 0.0}};
        const double c = cos(p[L.c3]), s = sin(p[L.c3]);
        const bool sq = L.damping == Damping::squared;
        const double a = sq ? p[L.c1] * p[L.c1] : p[L.c1], b = sq ? p[L.c2] * p[L.c2] : p[L.c2];
        return {{a * c * c + b * s * s, (b - a) * s * c}, {(b - a) * s * c, a * s * s + b * c * c}};
    }
};

} // namespace hopper_hand
