// Hand formulas of tolbin9's model, written from its geometry independently of the
// generator: constraint functions, spring deflections and stiffness, potential, masses and
// damping matrix. Generic in the scalar type, so that derivatives can be taken by complex steps.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace t9 {

using std::cos;
using std::pow;
using std::sin;
using std::vector;

// Parameter indices of tolbin9 (its declaration order).
enum Par {
    m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma_, EI, LSpring, ODMult, SD,
    c1, c2, c3, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag, PerN, CtrlVel, CtrlGain,
    NPar
};

using cplx = std::complex<double>;
using Vec = vector<double>;
using Mat = vector<Vec>;

// Hand formulas of the model, generic in the scalar type so that they take complex steps.
struct Model {
    Vec p; // parameters

    template <class T> T footz(const vector<T>& q) const
    {
        return q[5] - p[r1x] * sin(q[3]) + (p[rfoot] - p[l1] + p[r1z]) * cos(q[3]) - p[rfoot];
    }
    template <class T> T footx_pos(const vector<T>& q) const
    {
        return q[4] + p[r1x] * cos(q[3]) + (p[rfoot] - p[l1] + p[r1z]) * sin(q[3]) - p[rfoot] * q[3];
    }
    // rolling without slip: the x velocity of the contact point
    template <class T> T footx(const vector<T>& q, const vector<T>& v) const
    {
        return v[4] + ((p[rfoot] - p[l1] + p[r1z]) * cos(q[3]) - p[r1x] * sin(q[3]) - p[rfoot]) * v[3];
    }
    template <class T> T slot(const vector<T>& q) const
    {
        return (q[4] - q[1]) * cos(q[0]) - (q[5] - q[2]) * sin(q[0]) + p[r1x] * cos(q[0] - q[3]) -
               p[r1z] * sin(q[0] - q[3]) - p[r0x];
    }
    template <class T> T X0(const vector<T>& q) const
    {
        return (q[1] - q[4]) * sin(q[0]) + (q[2] - q[5]) * cos(q[0]) + p[r0z] -
               p[r1x] * sin(q[0] - q[3]) - p[r1z] * cos(q[0] - q[3]);
    }
    template <class T> T X1(const vector<T>& q) const { return q[0] - q[3] - p[alpha]; }

    double k00() const { return 12.0 * p[EI] / pow(p[LSpring], 3); }
    double k01() const { return -p[ODMult] * 6.0 * p[EI] / pow(p[LSpring], 2); }
    double k11() const { return 4.0 * p[EI] / p[LSpring]; }

    // spring 1/2 X^T K X plus gravity g (sin gamma, 0, -cos gamma) on both bodies
    template <class T> T V(const vector<T>& q) const
    {
        const T x0 = X0(q), x1 = X1(q);
        const T spring = 0.5 * (k00() * x0 * x0 + 2.0 * k01() * x0 * x1 + k11() * x1 * x1);
        const double gx = p[g] * sin(p[gamma_]), gz = -p[g] * cos(p[gamma_]);
        return spring - (p[m0] * (gx * q[1] + gz * q[2]) + p[m1] * (gx * q[4] + gz * q[5]));
    }

    Vec massdiag() const { return {p[i0], p[m0], p[m0], p[i1], p[m1], p[m1]}; }

    // Cmat = R^T diag(c1^2, c2^2) R, R the rotation by c3
    Mat Cmat() const
    {
        const double c = cos(p[c3]), s = sin(p[c3]), a = p[c1] * p[c1], b = p[c2] * p[c2];
        return {{a * c * c + b * s * s, (b - a) * s * c}, {(b - a) * s * c, a * s * s + b * c * c}};
    }
};

} // namespace t9
