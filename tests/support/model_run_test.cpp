// The model programs tolbin2 to tolbin9 end to end in sandboxes (HOME a scratch directory),
// one table row per program: what it declares (parameters with their values and kinds, the
// initial state, printables, the registered user functions with their texts, hand-written
// sources and body forms), what it installs and where (tolbin2's and tolbin3's older script
// in the project directory, the others' in scripts/), and what it prints (the damping matrix
// of tolbin7 to tolbin9, then the installation). Every output whose text holds no expression
// is checked byte for byte: key lists by the key arithmetic, init files, map indices, script
// (and what it does when run), printed columns, state tables, macros, the function files in
// registry order and every registered text; the LaTeX logs; two runs write the same bytes.
// A program built with another parameter set (tolbin3_set20, tolbin5_set4) changes only its
// init files. Expected texts are written here, in hopper_run_checks.h, hopper_run.h,
// described_sets.h and tolbin2_expected.h from the models' declarations, never taken from a
// previous run. Each program's test folder builds this suite for its own rows.

#include "described_sets.h"
#include "hopper_run_checks.h"
#include "program_rows.h"
#include "tolbin2_expected.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

using namespace hopper_run;
using sandbox::Box;
using std::string;
using std::vector;

const string declares = DECLARES_FILE;
const std::filesystem::path scratch = SCRATCH_DIR;
const bool fn = false, cf = true;

const described_sets::described_set& described(const vector<described_sets::described_set>& sets, int number)
{
    for (const auto& s : sets)
        if (s.number == number)
            return s;
    throw std::logic_error("no described set " + std::to_string(number));
}

registration controller(const string& body, size_t chars = 0)
{
    return {fn, {"inline bool Controller(){", "Controller", body}, chars};
}

registration printable(const string& name, const string& body)
{
    return {fn, {"inline double " + name + "(){", name, body}};
}

// A row: the program (its target) as its declaration describes it, and what the checks count
// by hand.
struct Row {
    string name;
    program p;
    size_t registrations;                // user functions registered
    vector<size_t> exact_parameters;     // the parameters declared as exact integers
    vector<string> key_lines;            // columns counted by hand
    std::map<size_t, string> pars_lines; // lines of "pars.init" by index
    vector<std::pair<string, string>> adjacent; // pieces of a function file (name, text) in order
    size_t texts = 0;                    // registrations with a text body (0: not counted)
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.name;
}

// ---- tolbin2: set 10 of its thirteen compiled-in sets, the older script, state freefall ----

Row tolbin2()
{
    namespace t2 = tolbin2_expected;
    Row r;
    r.name = "tolbin2";
    program& p = r.p;
    p.parameters = t2::names(t2::set10_parameters);
    for (size_t j = 0; j < t2::set10_parameters.size(); ++j) {
        p.values.push_back(t2::set10_parameters[j].value);
        if (t2::set10_parameters[j].exact)
            p.exact_integers.push_back(j);
    }
    p.initial.clear();
    for (const auto& e : t2::set10_initial_values)
        p.initial.push_back(e.value);
    p.model_printables = {"PEmod", "TEmod", "DeltaTE"};
    p.printed = hopper_hand::Damping::none;
    p.older_script = true;
    p.initial_state = "freefall";
    p.tex_names = true;
    p.registry = joined(
        {{counted_text(fn, "inline bool Map_Function(){", "Map_Function", "return(Impact && (State==stance));", 34),
          controller("if(Impact && CtrlFlag!=0.0){\t\t     cout<<\"KE=\"<<KE()<<endl;\t\t     "
                     "gamma=Ctrlgamma+CtrlGain*(CtrlKE-KE());} return(true);",
                     120)},
         family_registrations({"PEmod", "TEmod", "DeltaTE", "set_sliding_flag", "get_ISFForce", "neg_slide_power",
                               "slide_dpower", "Kx"}),
         // the spring's Jacobian and the modal damping without the state argument, in "functions.c"
         {{fn, {"inline dgematrix lsjac(){", "lsjac", ""}, 0, "dgematrix result(2,6);"},
          counted_text(fn, "inline dcovector nmdamp(){", "nmdamp",
                       "\t\t     bool verbose=false;\t\t     dcovector result;\t\t     dgematrix T=lsjac();\t\t     dgematrix Tt=t(T);\t\t     dgematrix TTt=T*Tt;\t\t     dgematrix TTti=i(TTt);\t\t     dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;                     dgematrix Mxsqrt=Mx.sqrt();                     dgematrix Mxsqrti=i(Mxsqrt);\t\t     dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;\t\t     if(verbose){\t\t     cout<<\"T\"<<T<<endl;                     cout<<\"TTt\"<<TTt<<endl;\t\t     cout<<\"TTti\"<<TTti<<endl;\t\t     cout<<\"Mx\"<<Mx<<endl;\t\t     cout<<\"Mxsqrt\"<<Mxsqrt<<endl;\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;\t\t     cout<<\"Kxp\"<<Kxp<<endl;\t\t\t}\t\t     dcovector d;\t\t     dgematrix Z;                     Kxp.dsyev(d,Z);\t\t     dgematrix Ceta(Kxp.m,Kxp.n);                     Ceta.zero();\t\t     Ceta(1,1)=SD;\t\t     dgematrix Cxp=Z*Ceta*t(Z);                     dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;\t\t     dgematrix Cq=Tt*Cx*T;                     result=-Cq*Velocities();\t\t     if(verbose){\t\t     cout<<\"d\"<<d<<endl;\t\t     cout<<\"Z\"<<Z<<endl;\t\t     cout<<\"Ceta\"<<Ceta<<endl;\t\t     cout<<\"Cxp\"<<Cxp<<endl;\t\t     cout<<\"Cx\"<<Cx<<endl;\t\t     cout<<\"Cq\"<<Cq<<endl;\t\t     cout<<\"result\"<<t(result)<<endl;\t\t\t}\t\t     return result;\t\t     ",
                       1221),
          counted_text(cf, "inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
                       "dcovector damp;\t\t\t if(true){ damp=nmdamp(); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }",
                       92)},
         family_registrations({"rcontact_numer", "rcontact_nhat", "rcontact_jac", "rcontact_force", "rcontact_denom",
                               "rcontact_isf", "rcontact_frictionforce", "add_isf(InVec,MATTemp)"})});
    r.registrations = 21;
    r.exact_parameters = {17, 18, 19, 20, 21}; // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag
    // 12 state columns, 12 Newton-Euler coordinates, 25 parameters, 8 guards, 3 printables,
    // 20 printable built-ins
    r.key_lines = {"q5_t=11", "NE_0=12", "NE_11=23", "m0=24", "CtrlKE=48", "guard_footx_t=49", "PEmod=57",
                   "IntSings=79"};
    // a floating-point zero and an exact zero are different declarations
    r.pars_lines = {{0, "m0 = 1.0000000000000000e+00  , "},
                    {6, "r1x = 0.0000000000000000e+00  , "},
                    {17, "ISFFlag = 0.0  , "},
                    {24, "CtrlKE = 8.9999999999999997e-02 "}};
    return r;
}

// ---- tolbin3 to tolbin5: a described compiled-in set, 25 parameters ----

// everything after the printables (and tolbin5's launch control)
const vector<string> tail345 = {"set_sliding_flag", "get_ISFForce", "neg_slide_power", "slide_dpower", "Kx", "lsjac",
                                "nmdamp", "add_nmdamp(InVec)", "rcontact_numer", "rcontact_nhat", "rcontact_jac",
                                "rcontact_force", "rcontact_denom", "rcontact_isf", "rcontact_frictionforce",
                                "add_isf(InVec,MATTemp)"};
const vector<string> printables45 = {"PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"};

// A program of the three: its parameters and initial state from the described set it
// applies; an entry without a decimal point is an exact integer.
Row of_set(const string& name, vector<string> parameters, const described_sets::described_set& set)
{
    Row r;
    r.name = name;
    program& p = r.p;
    p.parameters = std::move(parameters);
    p.initial.clear();
    for (size_t j = 0; j < set.values.size(); ++j) {
        (j < 25 ? p.values : p.initial).push_back(std::stod(set.values[j]));
        if (j < 25 && set.values[j].find('.') == string::npos)
            p.exact_integers.push_back(j);
    }
    p.printed = hopper_hand::Damping::none;
    p.tex_names = true;
    // the flags and the sliding-force terms are exact zeros, r1x and alpha floating-point ones
    r.exact_parameters = {17, 18, 19, 20, 21};
    return r;
}

Row tolbin3()
{
    Row r = of_set("tolbin3", names25("Ctrlgamma", "CtrlKE"), described(described_sets::tolbin3_sets(), 7));
    program& p = r.p;
    p.older_script = true;
    p.model_printables = {"PEmod",   "TEmod",     "q0_init", "q0_t_init", "q2_init",  "q2_t_init",
                          "q3_init", "q3_t_init", "DeltaTE", "Foot_x",    "HopLength"};
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(Impact && CtrlFlag!=0.0){\t\t     cout<<\"KE=\"<<KE()<<endl;\t\t     "
                     "gamma=Ctrlgamma+PerN*(CtrlKE-KE());} return(true);",
                     116)},
         family_registrations({"PEmod", "TEmod"}),
         {printable("q0_init", "return VariablesSet(0);")}, family_registrations({"q0_t_init"}),
         {printable("q2_init", "return VariablesSet(2);"), printable("q2_t_init", "return VariablesSet(8);"),
          printable("q3_init", "return VariablesSet(3);")},
         family_registrations({"q3_t_init", "DeltaTE", "Foot_x", "HopLength"}), family_registrations(tail345)});
    r.registrations = 29;
    // 12 state columns, 12 Newton-Euler coordinates, 25 parameters, 8 guards, 11 printables,
    // 20 printable built-ins
    r.key_lines = {"q5_t=11",           "NE_0=12",  "NE_11=23",  "m0=24",       "PerN=46",
                   "CtrlKE=48",         "guard_footx_t=49", "PEmod=57", "q0_init=59", "q3_t_init=64",
                   "HopLength=67",      "cst_force_footx=68", "IntSings=87"};
    return r;
}

Row tolbin4()
{
    Row r = of_set("tolbin4", names25("CtrlE", "CtrlK"), described(described_sets::tolbin45_sets(), 3));
    r.p.model_printables = printables45;
    r.p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(Impact && CtrlFlag!=0.0 && TEmod()<CtrlE){\t\t     q3_t+=CtrlK;} return(true);")},
         family_registrations(printables45), family_registrations(tail345)});
    r.registrations = 25;
    // 25 parameters, 8 guards, 7 printables
    r.key_lines = {"q5_t=11",  "NE_0=12",   "m0=24",        "CtrlE=47",           "CtrlK=48",
                   "guard_footx_t=49", "PEmod=57", "HopLength=63", "cst_force_footx=64", "IntSings=83"};
    return r;
}

Row tolbin5()
{
    Row r = of_set("tolbin5", names25("CtrlVel", "CtrlGain"), described(described_sets::tolbin45_sets(), 3));
    r.p.model_printables = printables45;
    r.p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     "
                     "if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     return(true);")},
         family_registrations(printables45),
         {{cf,
           {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
            "double temp0, temp1;\t\t\t   if(CtrlFlag){ temp0=(CtrlGain*10.0)*( (q0-(-0.27)) + (q0_t-0.0) ); "
            "temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}}},
         family_registrations(tail345)});
    r.registrations = 26;
    r.key_lines = {"q5_t=11",  "NE_0=12",  "m0=24",        "CtrlVel=47",         "CtrlGain=48",
                   "guard_footx_t=49", "PEmod=57", "HopLength=63", "cst_force_footx=64", "IntSings=83"};
    return r;
}

// ---- tolbin6 to tolbin9: parameters declared one by one, a damping matrix ----

// The user functions tolbin6 to tolbin8 register alike: the printables after RealTime, then
// everything after the slope deviation.
const vector<string> printables_after_realtime = {"PEmod", "TEmod", "q3_t_init", "q0_t_init",
                                                  "DeltaTE", "Foot_x", "HopLength"};
const vector<string> tail67 = {"launchcontrol(InVec)", "set_sliding_flag", "get_ISFForce", "neg_slide_power",
                               "slide_dpower", "Kx", "lsjac", "nmdamp", "add_nmdamp(InVec)", "rcontact_numer",
                               "rcontact_nhat", "rcontact_jac", "rcontact_force", "rcontact_denom",
                               "rcontact_isf", "rcontact_frictionforce", "add_isf(InVec,MATTemp)"};

Row tolbin6()
{
    Row r;
    r.name = "tolbin6";
    program& p = r.p;
    p.parameters = names28();
    p.values = values28();
    r.exact_parameters = {20, 21, 22, 23, 24}; // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag
    p.exact_integers = r.exact_parameters;
    p.model_printables = printables_after_realtime;
    p.printed = hopper_hand::Damping::none;
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(false && Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && "
                     "CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     return(true);",
                     126)},
         family_registrations(printables_after_realtime), family_registrations(tail67)});
    r.registrations = 26;
    // 12 state columns, 12 Newton-Euler coordinates, 28 parameters, 8 guards, 7 printables,
    // 20 printable built-ins
    r.key_lines = {"q5_t=11",  "NE_0=12",      "NE_11=23",           "m0=24",       "PerN=49",         "CtrlGain=51",
                   "guard_footx_t=52", "PEmod=60", "HopLength=66", "cst_force_footx=67", "IntSings=86"};
    r.pars_lines = {{6, "r1x = 0.0000000000000000e+00  , "},
                    {16, "SD = 1.0000000000000000e+01  , "},
                    {20, "ISFFlag = 0.0  , "},
                    {24, "CtrlFlag = 0.0  , "},
                    {25, "PerN = 1.0000000000000000e+00  , "},
                    {27, "CtrlGain = 8.9999999999999997e-02 "}};
    return r;
}

// tolbin7 to tolbin9: 29 parameters (SlopeFlag added), RealTime first among the printables.
Row with29(const string& name)
{
    Row r;
    r.name = name;
    program& p = r.p;
    p.parameters = names29();
    p.values = values29();
    // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag
    r.exact_parameters = {20, 21, 22, 23, 24, 25};
    p.exact_integers = r.exact_parameters;
    p.printed = hopper_hand::Damping::squared;
    return r;
}

Row tolbin7()
{
    Row r = with29("tolbin7");
    program& p = r.p;
    p.model_printables = {"RealTime"};
    p.model_printables.insert(p.model_printables.end(), printables_after_realtime.begin(),
                              printables_after_realtime.end());
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(false && Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && "
                     "CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     if(Impact && SlopeFlag){\t\t     SetSlopeDev();}\t\t  "
                     "   return(true);",
                     179)},
         family_registrations({"RealTime"}), family_registrations(printables_after_realtime),
         {counted_text(fn, "inline void SetSlopeDev(){", "SetSlopeDev",
                       "\t\t     static double gamma_0=0.0;\t\t     static double x_0=0.0;\t\t     const double "
                       "xmax=3.5;\t\t     double slparr[2]={2.3,3.4};\t\t     if(ImpactCounter<=1){gamma_0=gamma; "
                       "x_0=q1;}\t\t     else if((q1-x_0)<xmax){gamma=gamma_0+slparr[int((q1-x_0)/xmax)];}\t\t\telse{"
                       "gamma=gamma_0;}",
                       271)},
         family_registrations(tail67)});
    r.registrations = 28;
    // 29 parameters, 8 guards, 8 printables
    r.key_lines = {"q5_t=11",  "NE_0=12",     "m0=24",        "SlopeFlag=49",       "PerN=50",    "CtrlGain=52",
                   "guard_footx_t=53", "RealTime=61", "HopLength=68", "cst_force_footx=69", "IntSings=88"};
    r.pars_lines = {{16, "SD = 0.0000000000000000e+00  , "},
                    {19, "c3 = 0.0000000000000000e+00  , "},
                    {25, "SlopeFlag = 0.0  , "},
                    {26, "PerN = 1.0000000000000000e+00  , "},
                    {28, "CtrlGain = 8.9999999999999997e-02 "}};
    return r;
}

// tolbin8: a longer slope table, an active controller, a hand-written source in the older
// registration (type "source", the file in the name).
Row tolbin8()
{
    Row r = with29("tolbin8");
    program& p = r.p;
    p.model_printables = {"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"};
    p.older_sources = true;
    p.registry = joined(
        {{source("function_donothing.c", fn)},
         family_registrations({"Map_Function"}),
         {controller("if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && CtrlFlag<5){CtrlVel=(CtrlVel+q1_t)/2.0;}\t\t     if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     if(Impact && SlopeFlag){\t\t     SetSlopeDev();}\t\t     if(Impact){                     cout<<donothing()<<endl;\t\t     ISFNumer=0;} else{\t\t     if(guard_footz()>ISFNumer){\t\t     ISFNumer=guard_footz();}}\t\t     return(true);")},
         family_registrations({"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"}),
         {{fn, {"inline void SetSlopeDev(){", "SetSlopeDev",
           "                     const uint dim=93;\t\t     static double gamma_0=0.0;\t\t     static double x_0=0.0;\t\t     const double xmax=23.0;\t\t     double slparr[dim]={4.3515e-03, 4.4714e-03, 4.5914e-03, 1.6198e-03,-1.3518e-03,-1.6867e-03,-2.0216e-03,-1.8001e-03,-1.5787e-03,-4.9004e-04, 5.9858e-04, 6.9998e-04, 8.0138e-04, 1.6443e-03, 2.4873e-03, 2.6808e-03, 2.8744e-03, 2.1606e-03, 1.4468e-03, 9.2703e-05,-1.2614e-03, 1.2666e-03, 3.7947e-03, 3.7718e-03, 3.7489e-03, 3.6442e-03, 3.5395e-03, 1.7839e-03, 2.8357e-05,-1.9474e-04,-4.1785e-04, 3.2882e-05, 4.8361e-04, 1.9032e-03, 3.3227e-03, 3.0287e-03, 2.7346e-03, 3.7766e-03, 4.8185e-03, 2.3336e-03,-1.5135e-04,-2.1483e-04,-2.7831e-04, 1.6482e-03, 3.5747e-03, 1.4172e-03,-7.4040e-04,-2.4494e-05, 6.9141e-04,-2.7413e-04,-1.2397e-03, 3.2186e-04, 1.8834e-03, 1.9381e-03, 1.9928e-03, 2.7992e-03, 3.6057e-03, 2.5876e-03, 1.5694e-03, 1.2887e-03, 1.0079e-03, 1.4227e-04,-7.2339e-04, 3.6104e-04, 1.4455e-03, 6.6343e-04,-1.1859e-04,-4.4765e-04,-7.7671e-04,-8.7045e-04,-9.6420e-04,-1.9672e-03,-2.9702e-03,-2.4348e-03,-1.8995e-03,-1.7438e-03,-1.5880e-03,-4.0845e-03,-6.5811e-03,-5.3311e-03,-4.0810e-03,-4.2405e-03,-4.4000e-03,-5.3337e-03,-6.2674e-03,-5.9983e-03,-5.7291e-03,-4.6280e-03,-3.5270e-03,-3.3619e-03,-3.1968e-03,-3.3687e-03,-3.5405e-03};\t\t     if(ImpactCounter<=1){gamma_0=gamma; x_0=q1;}\t\t     else if((q1-x_0)<xmax && (q1-x_0)>0.0){gamma=gamma_0+slparr[int(dim*(q1-x_0)/xmax)];}\t\t\telse{gamma=gamma_0;}"}},
          {cf, {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
           "double temp0, temp1;\t\t\t   if(CtrlFlag>0){ temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}}},
         family_registrations({"set_sliding_flag", "get_ISFForce", "neg_slide_power", "slide_dpower", "Kx", "lsjac", "nmdamp"}),
         {{cf, {"inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
           "dcovector damp;\t\t\t if(SD>0.0){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"}}},
         family_registrations({"rcontact_numer", "rcontact_nhat", "rcontact_jac", "rcontact_force", "rcontact_denom",
                               "rcontact_isf", "rcontact_frictionforce", "add_isf(InVec,MATTemp)"})});
    r.registrations = 29;
    r.texts = 21; // 29 registrations: the source, 2 expressions and 5 matrices are not texts
    // 12 state columns, 12 Newton-Euler coordinates, 29 parameters, then 8 guards, 8 model
    // printables and 20 printable built-ins
    r.key_lines = {"q5_t=11",  "NE_0=12",     "NE_11=23",     "m0=24",              "SlopeFlag=49", "CtrlGain=52",
                   "guard_footx_t=53", "RealTime=61", "HopLength=68", "cst_force_footx=69", "IntSings=88"};
    r.pars_lines = {{16, "SD = 0.0000000000000000e+00  , "},
                    {19, "c3 = 0.0000000000000000e+00  , "},
                    {20, "ISFFlag = 0.0  , "},
                    {25, "SlopeFlag = 0.0  , "},
                    {26, "PerN = 1.0000000000000000e+00  , "}};
    // the source after the last guard and directly before Map_Function, between empty lines
    r.adjacent = {{"functions.c", "}//guard_slot_tt\n\n#include \"function_donothing.c\"//sourcefile\n\n"
                                  "inline bool Map_Function(){\n"}};
    return r;
}

// tolbin9: most user functions from hand-written sources in the newer registration.
Row tolbin9()
{
    Row r = with29("tolbin9");
    program& p = r.p;
    p.model_printables = {"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init", "Foot_x"};
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {source("function_Controller.c", fn), source("function_donothing.c", fn),
          source("function_SetSlopeDev.c", fn)},
         family_registrations({"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init"}),
         {source("function_DeltaTE.c", fn, "DeltaTE")}, family_registrations({"Foot_x"}),
         {source("function_HopLength.c", fn, "HopLength"), source("function_launchcontrol.c", cf, "launchcontrol(InVec)")},
         family_registrations({"Kx", "lsjac"}),
         {source("function_nmdamp.c", cf), source("function_add_nmdamp.c", cf, "add_nmdamp(InVec)")},
         family_registrations({"set_sliding_flag", "get_ISFForce", "neg_slide_power", "slide_dpower",
                               "rcontact_numer", "rcontact_nhat", "rcontact_jac", "rcontact_force"}),
         {source("function_rcontact_frictionforce.c", cf), source("function_add_isf.c", cf, "add_isf(InVec,MATTemp)")}});
    r.registrations = 27;
    r.key_lines = {"q5_t=11", "NE_0=12", "NE_11=23", "m0=24", "CtrlGain=52", "guard_footx_t=53"};
    // floating-point zeros and exact zeros print differently
    r.pars_lines = {{16, "SD = 0.0000000000000000e+00  , "},
                    {20, "ISFFlag = 0.0  , "},
                    {0, "m0 = 1.0000000000000000e+00  , "},
                    {28, "CtrlGain = 8.9999999999999997e-02 "}};
    // every entry is followed by an empty line; a source entry is its include line alone
    r.adjacent = {{"functions.c", "#include \"function_Controller.c\"//sourcefile\n\n#include \"function_donothing.c\""},
                  {"contactfunctions.c", "#include \"function_rcontact_frictionforce.c\"//sourcefile\n\n"
                                         "#include \"function_add_isf.c\"//sourcefile\n\n"}};
    return r;
}

const vector<Row>& rows()
{
    static const vector<Row> r = {tolbin2(), tolbin3(), tolbin4(), tolbin5(),
                                  tolbin6(), tolbin7(), tolbin8(), tolbin9()};
    return r;
}

class ModelRun : public ::testing::TestWithParam<Row> {
protected:
    // One shared run per program, with a stale saved state and stale files in the project.
    static const Box& main_run(const Row& r, int* status_out = nullptr)
    {
        return shared_program_run(scratch / (r.name + "_main"), support::program_path(r.name), declares, status_out);
    }
    const Row& row() const { return GetParam(); }
    const program& p() const { return GetParam().p; }
    const Box& box() const { return main_run(GetParam()); }
};

TEST_P(ModelRun, ExitsWithZeroAndPrintsTheInstallation)
{
    int status = -1;
    const Box& b = main_run(row(), &status);
    ASSERT_EQ(status, 0) << b.err();
    expect_console(b, p());
}

TEST_P(ModelRun, InstallsEveryFileWhereItBelongs)
{
    expect_installed(box(), declares, p());
}

TEST_P(ModelRun, DataKeysFollowTheKeyArithmetic)
{
    expect_key_lists(box(), p(), row().key_lines);
}

// The declared parameters and initial values, each in the form of its kind.
TEST_P(ModelRun, InitFilesHoldTheDeclaredValuesInTheirKinds)
{
    EXPECT_EQ(p().parameters.size(), p().values.size());
    ASSERT_EQ(p().initial.size(), 12u);
    EXPECT_EQ(p().exact_integers, row().exact_parameters);
    expect_init_files(box(), p(), row().pars_lines);
}

TEST_P(ModelRun, MapIndicesScriptAndPrintedColumns)
{
    expect_map_indices_script_and_columns(box(), p());
}

TEST_P(ModelRun, ShellScriptExportsIndicesAndRunsTheBuildTargets)
{
    expect_script_runs(box(), p(), scratch / (row().name + "_script"));
}

TEST_P(ModelRun, StaticCountsAndStateTables)
{
    expect_state_tables(box(), p());
}

TEST_P(ModelRun, MacrosNameCoordinatesAndParametersByIndex)
{
    expect_macros(box(), p());
}

TEST_P(ModelRun, WritesBothLatexLogs)
{
    expect_generator_logs(box().work(), p());
}

TEST_P(ModelRun, FunctionFilesFollowTheRegistry)
{
    EXPECT_EQ(p().registry.size(), row().registrations);
    expect_function_files(box(), p());
    for (const auto& [file, piece] : row().adjacent)
        EXPECT_NE(support::read_file(box().trevolt() / "cfiles" / file).find(piece), string::npos) << piece;
}

TEST_P(ModelRun, RegisteredTextsAreVerbatim)
{
    if (row().texts) {
        size_t texts = 0;
        for (const auto& r : p().registry)
            texts += !r.decl.body.empty();
        EXPECT_EQ(texts, row().texts);
    }
    expect_registered_texts(box(), p());
}

TEST_P(ModelRun, ExpressionAndMatrixBodiesHaveTheirForms)
{
    expect_body_forms(box(), p());
}

// Two runs in fresh sandboxes, the second with command-line arguments, write the same bytes.
TEST_P(ModelRun, TwoRunsWriteIdenticalFiles)
{
    expect_two_runs_identical(support::program_path(row().name), p(), scratch / (row().name + "_twice"), declares);
}

INSTANTIATE_TEST_SUITE_P(Programs, ModelRun, ::testing::ValuesIn(support::rows_of_this_program(rows())),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The programs with hand-written sources: each source's registration in the log, in the
// program's form.
class ModelSources : public ModelRun {};

TEST_P(ModelSources, AreLoggedInTheirRegistrationForm)
{
    expect_sources_logged(box().work(), p());
}

vector<Row> rows_with_sources()
{
    vector<Row> with;
    for (const Row& r : support::rows_of_this_program(rows()))
        if (std::any_of(r.p.registry.begin(), r.p.registry.end(), [](const registration& g) { return !g.source.empty(); }))
            with.push_back(r);
    return with;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModelSources); // tolbin2 to tolbin7 have none
INSTANTIATE_TEST_SUITE_P(Programs, ModelSources, ::testing::ValuesIn(rows_with_sources()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// A program built with another selector (the same source, -DSET_SELECTOR) writes the same
// files but for "pars.init" and "vars.init", which hold the other set in its kinds; the logs
// are the same too. tolbin3's set 20 has exact integers among its initial values (0 and the
// leg's height 10) and a floating-point 0.0 for SD; tolbin5's set 4 its own SD and launch
// control.
struct Variant {
    string name, base;
    const described_sets::described_set* set;
    vector<string> vars_lines; // lines of "vars.init"
    vector<string> pars_lines; // and of "pars.init"
};

void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

class ModelOtherSet : public ::testing::TestWithParam<Variant> {};

TEST_P(ModelOtherSet, ChangesOnlyTheInitFiles)
{
    const Variant& v = GetParam();
    const Box& base = shared_program_run(scratch / (v.name + "_base"), support::program_path(v.base), declares);
    const Box& other = shared_program_run(scratch / (v.name + "_other"), support::program_path(v.name), declares);
    const auto a = support::file_tree(base.home()), b = support::file_tree(other.home());
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 24u);
    for (const auto& [name, text] : a) {
        SCOPED_TRACE(name);
        ASSERT_EQ(b.count(name), 1u);
        const bool init = sandbox::ends_with(name, "pars.init") || sandbox::ends_with(name, "vars.init");
        EXPECT_EQ(b.at(name) == text, !init);
    }
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        EXPECT_TRUE(support::read_file(base.work() / log) == support::read_file(other.work() / log));
    }
    vector<double> values, initial;
    for (size_t j = 0; j < 37; ++j)
        (j < 25 ? values : initial).push_back(std::stod(v.set->values[j]));
    const auto files_init = other.trevolt() / "files_init";
    EXPECT_EQ(sandbox::read_init(files_init / "pars.init"), values);
    EXPECT_EQ(sandbox::read_init(files_init / "vars.init"), initial);
    const auto pars = support::lines_of(support::read_file(files_init / "pars.init"));
    const auto vars = support::lines_of(support::read_file(files_init / "vars.init"));
    ASSERT_EQ(pars.size(), 25u);
    ASSERT_EQ(vars.size(), 12u);
    for (const auto& line : v.pars_lines)
        EXPECT_NE(std::find(pars.begin(), pars.end(), line), pars.end()) << line;
    for (const auto& line : v.vars_lines)
        EXPECT_NE(std::find(vars.begin(), vars.end(), line), vars.end()) << line;
}

// only tolbin3 and tolbin5 have a variant
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModelOtherSet);
INSTANTIATE_TEST_SUITE_P(
    Programs, ModelOtherSet,
    ::testing::ValuesIn(support::rows_of_this_program(vector<Variant>{
        Variant{"tolbin3_set20", "tolbin3", &described(described_sets::tolbin3_sets(), 20),
                {"q0 = 0.0  , ", "q2 = 1.0338300000000000e+01  , ", "q5 = 10.0  , ", "q5_t = 0.0 "},
                {"SD = 0.0000000000000000e+00  , ", "PerN = 1.0000000000000000e+00  , "}},
        Variant{"tolbin5_set4", "tolbin5", &described(described_sets::tolbin45_sets(), 4),
                {"q0 = -2.7588300619303041e-01  , "},
                {"SD = 1.1986250000000000e+01  , ", "CtrlVel = 1.0000000000000000e+00  , ",
                 "CtrlGain = 2.0000000000000001e-01 "}}})),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

} // namespace
