#!/usr/bin/python3
"""Independent integration of the planar hopping robot with SciPy.

The equations are derived here with SymPy from the model's geometry (bodies,
leaf spring, slope gravity, foot and slot constraints), not taken from the
simulator's fragments. Events are located by solve_ivp's own root finder.

    planar_oracle.py map STATE_FILE PARS_FILE MAPINDEX_FILE
        One return map from the full state in STATE_FILE (a saved-state or
        init file, name=value lines) that stands just after a touch-down in
        stance: prints "liftoff T", "touchdown T" and "section x0 ... x5".
    planar_oracle.py newton STATE_FILE PARS_FILE MAPINDEX_FILE
        One Newton step for the fixed point of the map on the section state,
        from the section state of STATE_FILE: prints "fixedpoint x0 ... x5"
        and "residual r" (the largest entry of P(x) - x at the start).
    planar_oracle.py jacobian STATE_FILE PARS_FILE MAPINDEX_FILE
        The Jacobian of the map at the section state of STATE_FILE by central
        differences: prints "eigenvalues re0 im0 ... re5 im5" and
        "singularvalues s0 ... s5".
"""
import math
import sys

import numpy as np
import sympy as sp
from scipy.integrate import solve_ivp

DOF = 6
RTOL = 1e-12
ATOL = 1e-13


def read_values(path):
    """Values of a name=value file (init files and saved-state files), in order."""
    vals = []
    with open(path) as f:
        for line in f:
            if "=" not in line:
                continue
            rhs = line.split("=", 1)[1]
            rhs = rhs.replace(",", " ").replace(";", " ").split()
            if rhs:
                vals.append(float(rhs[0]))
    return vals


class Planar:
    def __init__(self, pars):
        self.p = pars
        (m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma,
         EI, L, OD, SD, c1, c2, c3p) = pars[:20]
        self.SD = SD
        q = sp.symbols("q0:6")
        qt = sp.symbols("qt0:6")
        q0, q1, q2, q3, q4, q5 = q

        def Ry(t, x, z):  # body frame (x, z) -> world
            return sp.Matrix([x * sp.cos(t) + z * sp.sin(t), -x * sp.sin(t) + z * sp.cos(t)])

        C0 = sp.Matrix([q1, q2])
        C1 = sp.Matrix([q4, q5])
        A0 = C0 + Ry(q0, r0x, r0z)
        A1 = C1 + Ry(q3, r1x, r1z)
        e0x = Ry(q0, 1, 0)
        e0z = Ry(q0, 0, 1)
        foot = C1 + Ry(q3, r1x, rfoot - (l1 - r1z)) - sp.Matrix([q3 * rfoot, rfoot])
        X = sp.Matrix([e0z.dot(A0) - e0z.dot(A1), q0 - q3 - alpha])
        K = sp.Matrix([[12 * EI / L**3, -6 * OD * EI / L**2],
                       [-6 * OD * EI / L**2, 4 * EI / L]])
        # Gravity (g sin gamma, -g cos gamma) in the x-z frame of the slope.
        Vg = m0 * g * (q2 * math.cos(gamma) - q1 * math.sin(gamma)) \
            + m1 * g * (q5 * math.cos(gamma) - q4 * math.sin(gamma))
        V = Vg + (X.T * K * X)[0, 0] / 2
        F = -sp.Matrix([sp.diff(V, qi) for qi in q])
        G = X.jacobian(q)
        R = sp.Matrix([[math.cos(c3p), -math.sin(c3p)], [math.sin(c3p), math.cos(c3p)]])
        Cd = R.T * sp.diag(c1**2, c2**2) * R
        qtv = sp.Matrix(qt)
        F = F - G.T * Cd * G * qtv

        footz = foot[1]
        footx = foot[0]
        slot = (A1 - C0).dot(e0x) - r0x

        def row(fn):  # Jacobian row and the velocity-product term qt^T H qt
            J = sp.Matrix([[sp.diff(fn, qi) for qi in q]])
            h = (J * qtv)[0, 0]
            hdot = sum(sp.diff(h, qi) * qti for qi, qti in zip(q, qt))
            return J, hdot

        rows = {name: row(fn) for name, fn in
                (("footz", footz), ("footx", footx), ("slot", slot))}
        args = list(q) + list(qt)
        self.F = sp.lambdify(args, list(F), "math")
        self.G = sp.lambdify(args, G.tolist(), "math")
        self.rows = {k: (sp.lambdify(args, list(J), "math"), sp.lambdify(args, h, "math"))
                     for k, (J, h) in rows.items()}
        self.footz = sp.lambdify(args, footz, "math")
        self.footx = sp.lambdify(args, footx, "math")
        self.slot = sp.lambdify(args, slot, "math")
        self.M = np.diag([i0, m0, m0, i1, m1, m1])
        self.K = np.array(K.tolist(), dtype=float)
        self.states = {"stance": ["footz", "slot", "footx"], "freefall": ["slot"]}

    def damping(self, s):
        """Modal damping of the leaf spring's stiffer mode (coefficient SD)."""
        if not self.SD > 0:
            return np.zeros(DOF)
        J = np.array(self.G(*s), dtype=float)
        A = np.linalg.inv(J @ J.T)
        Mx = A @ (J @ self.M @ J.T) @ A
        w, V = np.linalg.eigh(Mx)
        S = V @ np.diag(np.sqrt(w)) @ V.T
        Si = np.linalg.inv(S)
        lam, U = np.linalg.eigh(Si @ self.K @ Si)
        Cm = U @ np.diag([0.0, self.SD]) @ U.T
        C = J.T @ (S @ Cm @ S) @ J
        return -C @ s[DOF:]

    def solve(self, s, state):
        """Accelerations and multipliers of the constrained system in state."""
        names = self.states[state]
        m = len(names)
        A = np.zeros((DOF + m, DOF + m))
        b = np.zeros(DOF + m)
        A[:DOF, :DOF] = self.M
        b[:DOF] = np.array(self.F(*s), dtype=float).ravel() + self.damping(s)
        for k, name in enumerate(names):
            Jf, hf = self.rows[name]
            J = np.array(Jf(*s), dtype=float).ravel()
            A[DOF + k, :DOF] = J
            A[:DOF, DOF + k] = J
            b[DOF + k] = -hf(*s)
        x = np.linalg.solve(A, b)
        return x[:DOF], x[DOF:]

    def rhs(self, state):
        def f(t, s):
            acc, _ = self.solve(s, state)
            return np.concatenate([s[DOF:], acc])
        return f

    def contact_force(self, s):
        _, y = self.solve(s, "stance")
        return -y[0]  # footz is the first stance row

    def impact(self, s):
        """Plastic impact onto the stance constraints: new speeds."""
        names = self.states["stance"]
        m = len(names)
        A = np.zeros((DOF + m, DOF + m))
        b = np.zeros(DOF + m)
        A[:DOF, :DOF] = self.M
        b[:DOF] = self.M @ s[DOF:]
        for k, name in enumerate(names):
            J = np.array(self.rows[name][0](*s), dtype=float).ravel()
            A[DOF + k, :DOF] = J
            A[:DOF, DOF + k] = J
        v = np.linalg.solve(A, b)[:DOF]
        return np.concatenate([s[:DOF], v])

    def return_map(self, s0, rtol=RTOL, atol=ATOL):
        """Stance until the contact force vanishes, flight until the foot
        comes down, impact; repeated until an impact ends in stance."""
        t = 0.0
        s = np.array(s0, dtype=float)
        times = {}

        def liftoff(t, s):
            return self.contact_force(s)
        liftoff.terminal = True
        liftoff.direction = -1

        def touchdown(t, s):
            return self.footz(*s)
        touchdown.terminal = True
        touchdown.direction = -1

        state = "stance"
        for _ in range(10):
            if state == "stance":
                sol = solve_ivp(self.rhs("stance"), (t, t + 20), s, method="DOP853",
                                rtol=rtol, atol=atol, events=liftoff)
                if sol.status != 1:
                    raise RuntimeError("no lift-off")
                t = sol.t_events[0][0]
                s = sol.y_events[0][0]
                times.setdefault("liftoff", t)
                state = "freefall"
            else:
                sol = solve_ivp(self.rhs("freefall"), (t, t + 20), s, method="DOP853",
                                rtol=rtol, atol=atol, events=touchdown)
                if sol.status != 1:
                    raise RuntimeError("no touch-down")
                t = sol.t_events[0][0]
                s = self.impact(sol.y_events[0][0])
                times.setdefault("touchdown", t)
                if self.contact_force(s) > 0:
                    return times, s
                acc, _ = self.solve(s, "freefall")
                footz_tt = np.array(self.rows["footz"][0](*s), dtype=float).ravel() @ acc \
                    + self.rows["footz"][1](*s)
                if footz_tt < 0:
                    return times, s
                # bounce: stays in flight
        raise RuntimeError("no return to stance")

    def full_state(self, x, mapindex, q1=0.0):
        """A state in stance whose section entries are x: the coordinates and
        speeds outside the section follow from the stance constraints (q1 is
        free: the motion does not depend on it)."""
        s = np.zeros(2 * DOF)
        for j, k in enumerate(mapindex):
            s[k] = x[j]
        known = set(mapindex)
        free_q = [i for i in range(DOF) if i not in known and i != 1]
        s[1] = q1
        # Position constraints footz and slot, solved by Newton in the free
        # coordinates (q4, q5).
        for _ in range(50):
            e = np.array([self.footz(*s), self.slot(*s)])
            if np.max(np.abs(e)) < 1e-15:
                break
            J = np.array([np.array(self.rows[n][0](*s), dtype=float).ravel()[free_q]
                          for n in ("footz", "slot")])
            s[free_q] -= np.linalg.solve(J, e)
        # Velocity constraints of stance: linear in the unknown speeds.
        free_v = [i for i in range(DOF) if (DOF + i) not in known]
        Jv = np.array([np.array(self.rows[n][0](*s), dtype=float).ravel()
                       for n in self.states["stance"]])
        known_v = [i for i in range(DOF) if i not in free_v]
        rhs = -Jv[:, known_v] @ s[[DOF + i for i in known_v]]
        s[[DOF + i for i in free_v]] = np.linalg.solve(Jv[:, free_v], rhs)
        return s


def main():
    mode, state_file, pars_file, mapindex_file = sys.argv[1:5]
    s0 = np.array(read_values(state_file))
    model = Planar(read_values(pars_file))
    mapindex = [int(v) for v in read_values(mapindex_file)]
    if mode == "map":
        times, s = model.return_map(s0)
        print("liftoff %.17g" % times["liftoff"])
        print("touchdown %.17g" % times["touchdown"])
        print("section " + " ".join("%.17g" % s[k] for k in mapindex))
    elif mode == "newton":
        x = np.array([s0[k] for k in mapindex])

        def P(xx, **kw):
            _, s = model.return_map(model.full_state(xx, mapindex, s0[1]), **kw)
            return np.array([s[k] for k in mapindex])
        F0 = P(x) - x
        # The Jacobian need not be precise for one step from near the root:
        # forward differences at a looser tolerance.
        h = 1e-6
        J = np.zeros((len(x), len(x)))
        for j in range(len(x)):
            xp = x.copy()
            xp[j] += h
            J[:, j] = ((P(xp, rtol=1e-10, atol=1e-11) - xp) - F0) / (xp[j] - x[j])
        xstar = x - np.linalg.solve(J, F0)
        print("fixedpoint " + " ".join("%.17g" % v for v in xstar))
        print("residual %.17g" % np.max(np.abs(F0)))
    elif mode == "jacobian":
        x = np.array([s0[k] for k in mapindex])

        def P(xx):
            _, s = model.return_map(model.full_state(xx, mapindex, s0[1]), rtol=1e-11, atol=1e-12)
            return np.array([s[k] for k in mapindex])
        # Central differences; h well above the integration error of the map
        # (about 1e-11), so the entries are good to about 1e-6.
        h = 1e-5
        J = np.zeros((len(x), len(x)))
        for j in range(len(x)):
            xp = x.copy()
            xm = x.copy()
            xp[j] += h
            xm[j] -= h
            J[:, j] = (P(xp) - P(xm)) / (xp[j] - xm[j])
        w = np.linalg.eigvals(J)
        print("eigenvalues " + " ".join("%.17g %.17g" % (z.real, z.imag) for z in w))
        print("singularvalues " + " ".join("%.17g" % v for v in np.linalg.svd(J, compute_uv=False)))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
