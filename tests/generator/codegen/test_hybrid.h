// A minimal simulator class for one model's generated fragments: the members that the
// generated-code contract names, sized per state as the contract asks, and the fragments
// included as the bodies of the members that the simulation runtime gives them. The include
// path selects the model's cfiles/ directory. Only for the tests of the code generator.
#pragma once

#include "numerics/cpplapack.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace std;
typedef unsigned int uint;

class Hybrid {
public:
#include "vars_static.c"
#include "vars_declare.c"
#include "auto_temporary_declares.h"

    dcovector Variables, Parameters;          // state (2 DOF), parameters (ParamDim)
    dcovector RHS, LHS_EOM, LHS_IMP;          // DOF + m
    dcovector CstErr_Pos, CstErr_Vel;         // p, m
    dgematrix MAT, MATTemp;                   // (DOF + m) square
    dgematrix CstJac_Pos, CstJac_Vel;         // p x DOF, m x DOF
    StateList State, State_Init;
    unsigned StatePosDOCs[NumStates], StateVelDOCs[NumStates];
    int PushCalls = 0;                        // calls of the on-the-fly force

    Hybrid() : Variables(2 * DOF), Parameters(ParamDim)
    {
#include "vars_assign.c"
        ChangeState(State_Init);
    }

    // Sizes the per-state storage from the state tables.
    void ChangeState(StateList s)
    {
        State = s;
        const long p = StatePosDOCs[s], m = StateVelDOCs[s], n = DOF + m;
        MAT.resize(n, n);
        MATTemp.resize(n, n);
        RHS.resize(n);
        LHS_EOM.resize(n);
        LHS_IMP.resize(n);
        CstErr_Pos.resize(p);
        CstErr_Vel.resize(m);
        CstJac_Pos.resize(p, DOF);
        CstJac_Vel.resize(m, DOF);
    }

    // Equations of motion of the current state at InVec; OutVec gets (q_t, q_tt).
    void operator()(dcovector& InVec, dcovector& OutVec)
    {
#include "eom_accel_solver.c"
    }

    // Impact map into impacttype: overwrites the velocities in Variables.
    void DoImpactMap(StateList impacttype)
    {
        ChangeState(impacttype);
#include "eom_impact_solver.c"
    }

    void Get_CstErr_Pos()
    {
#include "csterr_pos.c"
    }
    void Get_CstErr_Vel()
    {
#include "csterr_vel.c"
    }
    void Get_CstJac_Pos()
    {
#include "cstjac_pos.c"
    }
    void Get_CstJac_Vel()
    {
#include "cstjac_vel.c"
    }

    void PrintNE(ostream& outstream, const string& sep)
    {
#include "print_necoords.c"
    }

    // The model's on-the-fly force (rolling model): adds Parameters(5) ("push") to RHS(0).
    void add_push(dcovector, dgematrix)
    {
        ++PushCalls;
        RHS(0) += Parameters(5);
    }

    // ---- test conveniences ----
    dcovector Derivative(StateList s, const vector<double>& state)
    {
        ChangeState(s);
        dcovector in(2 * DOF), out(2 * DOF);
        for (unsigned i = 0; i < 2 * DOF; ++i)
            in(i) = state[i];
        (*this)(in, out);
        return out;
    }
    void SetVariables(const vector<double>& state)
    {
        for (unsigned i = 0; i < 2 * DOF; ++i)
            Variables(i) = state[i];
    }
    void SetParameters(const vector<double>& pars)
    {
        for (unsigned j = 0; j < ParamDim; ++j)
            Parameters(j) = pars[j];
    }
};
