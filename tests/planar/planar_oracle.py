"""Independent reference values for the planar hopping-robot model.

Derives the model from its geometry with SymPy: body points, spring
coordinates, potential energy, damping, the constraints footz, slot (position)
and footx (velocity), the bordered systems [[M, J^T], [J, 0]] [q_tt; y] =
[F; -(dJ/dt) q_t] of the four contact states, and modal damping by the
symmetric eigen-decompositions of NumPy.

usage: planar_oracle.py INPUT OUTPUT
INPUT:  the number of cases, then per case 38 parameters and 12 state entries.
OUTPUT: per case, whitespace-separated, in this order:
  per state (stance, freefall, sliding, cslide), n = 6 + m:
    MAT (n*n, row-major), RHS (n, with the modal damping force while SD > 0),
    solution of MAT x = RHS (n; in cslide of the system with the foot
    friction column, FootMu times the foot's horizontal-force vector),
    CstErr_Pos (p), CstJac_Pos (p*6), CstErr_Vel (m), CstJac_Vel (m*6),
    footz_tt, slot_tt, footx_t with the accelerations of that state
  footz, footz_t, slot, slot_t, footx, Foot_x, PE, KE, COMx, COMz,
  the horizontal-force vector of the foot (6), the modal damping force (6).
"""
import sys
import numpy as np
import sympy as sp

names = ("m0 i0 m1 i1 r0x r0z r1x r1z l1 rfoot alpha g gamma EI LSpring ODMult SD "
         "c1 c2 c3").split()
P = sp.symbols(names)
(m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LS, OD, SD,
 c1, c2, c3) = P
q = sp.symbols("q0:6")
qd = sp.symbols("qd0:6")
t = sp.Symbol("t")


def Ry(a, v):
    """Body frame (x, z) to the plane, pitch a about y."""
    return sp.Matrix([v[0] * sp.cos(a) + v[1] * sp.sin(a), -v[0] * sp.sin(a) + v[1] * sp.cos(a)])


C0 = sp.Matrix([q[1], q[2]])
C1 = sp.Matrix([q[4], q[5]])
A0 = C0 + Ry(q[0], (r0x, r0z))
A1 = C1 + Ry(q[3], (r1x, r1z))
e0x = Ry(q[0], (1, 0))
e0z = Ry(q[0], (0, 1))
FOOT = C1 + Ry(q[3], (r1x, rfoot - (l1 - r1z))) - sp.Matrix([q[3] * rfoot, rfoot])
X = sp.Matrix([e0z.dot(A0) - e0z.dot(A1), q[0] - q[3] - alpha])
K = sp.Matrix([[12 * EI / LS**3, -6 * OD * EI / LS**2], [-6 * OD * EI / LS**2, 4 * EI / LS]])
R = sp.Matrix([[sp.cos(c3), -sp.sin(c3)], [sp.sin(c3), sp.cos(c3)]])
Dmp = R.T * sp.diag(c1**2, c2**2) * R

qv = sp.Matrix(q)
qdv = sp.Matrix(qd)


def ddt(expr):
    return sum(sp.diff(expr, q[i]) * qd[i] for i in range(6))


# kinetic energy of the two bodies; its Hessian in the speeds is the mass matrix
vel0 = C0.jacobian(qv) * qdv
vel1 = C1.jacobian(qv) * qdv
T = (m0 * vel0.dot(vel0) + m1 * vel1.dot(vel1) + i0 * qd[0]**2 + i1 * qd[3]**2) / 2
M = sp.hessian(T, qd)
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
posexpr = {"footz": footz, "slot": slot}
states = [("stance", ["footz", "slot"], ["footz", "slot", "footx"]),
          ("freefall", ["slot"], ["slot"]),
          ("sliding", ["slot"], ["slot"]),
          ("cslide", ["slot", "footz"], ["slot", "footz"])]
args = list(P) + list(q) + list(qd)


def fn(e):
    return sp.lambdify(args, e, "numpy")


f_M, f_F = fn(M), fn(F)
f_J = {c: fn(cst[c][1]) for c in cst}
f_h = {c: fn(ddt(cst[c][0])) for c in cst}  # d/dt (J q_t) with q_tt = 0
f_vel = {c: fn(cst[c][0]) for c in cst}
f_pos = {c: fn(posexpr[c]) for c in posexpr}
f_V, f_T = fn(V), fn(T)
f_G, f_footx_row = fn(G), fn(sp.Matrix([[sp.diff(FOOT[0], qi) for qi in q]]))
f_footxpos = fn(FOOT[0])
f_comx = fn((m0 * q[1] + m1 * q[4]) / (m0 + m1))
f_comz = fn((m0 * q[2] + m1 * q[5]) / (m0 + m1))
f_K = fn(K)


def nmdamp(vals, Mass, qdot):
    Jx = np.array(f_G(*vals), dtype=float)
    A = np.linalg.inv(Jx @ Jx.T)
    Mx = A @ (Jx @ Mass @ Jx.T) @ A
    w, Vv = np.linalg.eigh(Mx)
    S = Vv @ np.diag(np.sqrt(w)) @ Vv.T
    Si = np.linalg.inv(S)
    Kt = Si @ np.array(f_K(*vals), dtype=float) @ Si
    lam, U = np.linalg.eigh(Kt)
    Cm = U @ np.diag([0.0, vals[16]]) @ U.T
    Cx = S @ Cm @ S
    return -(Jx.T @ Cx @ Jx) @ qdot


def main():
    data = open(sys.argv[1]).read().split()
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
    with open(sys.argv[2], "w") as fh:
        fh.write("\n".join(repr(float(v)) for v in out) + "\n")


if __name__ == "__main__":
    main()
