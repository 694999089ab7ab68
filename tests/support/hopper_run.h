// Expectations shared by the end-to-end tests of the planar hopper programs tolbin2 to
// tolbin9, written from the model's declaration: its state names, guards and constraints,
// the installed fragment files, the printed damping matrix checked by value, the texts of the
// built-in functions that the code generator writes for this model's constraints and events.
#pragma once

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hopper_model.h"
#include "model_output.h"

namespace hopper_run {

using std::string;
using std::vector;

// The contact states in the order of the generated enumeration (sorted names).
inline const vector<string>& states()
{
    static const vector<string> s = {"freefall", "sliding", "stance"};
    return s;
}

// The printable guards that the five constraint declarations register, in order.
inline const vector<string>& guards()
{
    static const vector<string> g = {"guard_footx_t", "guard_footx_tt", "guard_footz", "guard_footz_t",
                                     "guard_footz_tt", "guard_slot", "guard_slot_t", "guard_slot_tt"};
    return g;
}

// The 29 parameters of tolbin7, tolbin8 and tolbin9 in declaration order, and their values.
inline const vector<string>& names29()
{
    static const vector<string> n = {
        "m0", "i0",  "m1", "i1", "r0x",     "r0z",     "r1x",     "r1z",      "l1",       "rfoot",
        "alpha", "g", "gamma", "EI", "LSpring", "ODMult", "SD", "c1", "c2", "c3", "ISFFlag", "ISF",
        "ISFNumer", "ISFDenom", "CtrlFlag", "SlopeFlag", "PerN", "CtrlVel", "CtrlGain"};
    return n;
}

// The 25 parameters of tolbin3, tolbin4 and tolbin5 in index order; the last two are the
// controller's own (Ctrlgamma, CtrlKE; CtrlE, CtrlK; CtrlVel, CtrlGain).
inline vector<string> names25(const string& ctrl_a, const string& ctrl_b)
{
    return {"m0",      "i0",      "m1",      "i1",       "r0x",      "r0z",     "r1x",
            "r1z",     "l1",      "rfoot",   "alpha",    "g",        "gamma",   "EI",
            "LSpring", "ODMult",  "SD",      "ISFFlag",  "ISF",      "ISFNumer", "ISFDenom",
            "CtrlFlag", "PerN",   ctrl_a,    ctrl_b};
}

inline const vector<double>& values29()
{
    static const vector<double> v = {
        1.0, 0.54845144364534, 0.02360248447205, 0.0033740517734064, -0.025586721258463,
        0.087441456868012, 0.16970750127343, 0.45068256921053, 1.0, 0.079086229344339,
        0.34635408986103, 1.0, 0.079, 0.37490834427996, 0.24656295030882, 1.0, 0.0, 0.0, 0.0, 0.0,
        0, 0, 0, 0, 0, 0, 1.0, 0.045, 0.09};
    return v;
}

// tolbin6's 28 parameters (those of tolbin7 without SlopeFlag) in declaration order, and
// their values.
inline const vector<string>& names28()
{
    static const vector<string> n = {
        "m0", "i0", "m1", "i1", "r0x", "r0z", "r1x", "r1z", "l1", "rfoot", "alpha", "g", "gamma", "EI",
        "LSpring", "ODMult", "SD", "c1", "c2", "c3", "ISFFlag", "ISF", "ISFNumer", "ISFDenom", "CtrlFlag",
        "PerN", "CtrlVel", "CtrlGain"};
    return n;
}

inline const vector<double>& values28()
{
    static const vector<double> v = {
        1.0, 0.61374346351177, 0.02360248447205, 0.0037757257191533, -0.08, 0.0925, 0.0, 0.3875, 1.0,
        0.083661417322835, 0.0, 1.0, 0.079, 0.39193907096003, 0.26082677165354, 1.0, 10.0, 1.0, 1.0, 0.0,
        0, 0, 0, 0, 0, 1.0, 0.045, 0.09};
    return v;
}

// The initial state of tolbin6 to tolbin9, in state-vector order.
inline const vector<double>& initial_values()
{
    static const vector<double> v = {-0.2726334745519226, 8.737161825993345,   0.9027867872536133,
                                     -0.2324767343033931, 8.723081043557833,   0.5982735532585686,
                                     -0.01725310834505359, 0.4635473286530952, -0.1931738964876633,
                                     0.3942341569407376,  0.2358598698888313,  0.04803292473436813};
    return v;
}

// The Poincare section's names, in map order.
inline const vector<string>& section()
{
    static const vector<string> m = {"q0", "q0_t", "q2", "q2_t", "q3", "q3_t"};
    return m;
}

inline vector<string> builtin_printables()
{
    return model_output::builtin_printables({"footx", "footz", "slot"});
}

// The files installed into ~/cpp/Trevolt/cfiles.
inline const vector<string>& fragment_files()
{
    static const vector<string> f = {
        "contactfunctions.c", "csterr_pos.c", "csterr_vel.c", "cstjac_pos.c", "cstjac_vel.c",
        "eom_accel_solver.c", "eom_impact_solver.c", "functions.c", "init_declare_temporaries.c",
        "macro_defs_eom.h", "macro_defs_normal.h", "macro_undefs_eom.h", "macro_undefs_normal.h",
        "print_functions.c", "print_necoords.c", "vars_assign.c", "vars_declare.c", "vars_static.c"};
    return f;
}

// Standard output of a program that prints its damping matrix: "cmat=", a line end, the
// matrix (read back and evaluated at random coefficients against R^T diag(a, b) R, a and b
// the coefficients or their squares as form says), then at once the install block.
inline void expect_damping_matrix_printed(const string& out, hopper_hand::Damping form)
{
    ASSERT_EQ(out.rfind("cmat=\n[[", 0), 0u) << out.substr(0, 200);
    const auto end = out.find("]]");
    ASSERT_NE(end, string::npos);
    // the installation's first line continues the matrix line
    EXPECT_EQ(out.substr(end, 19), "]]\\begin{verbatim}\n");
    const string body = out.substr(7, end - 7); // "[a,b],[c,d]"
    vector<string> cells;
    int depth = 0;
    string cur;
    for (char ch : body) {
        if (ch == '(')
            ++depth;
        if (ch == ')')
            --depth;
        if (depth == 0 && (ch == ',' || ch == '[' || ch == ']')) {
            if (!cur.empty())
                cells.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty())
        cells.push_back(cur);
    ASSERT_EQ(cells.size(), 4u) << body;
    GiNaC::symbol c1("c1"), c2("c2"), c3("c3");
    hopper_hand::Model m{{}, {}};
    m.L.c1 = 0;
    m.L.c2 = 1;
    m.L.c3 = 2;
    m.L.damping = form;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 5; ++trial) {
        m.p = {u(rng), u(rng), u(rng)};
        const hopper_hand::Mat C = m.Cmat();
        for (int k = 0; k < 4; ++k) {
            GiNaC::ex e(cells[k], GiNaC::lst{c1, c2, c3});
            const GiNaC::ex v = GiNaC::evalf(e.subs(GiNaC::lst{c1 == m.p[0], c2 == m.p[1], c3 == m.p[2]}));
            ASSERT_TRUE(GiNaC::is_a<GiNaC::numeric>(v)) << cells[k];
            EXPECT_NEAR(GiNaC::ex_to<GiNaC::numeric>(v).to_double(), C[k / 2][k % 2], 1e-12) << cells[k];
        }
    }
}

// The first lines of the built-ins that "functions.c" declares after the model's own
// functions, in order, and its closing include line.
inline vector<string> builtin_heads()
{
    vector<string> h;
    for (const char* c : {"footx", "footz", "slot"}) {
        h.push_back(string("inline double cst_force_") + c + "(StateList statein){");
        h.push_back(string("inline double cst_force_") + c + "(){");
        h.push_back(string("inline double guard_") + c + "_tt(StateList statein){");
    }
    for (const char* l :
         {"inline double KE(){", "inline double PE(){", "inline double TE(){", "inline double COMx(){",
          "inline double COMy(){", "inline double COMz(){", "inline dgematrix Mr_BaseSystem(){",
          "inline dgematrix Get_MAT(){", "inline dcovector Get_Accelerations(){", "inline dcovector Velocities(){",
          "inline int HybState(){", "inline int HybImpact(){", "inline int HybCount(){", "inline double HybClock(){",
          "inline double HybCondNum(){", "inline double IntError(){", "inline double IntError_log10(){",
          "inline double IntTStep(){", "inline int IntFails(){", "inline int IntSteps(){", "inline int IntSings(){",
          "inline void EventsDo(){", "inline bool EventsCheck(){", "#include \"macro_undefs_normal.h\""})
        h.push_back(l);
    return h;
}

// The first lines of the guards that open "functions.c", after its macro include.
inline vector<string> guard_heads()
{
    vector<string> h = {"#include \"macro_defs_normal.h\""};
    for (const auto& g : guards())
        h.push_back("inline double " + g + "(){");
    return h;
}

// One declaration expected in a function file: its first line, its name (after "}//") and
// its body.
struct text_case {
    string header, name, body;
};

// The built-ins that the code generator writes for this model, whose bodies hold no
// expression: the constraint forces and guard accelerations by state (constraint rows:
// footz 6, slot 7, footx 8 in stance; slot 6 in freefall and sliding), TE, Get_MAT,
// Get_Accelerations, Velocities, the run-time figures, and the event handler and event test
// of the three events.
inline vector<text_case> builtin_texts()
{
    using model_output::state_switch;
    vector<text_case> cases;
    const std::map<string, std::map<string, int>> rows = {
        {"footx", {{"stance", 8}}},
        {"footz", {{"stance", 6}}},
        {"slot", {{"freefall", 6}, {"sliding", 6}, {"stance", 7}}}};
    for (const auto& [c, in] : rows) {
        const string force_switch = state_switch(states(), [&](const string& s) {
            auto it = in.find(s);
            if (it == in.end())
                return string("result=0.0;\n");
            return "(*this)(Variables, VariablesTemp);\nresult=-LHS_EOM(" + std::to_string(it->second) + ");\n";
        });
        cases.push_back({"inline double cst_force_" + c + "(StateList statein){", "cst_force_" + c,
                         "double result;\nStateList savedstate=State;\nChangeState(statein,true);\n" + force_switch +
                             "ChangeState(savedstate,true);\nreturn(result);\n"});
        cases.push_back({"inline double cst_force_" + c + "(){", "cst_force_" + c, "return(cst_force_" + c + "(State));"});
        const string guard_switch = state_switch(states(), [&](const string& s) {
            return in.count(s) ? string("result=0.0;\n") : "result=guard_" + c + "_tt();\n";
        });
        cases.push_back({"inline double guard_" + c + "_tt(StateList statein){", "guard_" + c + "_tt",
                         "double result;\nStateList savedstate=State;\nChangeState(statein,true);\n"
                         "(*this)(Variables, VariablesTemp);\n" +
                             guard_switch + "ChangeState(savedstate,true);\nreturn(result);\n"});
    }
    cases.push_back({"inline double TE(){", "TE", "return( KE()+PE() );\n"});
    cases.push_back({"inline dgematrix Get_MAT(){", "Get_MAT", "(*this)(Variables, VariablesTemp);\t\t\t return MAT;"});
    cases.push_back({"inline dcovector Get_Accelerations(){", "Get_Accelerations",
                     "(*this)(Variables, VariablesTemp);\t\t\t return LHS_EOM;"});
    cases.push_back({"inline dcovector Velocities(){", "Velocities", "return Velocities(Variables);"});
    const vector<std::pair<string, string>> simple = {
        {"inline int HybState(){", "State"},
        {"inline int HybImpact(){", "Impact"},
        {"inline int HybCount(){", "Counter"},
        {"inline double HybClock(){", "GetTime()"},
        {"inline double HybCondNum(){", "CurrentCondNum"},
        {"inline double IntError(){", "RKIntegrator.IntegrationError"},
        {"inline double IntError_log10(){", "log10(fabs(RKIntegrator.IntegrationError))"},
        {"inline double IntTStep(){", "RKIntegrator.TimeStep"},
        {"inline int IntFails(){", "RKIntegrator.FailCounter"},
        {"inline int IntSteps(){", "RKIntegrator.StepCounter"},
        {"inline int IntSings(){", "RKIntegrator.SingCounter"}};
    for (const auto& [header, value] : simple) {
        const string name = header.substr(header.find(' ', 7) + 1, header.find('(') - header.find(' ', 7) - 1);
        cases.push_back({header, name, "return( " + value + " );\n"});
    }
    cases.push_back({"inline void EventsDo(){", "EventsDo",
                     "switch(State){\n"
                     "case freefall:\n"
                     "if(guard_footz()<0 && guard_footz_t()<0){\n"
                     "FindRoot(&Hybrid::guard_footz,&Hybrid::guard_footz_t);\n"
                     "DoImpact(stance);\n"
                     "if(cst_force_footz(stance)>0.0 || guard_footz_tt(freefall)<0.0){\n"
                     "ChangeState(stance);\n}\nelse{\nChangeState(freefall);\n}\n"
                     "}\n"
                     "break; // end case freefall\n"
                     "case sliding:\n"
                     "if(neg_slide_power()<=0){\n"
                     "FindRoot(&Hybrid::neg_slide_power);\n"
                     "set_sliding_flag(0.0);\n"
                     "if(cst_force_footz(stance)>0.0){\n"
                     "ChangeState(stance);\n}\nelse{\nChangeState(freefall);\n}\n"
                     "}\n"
                     "break; // end case sliding\n"
                     "case stance:\n"
                     "if(cst_force_footz()<0){\n"
                     "FindRoot(&Hybrid::cst_force_footz);\n"
                     "set_sliding_flag(0.0); ChangeState(freefall);\n"
                     "if(slide_dpower()<0.0){\n\n}\nelse{\nset_sliding_flag(0.0); ChangeState(freefall);\n}\n"
                     "}\n"
                     "break; // end case stance\n"
                     "} // end switch(State)\n"});
    cases.push_back({"inline bool EventsCheck(){", "EventsCheck",
                     "switch(State){\n"
                     "case freefall:\nreturn(guard_footz()<0 && guard_footz_t()<0);\nbreak; // end case freefall\n"
                     "case sliding:\nreturn(neg_slide_power()<=0);\nbreak; // end case sliding\n"
                     "case stance:\nreturn(cst_force_footz()<0);\nbreak; // end case stance\n"
                     "} // end switch(State)\n"});
    return cases;
}

// The declaration of c in file, byte for byte and followed by an empty line.
inline void expect_declaration(const string& file, const text_case& c)
{
    SCOPED_TRACE(c.header);
    const string whole = c.header + "\n" + c.body + "}//" + c.name + "\n";
    EXPECT_EQ(model_output::declaration_block(file, c.header, c.name), whole);
    EXPECT_NE(file.find(whole + "\n"), string::npos) << "no empty line after the declaration";
}

} // namespace hopper_run
