// What the planar hopper programs tolbin2 to tolbin9 share: the geometry of main body and
// leg, the bodies, the leaf spring and its damping, the slope gravity, the five constraints of
// the three contact states, the three events, and the user functions whose texts are the same
// in several versions (among them the common tail of sixteen registrations).
//
// Two rules make a program's generated files the same as if it made every generator call
// itself:
//  - nothing here creates an algebra symbol. The program creates its parameter symbols itself,
//    after the generator and before any other expression, and passes references to them in
//    (hopper::mechanics_symbols, hopper::damping_symbols, hopper::damped_parameters). The global
//    coordinates q0..q5 and q0_t..q5_t are used as they are.
//  - every helper makes the generator calls, in the order and with the expression trees and
//    the exact-integer / floating-point kinds of the programs that call it. Forming an
//    expression declares nothing, so only the order of the calls matters; a program whose
//    order differs calls the smaller helpers in its own order.
//
// Texts are the model's source, which the generator copies unchanged into the generated
// files; they are kept verbatim, including statements switched off by a false condition.
#pragma once

#include "stable_order.h"
#include "toolkit.h"
#include "EOM_Generator.h"
#include "parameter_sets.h"

#include <iostream>

namespace hopper {

using GiNaC::ex;
using GiNaC::lst;
using GiNaC::matrix;
using GiNaC::symbol;

// ---- parameter symbols (created by the program, referred to here) ---------------------------

// The parameters the mechanics reads: masses and pitch inertias, the attachment points
// (r0x, r0z on the main body, r1x, r1z on the leg), leg length l1 and foot radius rfoot, the
// spring's rest angle alpha, gravity g on the slope gamma, the spring's EI, LSpring, ODMult.
struct mechanics_symbols {
    const symbol &m0, &i0, &m1, &i1, &r0x, &r0z, &r1x, &r1z, &l1, &rfoot, &alpha, &g, &gamma,
        &EI, &LSpring, &ODMult;
};

// The damping matrix's principal coefficients c1, c2 and the angle c3 of its axes.
struct damping_symbols {
    const symbol &c1, &c2, &c3;
};

// The parameters of the hopper with a damping matrix and the slope deviation switch SlopeFlag
// (versions 7 to 9), 29 in their declaration order. Version 6, without SlopeFlag, declares its
// 28 itself.
struct damped_parameters {
    const symbol &m0, &i0, &m1, &i1, &r0x, &r0z, &r1x, &r1z, &l1, &rfoot, &alpha, &g, &gamma,
        &EI, &LSpring, &ODMult, &SD, &c1, &c2, &c3, &ISFFlag, &ISF, &ISFNumer, &ISFDenom,
        &CtrlFlag, &SlopeFlag, &PerN, &CtrlVel, &CtrlGain;

    mechanics_symbols mechanics() const
    {
        return {m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LSpring, ODMult};
    }
    damping_symbols damping() const { return {c1, c2, c3}; }
};

// The parameters of a hopper declared in bulk from a compiled-in set (versions 3 to 5), 25 in
// their index order (the order of the two bulk lists): the mechanics, SD, the sliding-force terms, CtrlFlag, PerN and the controller's two
// own parameters (Ctrlgamma and CtrlKE in version 3, CtrlE and CtrlK in 4, CtrlVel and
// CtrlGain in 5).
struct bulk_parameters {
    const symbol &m0, &i0, &m1, &i1, &r0x, &r0z, &r1x, &r1z, &l1, &rfoot, &alpha, &g, &gamma,
        &EI, &LSpring, &ODMult, &SD, &ISFFlag, &ISF, &ISFNumer, &ISFDenom, &CtrlFlag, &PerN,
        &ctrl_a, &ctrl_b;

    mechanics_symbols mechanics() const
    {
        return {m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LSpring, ODMult};
    }
    // the two bulk lists: m0 .. gamma, then EI .. ctrl_b
    lst list1() const { return lst{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma}; }
    lst list2() const
    {
        return lst{EI, LSpring, ODMult, SD, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, PerN, ctrl_a, ctrl_b};
    }
};

// The parameter relations of versions 7 to 9, in declaration order. Values with a decimal
// point are floating-point numbers; the flags and the sliding-force terms are exact zeros.
inline lst damped_parameter_values(const damped_parameters& s)
{
    return lst{s.m0 == 1.0,
               s.i0 == 0.54845144364534,
               s.m1 == 0.02360248447205,
               s.i1 == 0.0033740517734064,
               s.r0x == -0.025586721258463,
               s.r0z == 0.087441456868012,
               s.r1x == 0.16970750127343,
               s.r1z == 0.45068256921053,
               s.l1 == 1.0,
               s.rfoot == 0.079086229344339,
               s.alpha == 0.34635408986103,
               s.g == 1.0,
               s.gamma == 0.079,
               s.EI == 0.37490834427996,
               s.LSpring == 0.24656295030882,
               s.ODMult == 1.0,
               s.SD == 0.0,
               s.c1 == 0.0,
               s.c2 == 0.0,
               s.c3 == 0.0,
               s.ISFFlag == 0,
               s.ISF == 0,
               s.ISFNumer == 0,
               s.ISFDenom == 0,
               s.CtrlFlag == 0,
               s.SlopeFlag == 0,
               s.PerN == 1.0,
               s.CtrlVel == 0.045,
               s.CtrlGain == 0.09};
}

// ---- parameters, initial values, section ----------------------------------------------------

// One Add_Parameter per relation, in list order (the index of a parameter is its place).
inline void add_parameters(EOM_Generator& eom, const lst& rels)
{
    for (const ex& r : rels)
        eom.Add_Parameter(r);
}

// One Add_Variable per relation, in list order.
inline void add_variables(EOM_Generator& eom, const lst& rels)
{
    for (const ex& r : rels)
        eom.Add_Variable(r);
}

// The state vector: positions q0 .. q5, then velocities q0_t .. q5_t.
inline lst state_symbols()
{
    return lst{q0, q1, q2, q3, q4, q5, q0_t, q1_t, q2_t, q3_t, q4_t, q5_t};
}

// q0 == values[0], ..., q5 == values[5], q0_t == values[6], ..., q5_t == values[11]: the
// initial values in state-vector order, each value of the kind it is given in.
inline lst initial_value_relations(const lst& values)
{
    const lst state = state_symbols();
    lst rels;
    for (unsigned i = 0; i < 12; ++i)
        rels.append(state.op(i) == values.op(i));
    return rels;
}

// Versions 2 to 5: a compiled-in set declared in bulk, one Set_Parameters with the two lists
// joined, then one Set_Variables with the twelve initial values. Version 2 names the symbols
// of its two lists itself (its second list carries no PerN).
using bulk_set = parameter_sets::parameter_set<25, 12>;

inline void declare_set(EOM_Generator& eom, const lst& list1_symbols, const lst& list2_symbols,
                        const bulk_set& set)
{
    const lst list1 = parameter_sets::relations(list1_symbols, set.parameters);
    const lst list2 = parameter_sets::relations(list2_symbols, set.parameters, list1.nops());
    eom.Set_Parameters(concat_lists(list1, list2));
    eom.Set_Variables(parameter_sets::relations(state_symbols(), set.initial_values));
}

inline void declare_set(EOM_Generator& eom, const bulk_parameters& par, const bulk_set& set)
{
    declare_set(eom, par.list1(), par.list2(), set);
}

// The initial state of versions 6 to 9 (all doubles).
inline lst initial_values()
{
    return initial_value_relations(lst{-0.2726334745519226, 8.737161825993345, 0.9027867872536133,
                                       -0.2324767343033931, 8.723081043557833, 0.5982735532585686,
                                       -0.01725310834505359, 0.4635473286530952,
                                       -0.1931738964876633, 0.3942341569407376,
                                       0.2358598698888313, 0.04803292473436813});
}

// The Poincare section: pitch and height of the main body, pitch of the leg, with their rates.
inline lst poincare_section()
{
    return lst{q0, q0_t, q2, q2_t, q3, q3_t};
}

// ---- geometry ---------------------------------------------------------------------------------

// Coordinates: q0 pitch, q1 x, q2 z of the main body (body 0); q3, q4, q5 the same of the leg
// (body 1). All motion in the x-z plane, rotations about y.
struct geometry {
    matrix I0, I1;    // inertias [0, i0, 0], [0, i1, 0] (diagonals)
    matrix P0, O0;    // centre of mass and orientation angles of the main body
    matrix A0;        // spring attachment point on the main body
    matrix P1, O1;    // the same of the leg
    matrix A1;        // attachment point on the leg
    matrix FOOT;      // contact point of the rolling foot
    matrix world_z;   // [0, 0, 1]
    matrix world_x;   // [1, 0, 0]
    matrix e0x, e0z;  // x and z axes of the main body
};

inline geometry make_geometry(const mechanics_symbols& p)
{
    geometry s;
    s.I0 = matrix(3, 1, lst{0, p.i0, 0});
    s.I1 = matrix(3, 1, lst{0, p.i1, 0});
    s.P0 = matrix(3, 1, lst{q1, 0, q2});
    s.O0 = matrix(3, 1, lst{0, q0, 0});
    s.A0 = matsimp(s.P0 + Ry(q0) * matrix(3, 1, lst{p.r0x, 0, p.r0z}));
    s.P1 = matrix(3, 1, lst{q4, 0, q5});
    s.O1 = matrix(3, 1, lst{0, q3, 0});
    s.A1 = matsimp(s.P1 + Ry(q3) * matrix(3, 1, lst{p.r1x, 0, p.r1z}));
    // rfoot below the foot circle's centre; x carries the rolled-off arc -q3 rfoot
    s.FOOT = matsimp(s.P1 + Ry(q3) * matrix(3, 1, lst{p.r1x, 0, -(p.l1 - p.r1z) + p.rfoot}) -
                     matrix(3, 1, lst{q3 * p.rfoot, 0, p.rfoot}));
    s.world_z = matrix(3, 1, lst{0, 0, 1});
    s.world_x = matrix(3, 1, lst{1, 0, 0});
    s.e0x = matsimp(Ry(q0) * matrix(3, 1, lst{1, 0, 0}));
    s.e0z = matsimp(Ry(q0) * matrix(3, 1, lst{0, 0, 1}));
    return s;
}

// Body 0 the main body, body 1 the leg, no applied forces.
inline void add_bodies(EOM_Generator& eom, const mechanics_symbols& p, const geometry& s)
{
    eom.Add_Body(p.m0, s.I0, s.P0, s.O0, matrix(6, 1));
    eom.Add_Body(p.m1, s.I1, s.P1, s.O1, matrix(6, 1));
}

// ---- leaf spring, damping, gravity --------------------------------------------------------------

// Cantilever stiffness for tip deflection and tip rotation, the coupling entries times ODMult
// (the two off-diagonal entries built separately).
inline matrix spring_stiffness(const mechanics_symbols& p)
{
    return matrix(2, 2, lst{(12.0 * p.EI) / pow(p.LSpring, 3), ((-p.ODMult) * 6.0 * p.EI) / pow(p.LSpring, 2),
                            ((-p.ODMult) * 6.0 * p.EI) / pow(p.LSpring, 2), (4.0 * p.EI) / p.LSpring});
}

// The spring's deflections: the attachment points apart along the main body's z axis (two
// separately evaluated scalar products, the main body's first), and the relative pitch less
// the rest angle.
inline matrix spring_deflection(const mechanics_symbols& p, const geometry& s)
{
    const ex x0 = ex(s.A0.transpose() * s.e0z).evalm().op(0) - ex(s.A1.transpose() * s.e0z).evalm().op(0);
    return matrix(2, 1, lst{x0, (q0 - q3) - p.alpha});
}

// The principal damping values: diag(c1, c2) (version 6) or diag(c1 c1, c2 c2) (7 to 9).
enum class damping_form { plain, squared };

inline matrix damping_diagonal(const damping_symbols& c, damping_form form)
{
    if (form == damping_form::squared)
        return matrix(2, 2, lst{c.c1 * c.c1, 0, 0, c.c2 * c.c2});
    return matrix(2, 2, lst{c.c1, 0, 0, c.c2});
}

// R^T D R with R the rotation by c3.
inline matrix damping_matrix(const matrix& D, const symbol& c3)
{
    const matrix R(2, 2, lst{cos(c3), -sin(c3), sin(c3), cos(c3)});
    return matsimp(R.transpose() * D * R);
}

// "cmat=", a line end, the matrix in the default print form and no line end after it.
inline void print_damping_matrix(const matrix& Cmat)
{
    std::cout << "cmat=" << std::endl << ex(Cmat);
}

// Gravity of magnitude g: g sin(gamma) along x (down the slope) and -g cos(gamma) along z.
inline void add_slope_gravity(EOM_Generator& eom, const mechanics_symbols& p)
{
    eom.Add_Acceleration_Field(lst{p.g * sin(p.gamma), 0, (-p.g) * cos(p.gamma)});
}

// ---- constraints ----------------------------------------------------------------------------------

// Offset of the leg's attachment point from the slot line of the main body (the line through
// A0 along the main body's z axis).
inline ex slot_expression(const mechanics_symbols& p, const geometry& s)
{
    return matsimp(matsimp(s.A1 - s.P0).transpose() * s.e0x)(0, 0) - p.r0x;
}

// stance: rolling without slip (footx, velocity level), the foot on the ground (footz) and
// the slot; freefall and sliding: the slot only. The simulation starts in init_state.
inline void add_contact_states(EOM_Generator& eom, const geometry& s, const ex& slot,
                               const std::string& init_state = "stance")
{
    eom.Add_Constraint("stance", "velocity", "footx", eom.ImplicitDiff(s.FOOT(0, 0)));
    eom.Add_Constraint("stance", "position", "footz", s.FOOT(2, 0));
    eom.Add_Constraint("stance", "position", "slot", slot);
    eom.Add_Constraint("freefall", "position", "slot", slot);
    eom.Add_Constraint("sliding", "position", "slot", slot);
    eom.Set_State_Init(init_state);
}

// ---- the whole mechanics ----------------------------------------------------------------------------

// The expressions the user functions use again.
struct mechanics {
    geometry geo;
    matrix K;    // spring stiffness
    matrix X;    // spring deflections
    matrix Cmat; // damping matrix (versions 6 to 9; left 1 x 1 zero without damping)
    ex slot;     // slot expression
};

// Versions 2 to 5: bodies, K, X, the spring, gravity, the constraints and the initial state
// (version 2 starts in freefall).
inline mechanics declare_mechanics(EOM_Generator& eom, const mechanics_symbols& p,
                                   const std::string& init_state = "stance")
{
    mechanics m;
    m.geo = make_geometry(p);
    add_bodies(eom, p, m.geo);
    m.K = spring_stiffness(p);
    m.X = spring_deflection(p, m.geo);
    eom.Add_LeafSpring(m.X, m.K);
    add_slope_gravity(eom, p);
    m.slot = slot_expression(p, m.geo);
    add_contact_states(eom, m.geo, m.slot, init_state);
    return m;
}

// Versions 6 to 9: as above with the damping matrix R^T D R on the same deflections, declared
// after the spring; print_cmat prints it (versions 7 to 9) before X is formed.
inline mechanics declare_damped_mechanics(EOM_Generator& eom, const mechanics_symbols& p,
                                          const damping_symbols& c, damping_form form, bool print_cmat)
{
    mechanics m;
    m.geo = make_geometry(p);
    add_bodies(eom, p, m.geo);
    m.K = spring_stiffness(p);
    m.Cmat = damping_matrix(damping_diagonal(c, form), c.c3);
    if (print_cmat)
        print_damping_matrix(m.Cmat);
    m.X = spring_deflection(p, m.geo);
    eom.Add_LeafSpring(m.X, m.K);
    eom.Add_DampingMatrix(m.X, m.Cmat);
    add_slope_gravity(eom, p);
    m.slot = slot_expression(p, m.geo);
    add_contact_states(eom, m.geo, m.slot);
    return m;
}

// Versions 7 to 9 up to their user functions: the damped parameters, the initial values and
// the section, then the mechanics with the damping R^T diag(c1^2, c2^2) R, "cmat=" printed.
inline mechanics declare_damped_model(EOM_Generator& eom, const damped_parameters& par)
{
    add_parameters(eom, damped_parameter_values(par));
    add_variables(eom, initial_values());
    eom.Set_Poincare_Map(poincare_section());
    return declare_damped_mechanics(eom, par.mechanics(), par.damping(), damping_form::squared, true);
}

// Versions 3 to 5 up to their user functions: the set, the section, then the mechanics
// without a damping matrix.
inline mechanics declare_bulk_model(EOM_Generator& eom, const bulk_parameters& par, const bulk_set& set)
{
    declare_set(eom, par, set);
    eom.Set_Poincare_Map(poincare_section());
    return declare_mechanics(eom, par.mechanics());
}

// ---- events ----------------------------------------------------------------------------------------

// Touch-down (freefall, with an impact into stance), lift-off (stance), end of sliding.
inline void add_events(EOM_Generator& eom)
{
    eom.Add_Event("freefall", "guard_footz()<0 && guard_footz_t()<0", "guard_footz,guard_footz_t",
                  "DoImpact(stance);", "cst_force_footz(stance)>0.0 || guard_footz_tt(freefall)<0.0",
                  "ChangeState(stance);", "ChangeState(freefall);");
    eom.Add_Event("stance", "cst_force_footz()<0", "cst_force_footz",
                  "set_sliding_flag(0.0); ChangeState(freefall);", "slide_dpower()<0.0", "",
                  "set_sliding_flag(0.0); ChangeState(freefall);");
    eom.Add_Event("sliding", "neg_slide_power()<=0", "neg_slide_power", "set_sliding_flag(0.0);",
                  "cst_force_footz(stance)>0.0", "ChangeState(stance);", "ChangeState(freefall);");
}

// ---- function texts shared by several versions ------------------------------------------------------

namespace texts {

// section test: an impact into stance whose count is a multiple of int(PerN)
inline constexpr const char* map_function =
    "return(Impact && (State==stance) && ImpactCounter%int(PerN)==0);";
// simulation time in real units (versions 7 to 9)
inline constexpr const char* real_time = "return GetTime()*0.14411340102579;";
inline constexpr const char* pemod = "return PE()+(m0+m1)*g*q1*sin(gamma);";
inline constexpr const char* temod = "return PEmod()+KE();";
inline constexpr const char* q3_t_init = "return VariablesSet(9);";
inline constexpr const char* q0_t_init = "return VariablesSet(6);";
// change of TE since the previous call (versions 2 to 8)
inline constexpr const char* delta_te =
    "\t\t\t       static double teprev=0.0;\t\t\t       double result,tecurr;                               "
    "tecurr=TE();\t\t\t       result=tecurr-teprev;                               "
    "teprev=tecurr;\t\t\t       return result;";
// change of Foot_x since the previous impact (versions 3 to 8)
inline constexpr const char* hop_length =
    "\t\t\t       static double prev=0.0;\t\t\t       double result=0.0;\t\t\t       "
    "double curr=0.0;\t\t\t       if(Impact){curr=Foot_x();\t\t\t       "
    "result=curr-prev;\t\t\t       prev=curr;}\t\t\t       if(ImpactCounter==1){result=0.0;}\t\t\t       "
    "return result;";
// launch control for the first CtrlFlag map iterations (versions 6 and 7)
inline constexpr const char* launchcontrol_map_count =
    "double temp0, temp1;\t\t\t   if(CtrlFlag && MapCounter<CtrlFlag){ "
    "temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); "
    "RHS(0)-=temp0; RHS(1)-=temp1; }";
inline constexpr const char* set_sliding_flag = "ISFFlag=d;";
inline constexpr const char* get_isf_force =
    "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());";
inline constexpr const char* neg_slide_power = "return -get_ISFForce()*guard_footx_t();";
inline constexpr const char* slide_dpower = "return get_ISFForce()*guard_footx_tt(freefall);";
// modal damping of the leaf spring (versions 3 to 8)
inline constexpr const char* nmdamp =
    "\t\t     bool verbose=false;\t\t     dcovector result;\t\t     "
    "dgematrix T=lsjac(InVec);\t\t     dgematrix Tt=t(T);\t\t     "
    "dgematrix TTt=T*Tt;\t\t     dgematrix TTti=i(TTt);\t\t     "
    "dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;                     "
    "dgematrix Mxsqrt=Mx.sqrt();                     dgematrix Mxsqrti=i(Mxsqrt);\t\t     "
    "dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;\t\t     if(verbose){\t\t     "
    "cout<<\"T\"<<T<<endl;                     cout<<\"TTt\"<<TTt<<endl;\t\t     "
    "cout<<\"TTti\"<<TTti<<endl;\t\t     cout<<\"Mx\"<<Mx<<endl;\t\t     "
    "cout<<\"Mxsqrt\"<<Mxsqrt<<endl;\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;\t\t     "
    "cout<<\"Kxp\"<<Kxp<<endl;\t\t\t}\t\t     dcovector d;\t\t     "
    "dgematrix Z;                     Kxp.dsyev(d,Z);\t\t     "
    "dgematrix Ceta(Kxp.m,Kxp.n);                     Ceta.zero();\t\t     "
    "Ceta(1,1)=SD;\t\t     dgematrix Cxp=Z*Ceta*t(Z);                     "
    "dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;\t\t     dgematrix Cq=Tt*Cx*T;                     "
    "result=-Cq*Velocities(InVec);\t\t     if(verbose){\t\t     "
    "cout<<\"d\"<<d<<endl;\t\t     cout<<\"Z\"<<Z<<endl;\t\t     "
    "cout<<\"Ceta\"<<Ceta<<endl;\t\t     cout<<\"Cxp\"<<Cxp<<endl;\t\t     "
    "cout<<\"Cx\"<<Cx<<endl;\t\t     cout<<\"Cq\"<<Cq<<endl;\t\t     "
    "cout<<\"result\"<<t(result)<<endl;\t\t\t}\t\t     return result;\t\t     ";
// the modal damping added in every state (versions 3 to 7)
inline constexpr const char* add_nmdamp_always =
    "dcovector damp;\t\t\t if(true){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){"
    "RHS(i)+=damp(i);} }";
inline constexpr const char* rcontact_denom =
    "double result;\t\t\t result=(t((rcontact_jac(InVec).supermatrix(3,MAT.m))*i(MAT)*"
    "(rcontact_force(InVec).supermatrix(MAT.n,1)))*rcontact_nhat(InVec))(0,0);\t\t\t return result;";
inline constexpr const char* rcontact_isf =
    "ISFFlag=0.0;\t\t\t ISFNumer=-rcontact_numer(InVec,Get_Accelerations());                         "
    "ISFFlag=1.0;\t\t\t ISFDenom=rcontact_denom(InVec, MAT);\t\t\t ISF=ISFNumer/ISFDenom;\t\t\t "
    "if(false){cout<<Counter<<\": ISF=\"<<ISF<<\" ISFNumer=\"<<ISFNumer<<\" ISFDenom=\"<<ISFDenom<<endl;}"
    "\t\t\t return ISF;";
inline constexpr const char* rcontact_frictionforce =
    "return rcontact_force(InVec)*rcontact_isf(InVec, MAT);";
inline constexpr const char* add_isf =
    "dgematrix result;\t\t\t   if(State==sliding && ISFFlag==1.0){ "
    "result=rcontact_frictionforce(InVec, MAT); for(uint i=0; i<result.m; ++i){"
    "RHS(i)+=result(i,0);} }else{ ISF=0.0; }";

} // namespace texts

// ---- user functions --------------------------------------------------------------------------------

// The section test; version 2 takes every impact into stance (its own text).
inline void add_map_function(EOM_Generator& eom, const char* text = texts::map_function)
{
    eom.Add_Function<char const*>("inline bool", "Map_Function", "", text);
}

// A printable "inline double" without arguments whose body is a text.
inline void add_printable_text(EOM_Generator& eom, const std::string& name, const char* text)
{
    eom.Add_Function_Printable<char const*>("inline double", name, "", text);
}

inline void add_real_time(EOM_Generator& eom)
{
    add_printable_text(eom, "RealTime", texts::real_time);
}

// PEmod (the potential with the slope's share along x added back) and TEmod.
inline void add_energy_printables(EOM_Generator& eom)
{
    add_printable_text(eom, "PEmod", texts::pemod);
    add_printable_text(eom, "TEmod", texts::temod);
}

// The set initial pitch rates of the leg and of the main body.
inline void add_initial_rate_printables(EOM_Generator& eom)
{
    add_printable_text(eom, "q3_t_init", texts::q3_t_init);
    add_printable_text(eom, "q0_t_init", texts::q0_t_init);
}

inline void add_foot_x(EOM_Generator& eom, const geometry& s)
{
    eom.Add_Function_Printable<ex>("inline double", "Foot_x", "", s.FOOT(0, 0));
}

// Versions 4 to 8: [RealTime,] PEmod, TEmod, q3_t_init, q0_t_init, DeltaTE, Foot_x, HopLength.
inline void add_printables(EOM_Generator& eom, const geometry& s, bool real_time)
{
    if (real_time)
        add_real_time(eom);
    add_energy_printables(eom);
    add_initial_rate_printables(eom);
    add_printable_text(eom, "DeltaTE", texts::delta_te);
    add_foot_x(eom, s);
    add_printable_text(eom, "HopLength", texts::hop_length);
}

// The sliding flag and the power of the sliding force, for the events.
inline void add_sliding_power_functions(EOM_Generator& eom)
{
    eom.Add_Function<char const*>("inline void", "set_sliding_flag", "double d", texts::set_sliding_flag);
    eom.Add_Function<char const*>("inline double", "get_ISFForce", "", texts::get_isf_force);
    eom.Add_Function<char const*>("inline double", "neg_slide_power", "", texts::neg_slide_power);
    eom.Add_Function<char const*>("inline double", "slide_dpower", "", texts::slide_dpower);
}

// The stiffness as a matrix of numbers and the Jacobian of the deflections by q.
inline void add_spring_functions(EOM_Generator& eom, const mechanics& m)
{
    eom.Add_Function<matrix>("inline dgematrix", "Kx", "", m.K);
    eom.Add_Function_EOM<matrix>("inline dgematrix", "lsjac", "dcovector InVec",
                                 eom.ImplicitJacobian(m.X, eom.q_t));
}

// nmdamp and its force hook add_nmdamp, whose text differs between versions.
inline void add_modal_damping(EOM_Generator& eom, const char* add_nmdamp_text)
{
    eom.Add_Function_EOM<char const*>("inline dcovector", "nmdamp", "dcovector InVec", texts::nmdamp);
    eom.Add_OnTheFly_Force<char const*>("inline void", "add_nmdamp(InVec)", "dcovector InVec",
                                        add_nmdamp_text);
}

// The contact point's vertical acceleration, the contact normal, the contact Jacobian and the
// generalised force of a unit force along x at the contact point of the leg (body 1).
inline void add_contact_kinematics(EOM_Generator& eom, const geometry& s)
{
    const matrix FOOT_tt = GiNaC::ex_to<matrix>(eom.ImplicitDiff(s.FOOT, 2));
    eom.Add_Function_EOM<ex>("inline double", "rcontact_numer", "dcovector InVec, dcovector LHS_EOM",
                             matsimp(FOOT_tt.transpose() * s.world_z)(0, 0));
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_nhat", "dcovector InVec", s.world_z);
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_jac", "dcovector InVec",
                                 eom.ImplicitJacobian(s.FOOT, eom.q_t));
    // the model's order of the calls: RCM_Body, Body_Force_XForm, then Get_T
    const matrix B = eom.Body_Force_XForm(1, ex(s.FOOT - eom.RCM_Body(1)).evalm());
    const matrix T = eom.Get_T();
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_force", "dcovector InVec",
                                 matsimp(T.transpose() * B * s.world_x));
}

// The sliding force ISF that holds the contact point's vertical acceleration at zero, and its
// hook, which adds it in sliding while ISFFlag is 1.0.
inline void add_sliding_force(EOM_Generator& eom)
{
    const char* eom_mat_args = "dcovector InVec, dgematrix MAT";
    eom.Add_Function_EOM<char const*>("inline double", "rcontact_denom", eom_mat_args, texts::rcontact_denom);
    eom.Add_Function_EOM<char const*>("inline double", "rcontact_isf", eom_mat_args, texts::rcontact_isf);
    eom.Add_Function_EOM<char const*>("inline dgematrix", "rcontact_frictionforce", eom_mat_args,
                                      texts::rcontact_frictionforce);
    eom.Add_OnTheFly_Force<char const*>("inline void", "add_isf(InVec,MATTemp)", eom_mat_args,
                                        texts::add_isf);
}

// The sixteen registrations that end the user functions of versions 3 to 8: set_sliding_flag,
// get_ISFForce, neg_slide_power, slide_dpower, Kx, lsjac, nmdamp, add_nmdamp, rcontact_numer,
// rcontact_nhat, rcontact_jac, rcontact_force, rcontact_denom, rcontact_isf,
// rcontact_frictionforce, add_isf.
inline void add_common_tail(EOM_Generator& eom, const mechanics& m, const char* add_nmdamp_text)
{
    add_sliding_power_functions(eom);
    add_spring_functions(eom, m);
    add_modal_damping(eom, add_nmdamp_text);
    add_contact_kinematics(eom, m.geo);
    add_sliding_force(eom);
}

} // namespace hopper
