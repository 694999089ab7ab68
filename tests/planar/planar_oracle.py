#!/usr/bin/python3
"""Independent reference values for the planar hopping-robot model.

The model is derived here once with SymPy from its geometry, not taken from the
simulator's fragments: body points, the leaf spring's coordinates and
stiffness, slope gravity, the damping matrix, the constraints footz, slot
(position) and footx (velocity), the bordered systems
[[M, J^T], [J, 0]] [q_tt; y] = [F; -(dJ/dt) q_t] of the contact states, and the
modal damping by the symmetric eigen-decompositions of NumPy. Two front ends use
it:

    planar_oracle.py terms INPUT OUTPUT
        The terms of the equations at given points.
        INPUT:  the number of cases, then per case 38 parameters and 12 state
                entries.
        OUTPUT: per case, whitespace-separated, in this order:
          per state (stance, freefall, sliding, cslide), n = 6 + m:
            MAT (n*n, row-major), RHS (n, with the modal damping force while
            SD > 0), solution of MAT x = RHS (n; in cslide of the system with
            the foot friction column, FootMu times the foot's horizontal-force
            vector), CstErr_Pos (p), CstJac_Pos (p*6), CstErr_Vel (m),
            CstJac_Vel (m*6), footz_tt, slot_tt, footx_t with the
            accelerations of that state
          footz, footz_t, slot, slot_t, footx, Foot_x, PE, KE, COMx, COMz,
          the horizontal-force vector of the foot (6), the modal damping force
          (6).

    planar_oracle.py map STATE_FILE PARS_FILE MAPINDEX_FILE
        One return map, integrated with SciPy's solve_ivp and its own event
        location, from the full state in STATE_FILE (a saved-state or init
        file, name=value lines) that stands just after a touch-down in stance:
        prints "liftoff T", "touchdown T" and "section x0 ... x5".
    planar_oracle.py newton STATE_FILE PARS_FILE MAPINDEX_FILE
        One Newton step for the fixed point of the map on the section state,
        from the section state of STATE_FILE: prints "fixedpoint x0 ... x5"
        and "residual r" (the largest entry of P(x) - x at the start).
    planar_oracle.py jacobian STATE_FILE PARS_FILE MAPINDEX_FILE
        The Jacobian of the map at the section state of STATE_FILE by central
        differences: prints "eigenvalues re0 im0 ... re5 im5" and
        "singularvalues s0 ... s5".
"""
import sys

import numpy as np
import sympy as sp
from scipy.integrate import solve_ivp

DOF = 6
RTOL = 1e-12
ATOL = 1e-13

# ---- the model ----------------------------------------------------------------

names = ("m0 i0 m1 i1 r0x r0z r1x r1z l1 rfoot alpha g gamma EI LSpring ODMult SD "
         "c1 c2 c3").split()
P = sp.symbols(names)
(m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LS, OD, SD,
 c1, c2, c3) = P
q = sp.symbols("q0:6")
qd = sp.symbols("qd0:6")
qv = sp.Matrix(q)
qdv = sp.Matrix(qd)


def Ry(a, v):
    """Body frame (x, z) to the plane, pitch a about y."""
    return sp.Matrix([v[0] * sp.cos(a) + v[1] * sp.sin(a), -v[0] * sp.sin(a) + v[1] * sp.cos(a)])


def ddt(expr):
    """Time derivative of a function of q and qd with q_tt = 0."""
    return sum(sp.diff(expr, q[i]) * qd[i] for i in range(DOF))


C0 = sp.Matrix([q[1], q[2]])
C1 = sp.Matrix([q[4], q[5]])
A0 = C0 + Ry(q[0], (r0x, r0z))
A1 = C1 + Ry(q[3], (r1x, r1z))
e0x = Ry(q[0], (1, 0))
e0z = Ry(q[0], (0, 1))
FOOT = C1 + Ry(q[3], (r1x, rfoot - (l1 - r1z))) - sp.Matrix([q[3] * rfoot, rfoot])
# the spring's deflections and its stiffness (a clamped beam of length LSpring)
X = sp.Matrix([e0z.dot(A0) - e0z.dot(A1), q[0] - q[3] - alpha])
K = sp.Matrix([[12 * EI / LS**3, -6 * OD * EI / LS**2], [-6 * OD * EI / LS**2, 4 * EI / LS]])
R = sp.Matrix([[sp.cos(c3), -sp.sin(c3)], [sp.sin(c3), sp.cos(c3)]])
Dmp = R.T * sp.diag(c1**2, c2**2) * R

# kinetic energy of the two bodies; its Hessian in the speeds is the mass matrix
vel0 = C0.jacobian(qv) * qdv
vel1 = C1.jacobian(qv) * qdv
T = (m0 * vel0.dot(vel0) + m1 * vel1.dot(vel1) + i0 * qd[0]**2 + i1 * qd[3]**2) / 2
M = sp.hessian(T, qd)
# gravity (g sin gamma, -g cos gamma) in the x-z frame of the slope
field = sp.Matrix([g * sp.sin(gamma), -g * sp.cos(gamma)])
V = -m0 * field.dot(C0) - m1 * field.dot(C1) + (X.T * K * X)[0] / 2
G = X.jacobian(qv)
F = -sp.Matrix([sp.diff(V, qi) for qi in q]) - G.T * Dmp * G * qdv

footz = FOOT[1]
slot = (A1 - C0).dot(e0x) - r0x
footx_vel = ddt(FOOT[0])
cst = {  # (velocity-level expression, Jacobian row)
    "footz": (ddt(footz), sp.Matrix([[sp.diff(footz, qi) for qi in q]])),
    "slot": (ddt(slot), sp.Matrix([[sp.diff(slot, qi) for qi in q]])),
    "footx": (footx_vel, sp.Matrix([[sp.diff(footx_vel, v) for v in qd]])),
}
# d/dt (J q_t) with q_tt = 0: the velocity term of each constraint's acceleration
hterm = {c: ddt(cst[c][0]) for c in cst}
posexpr = {"footz": footz, "slot": slot}
states = [("stance", ["footz", "slot"], ["footz", "slot", "footx"]),
          ("freefall", ["slot"], ["slot"]),
          ("sliding", ["slot"], ["slot"]),
          ("cslide", ["slot", "footz"], ["slot", "footz"])]
args = list(P) + list(q) + list(qd)


def modal_damping(Jx, Mass, Kx, sd, qdot):
    """Damping force of the leaf spring's stiffer mode (coefficient sd): the
    modes of Kx on the deflections' mass matrix (J J^T)^-1 J M J^T (J J^T)^-1."""
    A = np.linalg.inv(Jx @ Jx.T)
    Mx = A @ (Jx @ Mass @ Jx.T) @ A
    w, Vv = np.linalg.eigh(Mx)
    S = Vv @ np.diag(np.sqrt(w)) @ Vv.T
    Si = np.linalg.inv(S)
    lam, U = np.linalg.eigh(Si @ Kx @ Si)
    Cm = U @ np.diag([0.0, sd]) @ U.T
    Cx = S @ Cm @ S
    return -(Jx.T @ Cx @ Jx) @ qdot


# ---- terms: the equations at given points -----------------------------------------


def terms(infile, outfile):
    def fn(e):
        return sp.lambdify(args, e, "numpy")

    f_M, f_F = fn(M), fn(F)
    f_J = {c: fn(cst[c][1]) for c in cst}
    f_h = {c: fn(hterm[c]) for c in cst}
    f_vel = {c: fn(cst[c][0]) for c in cst}
    f_pos = {c: fn(posexpr[c]) for c in posexpr}
    f_V, f_T = fn(V), fn(T)
    f_G, f_footx_row = fn(G), fn(sp.Matrix([[sp.diff(FOOT[0], qi) for qi in q]]))
    f_footxpos = fn(FOOT[0])
    f_comx = fn((m0 * q[1] + m1 * q[4]) / (m0 + m1))
    f_comz = fn((m0 * q[2] + m1 * q[5]) / (m0 + m1))
    f_K = fn(K)

    def nmdamp(vals, Mass, qdot):
        return modal_damping(np.array(f_G(*vals), dtype=float), Mass, np.array(f_K(*vals), dtype=float),
                             vals[16], qdot)

    data = open(infile).read().split()
    ncase = int(data[0])
    vals_all = np.array(data[1:], dtype=float).reshape(ncase, 50)
    out = []
    for row in vals_all:
        pars, x = row[:38], row[38:]
        vals = list(pars[:20]) + list(x)
        Mass = np.array(f_M(*vals), dtype=float)
        Fv = np.array(f_F(*vals), dtype=float).ravel()
        qdot = x[6:]
        # the modal damping hook adds its force while SD > 0
        damp = nmdamp(vals, Mass, qdot)
        if not vals[16] > 0:
            damp = np.zeros(6)
        for name, pc, vc in states:
            m = len(vc)
            n = 6 + m
            J = np.vstack([np.array(f_J[c](*vals), dtype=float) for c in vc])
            h = np.array([float(f_h[c](*vals)) for c in vc])
            MAT = np.zeros((n, n))
            MAT[:6, :6] = Mass
            MAT[6:, :6] = J
            MAT[:6, 6:] = J.T
            RHS = np.concatenate([Fv + damp, -h])
            if name == "cslide":
                # the foot friction hook: the footz multiplier acts along the
                # foot's horizontal direction, scaled by FootMu (entry 27)
                MATc = MAT.copy()
                MATc[:6, 7] = pars[27] * np.array(f_footx_row(*vals), dtype=float).ravel()
                sol = np.linalg.solve(MATc, RHS)
            else:
                sol = np.linalg.solve(MAT, RHS)
            out += list(MAT.ravel()) + list(RHS) + list(sol)
            out += [float(f_pos[c](*vals)) for c in pc]
            out += list(np.vstack([np.array(f_J[c](*vals), dtype=float) for c in pc]).ravel())
            out += [float(f_vel[c](*vals)) for c in vc]
            out += list(J.ravel())
            acc = sol[:6]
            for c in ("footz", "slot", "footx"):
                out.append(float(np.array(f_J[c](*vals), dtype=float).ravel() @ acc + f_h[c](*vals)))
        out += [float(f_pos["footz"](*vals)), float(f_vel["footz"](*vals)),
                float(f_pos["slot"](*vals)), float(f_vel["slot"](*vals)),
                float(f_vel["footx"](*vals)), float(f_footxpos(*vals)),
                float(f_V(*vals)), float(f_T(*vals)), float(f_comx(*vals)), float(f_comz(*vals))]
        out += list(np.array(f_footx_row(*vals), dtype=float).ravel())
        out += list(nmdamp(vals, Mass, qdot))
    with open(outfile, "w") as fh:
        fh.write("\n".join(repr(float(v)) for v in out) + "\n")


# ---- map, newton, jacobian: the return map integrated ---------------------------------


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
    """The model at given parameters; a state s holds positions then speeds."""

    def __init__(self, pars):
        at = dict(zip(P, pars[:20]))
        self.SD = pars[16]
        s_args = list(q) + list(qd)

        def fn(e):  # "math" functions take no matrices: a matrix as nested lists
            e = e.subs(at)
            return sp.lambdify(s_args, e.tolist() if isinstance(e, sp.MatrixBase) else e, "math")

        self.F = fn(F)
        self.G = fn(G)
        # the rows the two states use: footz, slot and footx in stance, slot in freefall
        self.rows = {c: (fn(cst[c][1]), fn(hterm[c])) for c in cst}
        self.footz = fn(footz)
        self.slot = fn(slot)
        self.M = np.array(M.subs(at).tolist(), dtype=float)
        self.K = np.array(K.subs(at).tolist(), dtype=float)
        self.states = {"stance": ["footz", "slot", "footx"], "freefall": ["slot"]}

    def damping(self, s):
        """Modal damping of the leaf spring's stiffer mode (coefficient SD)."""
        if not self.SD > 0:
            return np.zeros(DOF)
        return modal_damping(np.array(self.G(*s), dtype=float), self.M, self.K, self.SD, s[DOF:])

    def row(self, name, s):
        Jf, hf = self.rows[name]
        return np.array(Jf(*s), dtype=float).ravel(), hf(*s)

    def solve(self, s, state):
        """Accelerations and multipliers of the constrained system in state."""
        names = self.states[state]
        m = len(names)
        A = np.zeros((DOF + m, DOF + m))
        b = np.zeros(DOF + m)
        A[:DOF, :DOF] = self.M
        b[:DOF] = np.array(self.F(*s), dtype=float).ravel() + self.damping(s)
        for k, name in enumerate(names):
            J, h = self.row(name, s)
            A[DOF + k, :DOF] = J
            A[:DOF, DOF + k] = J
            b[DOF + k] = -h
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
            J, _ = self.row(name, s)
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
                J, h = self.row("footz", s)
                if J @ acc + h < 0:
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
            J = np.array([self.row(n, s)[0][free_q] for n in ("footz", "slot")])
            s[free_q] -= np.linalg.solve(J, e)
        # Velocity constraints of stance: linear in the unknown speeds.
        free_v = [i for i in range(DOF) if (DOF + i) not in known]
        Jv = np.array([self.row(n, s)[0] for n in self.states["stance"]])
        known_v = [i for i in range(DOF) if i not in free_v]
        rhs = -Jv[:, known_v] @ s[[DOF + i for i in known_v]]
        s[[DOF + i for i in free_v]] = np.linalg.solve(Jv[:, free_v], rhs)
        return s


def walk(mode, state_file, pars_file, mapindex_file):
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

        def Pm(xx, **kw):
            _, s = model.return_map(model.full_state(xx, mapindex, s0[1]), **kw)
            return np.array([s[k] for k in mapindex])
        F0 = Pm(x) - x
        # The Jacobian need not be precise for one step from near the root:
        # forward differences at a looser tolerance.
        h = 1e-6
        J = np.zeros((len(x), len(x)))
        for j in range(len(x)):
            xp = x.copy()
            xp[j] += h
            J[:, j] = ((Pm(xp, rtol=1e-10, atol=1e-11) - xp) - F0) / (xp[j] - x[j])
        xstar = x - np.linalg.solve(J, F0)
        print("fixedpoint " + " ".join("%.17g" % v for v in xstar))
        print("residual %.17g" % np.max(np.abs(F0)))
    else:
        x = np.array([s0[k] for k in mapindex])

        def Pm(xx):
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
            J[:, j] = (Pm(xp) - Pm(xm)) / (xp[j] - xm[j])
        w = np.linalg.eigvals(J)
        print("eigenvalues " + " ".join("%.17g %.17g" % (z.real, z.imag) for z in w))
        print("singularvalues " + " ".join("%.17g" % v for v in np.linalg.svd(J, compute_uv=False)))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "terms" and len(sys.argv) == 4:
        terms(sys.argv[2], sys.argv[3])
    elif mode in ("map", "newton", "jacobian") and len(sys.argv) == 5:
        walk(mode, *sys.argv[2:5])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
