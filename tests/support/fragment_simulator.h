// The minimal simulator class of the tests over a model's generated fragments: the members
// that the generated-code contract and the function files name, sized per state as the
// contract asks, and the fragments included as the bodies of the members that the
// simulation runtime gives them. The include path selects the model's cfiles/ directory
// (a SYSTEM directory: generated code is not warning-clean). Serves both the code
// generator's small models (frame and equation fragments only) and the model programs'
// whole installed output, whose function files "functions.c" and "contactfunctions.c"
// become members, and whose "print_functions.c" completes a state record, where the
// output holds them. The event code's DoImpact and FindRoot calls are recorded, not run.
//
// A model whose fragments call an on-the-fly force of its own defines
// FRAGMENT_SIMULATOR_MODEL_MEMBERS as that member before including this header.
#pragma once

#include "numerics/cpplapack.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

// The fragments and texts name cout, endl, string and vector without qualification.
using namespace std;
typedef unsigned int uint;

class Hybrid {
public:
#include "vars_static.c"
#include "vars_declare.c"
// the declarations of the printer's temporaries: the installed copy, else the model programs'
#if __has_include("init_declare_temporaries.c")
#include "init_declare_temporaries.c"
#else
#include "auto_temporary_declares.h"
#endif

    dcovector Variables, VariablesTemp, VariablesSet; // state: positions then velocities, 2 DOF
    dcovector Parameters;                     // ParamDim
    dcovector RHS, LHS_EOM, LHS_IMP;          // DOF + m
    dcovector CstErr_Pos, CstErr_Vel;         // p, m
    dgematrix MAT, MATTemp;                   // (DOF + m) square
    dgematrix CstJac_Pos, CstJac_Vel;         // p x DOF, m x DOF
    StateList State, State_Init;
    unsigned StatePosDOCs[NumStates], StateVelDOCs[NumStates];
    bool Impact = false;
    unsigned Counter = 0, ImpactCounter = 0, MapCounter = 0;
    double CurrentCondNum = 1.0, Time = 0.0;
    struct {
        double IntegrationError = 0.0, TimeStep = 0.005;
        int FailCounter = 0, StepCounter = 0, SingCounter = 0;
    } RKIntegrator;
    vector<string> calls; // DoImpact and FindRoot calls made by the event code

    Hybrid() : Variables(2 * DOF), VariablesTemp(2 * DOF), VariablesSet(2 * DOF), Parameters(ParamDim)
    {
#include "vars_assign.c"
        ChangeState(State_Init, true);
    }

    double GetTime() { return Time; }

    // Sizes the per-state storage from the state tables.
    void ChangeState(StateList s, bool = false)
    {
        State = s;
        const unsigned p = StatePosDOCs[s], m = StateVelDOCs[s];
        MAT.resize(DOF + m, DOF + m);
        MATTemp.resize(DOF + m, DOF + m);
        RHS.resize(DOF + m);
        LHS_EOM.resize(DOF + m);
        LHS_IMP.resize(DOF + m);
        CstErr_Pos.resize(p);
        CstJac_Pos.resize(p, DOF);
        CstErr_Vel.resize(m);
        CstJac_Vel.resize(m, DOF);
    }

    // Equations of motion of the current state at InVec; OutVec gets (q_t, q_tt).
    void operator()(const dcovector& InVec, dcovector& OutVec)
    {
#include "eom_accel_solver.c"
    }

    // Impact map into impacttype: overwrites the velocities in Variables.
    void ImpactMap(StateList impacttype)
    {
#include "eom_impact_solver.c"
    }

    void DoImpact(StateList s)
    {
        calls.push_back("DoImpact " + StateNames[s]);
        ChangeState(s, true);
        ImpactMap(s);
    }

    double FindRoot(double (Hybrid::*)())
    {
        calls.push_back("FindRoot 1");
        return 0.0;
    }
    double FindRoot(double (Hybrid::*)(), double (Hybrid::*)())
    {
        calls.push_back("FindRoot 2");
        return 0.0;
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

#if __has_include("functions.c")
    // A state record: variables, Newton-Euler coordinates, parameters, printable functions.
    void PrintState(ostream& outstream, string sep)
    {
        for (long i = 0; i < Variables.l; ++i)
            outstream << Variables(i) << sep;
        PrintNE(outstream, sep);
        for (long i = 0; i < Parameters.l; ++i)
            outstream << Parameters(i) << sep;
#include "print_functions.c"
        outstream << "\n";
    }

#include "functions.c"
#include "contactfunctions.c"
#endif

#ifdef FRAGMENT_SIMULATOR_MODEL_MEMBERS
    FRAGMENT_SIMULATOR_MODEL_MEMBERS
#endif

    // ---- test conveniences ----
    // The derivative in state s at the given state vector.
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
