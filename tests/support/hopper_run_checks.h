// Checks of a run of one of the planar hopper programs tolbin3 to tolbin8 in a sandbox, by
// the program's declaration: what it prints, where its files are installed, the key lists by
// the key arithmetic, the parameters with their integer and floating-point kinds, map
// indices, script and printed columns, the function files in registry order with every
// registered text byte for byte, and two runs writing the same bytes. A test describes its
// program by a hopper_run::program and calls the checks on one shared run.
#pragma once

#include "hopper_run.h"
#include "model_output.h"
#include "model_sandbox.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace hopper_run {

// One user-function registration as the function files declare it: in "contactfunctions.c"
// (contact) or "functions.c", its first line, its name after "}//", its body when that is a
// text ("" for an expression or a matrix, whose value the fragment tests check; and for a
// hand-written source, whose head is its include line), and the text's length in
// characters where the model gives it (0: not given).
struct registration {
    bool contact;
    text_case decl;
    size_t chars = 0;
};

// The registrations that tolbin6 to tolbin8 declare alike, by the name they are registered
// under; "launchcontrol(InVec)" and "add_nmdamp(InVec)" in the form of tolbin6 and tolbin7.
inline registration family_registration(const string& name)
{
    const bool fn = false, cf = true;
    static const std::map<string, registration> table = {
        {"Map_Function", {fn, {"inline bool Map_Function(){", "Map_Function",
            "return(Impact && (State==stance) && ImpactCounter%int(PerN)==0);"}, 64}},
        {"RealTime", {fn, {"inline double RealTime(){", "RealTime",
            "return GetTime()*0.14411340102579;"}}},
        {"PEmod", {fn, {"inline double PEmod(){", "PEmod",
            "return PE()+(m0+m1)*g*q1*sin(gamma);"}}},
        {"TEmod", {fn, {"inline double TEmod(){", "TEmod",
            "return PEmod()+KE();"}}},
        {"q3_t_init", {fn, {"inline double q3_t_init(){", "q3_t_init",
            "return VariablesSet(9);"}}},
        {"q0_t_init", {fn, {"inline double q0_t_init(){", "q0_t_init",
            "return VariablesSet(6);"}}},
        {"DeltaTE", {fn, {"inline double DeltaTE(){", "DeltaTE",
            "\t\t\t       static double teprev=0.0;\t\t\t       double result,tecurr;                               tecurr=TE();\t\t\t       result=tecurr-teprev;                               teprev=tecurr;\t\t\t       return result;"}, 209}},
        {"Foot_x", {fn, {"inline double Foot_x(){", "Foot_x", ""}}},
        {"HopLength", {fn, {"inline double HopLength(){", "HopLength",
            "\t\t\t       static double prev=0.0;\t\t\t       double result=0.0;\t\t\t       double curr=0.0;\t\t\t       if(Impact){curr=Foot_x();\t\t\t       result=curr-prev;\t\t\t       prev=curr;}\t\t\t       if(ImpactCounter==1){result=0.0;}\t\t\t       return result;"}, 237}},
        {"launchcontrol(InVec)", {cf, {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
            "double temp0, temp1;\t\t\t   if(CtrlFlag && MapCounter<CtrlFlag){ temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}, 177}},
        {"set_sliding_flag", {fn, {"inline void set_sliding_flag(double d){", "set_sliding_flag",
            "ISFFlag=d;"}}},
        {"get_ISFForce", {fn, {"inline double get_ISFForce(){", "get_ISFForce",
            "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());"}, 75}},
        {"neg_slide_power", {fn, {"inline double neg_slide_power(){", "neg_slide_power",
            "return -get_ISFForce()*guard_footx_t();"}}},
        {"slide_dpower", {fn, {"inline double slide_dpower(){", "slide_dpower",
            "return get_ISFForce()*guard_footx_tt(freefall);"}}},
        {"Kx", {fn, {"inline dgematrix Kx(){", "Kx", ""}}},
        {"lsjac", {cf, {"inline dgematrix lsjac(dcovector InVec){", "lsjac", ""}}},
        {"nmdamp", {cf, {"inline dcovector nmdamp(dcovector InVec){", "nmdamp",
            "\t\t     bool verbose=false;\t\t     dcovector result;\t\t     dgematrix T=lsjac(InVec);\t\t     dgematrix Tt=t(T);\t\t     dgematrix TTt=T*Tt;\t\t     dgematrix TTti=i(TTt);\t\t     dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;                     dgematrix Mxsqrt=Mx.sqrt();                     dgematrix Mxsqrti=i(Mxsqrt);\t\t     dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;\t\t     if(verbose){\t\t     cout<<\"T\"<<T<<endl;                     cout<<\"TTt\"<<TTt<<endl;\t\t     cout<<\"TTti\"<<TTti<<endl;\t\t     cout<<\"Mx\"<<Mx<<endl;\t\t     cout<<\"Mxsqrt\"<<Mxsqrt<<endl;\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;\t\t     cout<<\"Kxp\"<<Kxp<<endl;\t\t\t}\t\t     dcovector d;\t\t     dgematrix Z;                     Kxp.dsyev(d,Z);\t\t     dgematrix Ceta(Kxp.m,Kxp.n);                     Ceta.zero();\t\t     Ceta(1,1)=SD;\t\t     dgematrix Cxp=Z*Ceta*t(Z);                     dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;\t\t     dgematrix Cq=Tt*Cx*T;                     result=-Cq*Velocities(InVec);\t\t     if(verbose){\t\t     cout<<\"d\"<<d<<endl;\t\t     cout<<\"Z\"<<Z<<endl;\t\t     cout<<\"Ceta\"<<Ceta<<endl;\t\t     cout<<\"Cxp\"<<Cxp<<endl;\t\t     cout<<\"Cx\"<<Cx<<endl;\t\t     cout<<\"Cq\"<<Cq<<endl;\t\t     cout<<\"result\"<<t(result)<<endl;\t\t\t}\t\t     return result;\t\t     "}, 1231}},
        {"add_nmdamp(InVec)", {cf, {"inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
            "dcovector damp;\t\t\t if(true){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"}, 97}},
        {"rcontact_numer", {cf, {"inline double rcontact_numer(dcovector InVec, dcovector LHS_EOM){", "rcontact_numer", ""}}},
        {"rcontact_nhat", {cf, {"inline dgematrix rcontact_nhat(dcovector InVec){", "rcontact_nhat", ""}}},
        {"rcontact_jac", {cf, {"inline dgematrix rcontact_jac(dcovector InVec){", "rcontact_jac", ""}}},
        {"rcontact_force", {cf, {"inline dgematrix rcontact_force(dcovector InVec){", "rcontact_force", ""}}},
        {"rcontact_denom", {cf, {"inline double rcontact_denom(dcovector InVec, dgematrix MAT){", "rcontact_denom",
            "double result;\t\t\t result=(t((rcontact_jac(InVec).supermatrix(3,MAT.m))*i(MAT)*(rcontact_force(InVec).supermatrix(MAT.n,1)))*rcontact_nhat(InVec))(0,0);\t\t\t return result;"}, 169}},
        {"rcontact_isf", {cf, {"inline double rcontact_isf(dcovector InVec, dgematrix MAT){", "rcontact_isf",
            "ISFFlag=0.0;\t\t\t ISFNumer=-rcontact_numer(InVec,Get_Accelerations());                         ISFFlag=1.0;\t\t\t ISFDenom=rcontact_denom(InVec, MAT);\t\t\t ISF=ISFNumer/ISFDenom;\t\t\t if(false){cout<<Counter<<\": ISF=\"<<ISF<<\" ISFNumer=\"<<ISFNumer<<\" ISFDenom=\"<<ISFDenom<<endl;}\t\t\t return ISF;"}, 284}},
        {"rcontact_frictionforce", {cf, {"inline dgematrix rcontact_frictionforce(dcovector InVec, dgematrix MAT){", "rcontact_frictionforce",
            "return rcontact_force(InVec)*rcontact_isf(InVec, MAT);"}}},
        {"add_isf(InVec,MATTemp)", {cf, {"inline void add_isf(dcovector InVec, dgematrix MAT){", "add_isf(InVec,MATTemp)",
            "dgematrix result;\t\t\t   if(State==sliding && ISFFlag==1.0){ result=rcontact_frictionforce(InVec, MAT); for(uint i=0; i<result.m; ++i){RHS(i)+=result(i,0);} }else{ ISF=0.0; }"}, 172}},
    };
    return table.at(name);
}

// The family's registrations of the given names, in that order.
inline vector<registration> family_registrations(const vector<string>& names)
{
    vector<registration> r;
    for (const auto& n : names)
        r.push_back(family_registration(n));
    return r;
}

// The registrations of several parts, in order.
inline vector<registration> joined(std::initializer_list<vector<registration>> parts)
{
    vector<registration> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What the run checks know of one program from its declaration.
struct program {
    string path;                     // the executable
    vector<string> parameters;       // names in declaration order
    vector<double> values;           // their values
    vector<size_t> exact_integers;   // indices of the parameters whose value is an exact integer
    vector<string> model_printables; // printable user functions in registration order
    hopper_hand::Damping printed;    // the damping matrix on the console (none: nothing printed)
    vector<registration> registry;   // user functions in registration order
    vector<double> initial = initial_values(); // the initial state, in state-vector order
    bool older_script = false;       // the older shell script, in the project directory itself
};

// Where the program installs its shell script.
inline std::filesystem::path script_of(const sandbox::Box& b, const program& p)
{
    return p.older_script ? b.trevolt() / "shellinit.sh" : b.trevolt() / "scripts/shellinit.sh";
}

// Guards of the constraints, the model's printable functions, then the printable built-ins.
inline vector<string> printables(const program& p)
{
    vector<string> all = guards();
    all.insert(all.end(), p.model_printables.begin(), p.model_printables.end());
    for (const auto& n : builtin_printables())
        all.push_back(n);
    return all;
}

inline model_output::key_columns key_columns_of(const program& p)
{
    return {2, 6, model_output::state_names(6), 12, p.parameters, printables(p)};
}

// The run of the program at path in the sandbox root, made once for all test processes
// (sandbox::shared_run) and once per process looked up, with a stale saved state and stale
// files in the project; status_out gets its exit status.
inline const sandbox::Box& shared_program_run(const std::filesystem::path& root, const string& path,
                                              const std::filesystem::path& declares, int* status_out = nullptr)
{
    static std::map<string, std::pair<sandbox::Box, int>> runs;
    auto it = runs.find(root.string());
    if (it == runs.end()) {
        int status = -1;
        sandbox::Box b = sandbox::shared_run(root, path, declares, sandbox::seed_stale_project, status);
        it = runs.emplace(root.string(), std::make_pair(b, status)).first;
    }
    if (status_out)
        *status_out = it->second.second;
    return it->second.first;
}

// Standard output: the damping matrix when the program prints it, then the install block.
inline void expect_console(const sandbox::Box& b, const program& p)
{
    if (p.printed == hopper_hand::Damping::none)
        EXPECT_EQ(b.out().rfind("\\begin{verbatim}\n", 0), 0u) << b.out().substr(0, 200);
    else
        expect_damping_matrix_printed(b.out(), p.printed);
    EXPECT_TRUE(sandbox::ends_with(b.out(), "\\end{verbatim}\n\n"));
}

// Every file where it belongs; the stale files that sandbox::seed_stale_project left are
// replaced, and the saved state is gone. older_script: the script lands in the project
// directory itself, and scripts/ stays empty.
inline void expect_installed(const sandbox::Box& b, const std::filesystem::path& declares, bool older_script = false)
{
    using sandbox::listing;
    using support::read_file;
    EXPECT_EQ(listing(b.trevolt() / "cfiles"), fragment_files());
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/init_declare_temporaries.c"), read_file(declares));
    EXPECT_NE(read_file(b.trevolt() / "cfiles/functions.c"), "stale\n");
    EXPECT_NE(read_file(b.trevolt() / "files_init/vars.init"), "q0 = 99 \n");
    EXPECT_EQ(listing(b.trevolt() / "files_init"), (vector<string>{"mapindex.init", "pars.init", "vars.init"}));
    EXPECT_EQ(listing(b.trevolt() / "files_out"), vector<string>{"data_keys.gp"});
    EXPECT_EQ(listing(b.pirouel()), vector<string>{"data_keys.py"});
    vector<string> project = {"cfiles", "files_init", "files_out", "scripts"};
    if (older_script)
        project.push_back("shellinit.sh");
    EXPECT_EQ(listing(b.trevolt()), project);
    EXPECT_EQ(listing(b.trevolt() / "scripts"), older_script ? vector<string>() : vector<string>{"shellinit.sh"});
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
}

// Both key lists in full; spot lines of "data_keys.py" (name=column) as the caller counted
// them by hand.
inline void expect_key_lists(const sandbox::Box& b, const program& p, const vector<string>& spot_lines)
{
    using support::read_file;
    const string py = read_file(b.pirouel() / "data_keys.py");
    EXPECT_EQ(py, model_output::keys_text(key_columns_of(p), 0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), model_output::keys_text(key_columns_of(p), 1));
    for (const auto& line : spot_lines)
        EXPECT_NE(py.find(line + "\n"), string::npos) << line;
    EXPECT_EQ(support::lines_of(py).size(), 2u + 12 + 12 + p.parameters.size() + printables(p).size());
}

// "pars.init" in declaration order, read back by the simulator's rule as the declared values;
// an exact integer prints "0.0", a floating-point number in full. "vars.init" holds the
// initial state; "vars_static.c" counts the parameters.
inline void expect_parameter_files(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    EXPECT_EQ(sandbox::read_init(b.trevolt() / "files_init/pars.init"), p.values);
    EXPECT_EQ(sandbox::read_init(b.trevolt() / "files_init/vars.init"), p.initial);
    const auto pl = support::lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    ASSERT_EQ(pl.size(), p.parameters.size());
    for (size_t j = 0; j < pl.size(); ++j) {
        SCOPED_TRACE(pl[j]);
        EXPECT_EQ(pl[j].rfind(p.parameters[j] + " = ", 0), 0u);
        const bool exact = std::count(p.exact_integers.begin(), p.exact_integers.end(), j) > 0;
        EXPECT_EQ(pl[j].find(" = 0.0 ") != string::npos, exact);
        EXPECT_EQ(sandbox::ends_with(pl[j], j + 1 < pl.size() ? "  , " : " "), true);
    }
    EXPECT_EQ(support::lines_of(read_file(b.trevolt() / "files_init/vars.init")).size(), 12u);
    EXPECT_NE(read_file(b.trevolt() / "cfiles/vars_static.c")
                  .find("static const uint ParamDim=" + std::to_string(p.parameters.size()) + ";"),
              string::npos);
}

inline void expect_map_indices_script_and_columns(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
    EXPECT_EQ(read_file(script_of(b, p)), model_output::shellinit_text(section(), p.parameters, p.older_script));
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/print_functions.c"), model_output::print_functions_text(printables(p)));
}

// The declaration heads of both function files follow the registry: in "functions.c" the
// guards, the program's own, the built-ins; in "contactfunctions.c" its own and Velocities.
// The on-the-fly forces (the registrations named by their call text) are called in every
// state's equations of motion, in registry order.
inline void expect_function_files(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    vector<string> functions = guard_heads();
    vector<string> contact = {"#include \"macro_defs_eom.h\""};
    for (const auto& r : p.registry)
        (r.contact ? contact : functions).push_back(r.decl.header);
    for (const auto& h : builtin_heads())
        functions.push_back(h);
    contact.push_back("inline dcovector Velocities(const dcovector& InVec){");
    contact.push_back("#include \"macro_undefs_eom.h\"");
    EXPECT_EQ(model_output::declaration_heads(read_file(b.trevolt() / "cfiles/functions.c")), functions);
    EXPECT_EQ(model_output::declaration_heads(read_file(b.trevolt() / "cfiles/contactfunctions.c")), contact);
    string calls;
    for (const auto& r : p.registry)
        if (r.decl.name.find('(') != string::npos)
            calls += r.decl.name + ";\n";
    const string eom = read_file(b.trevolt() / "cfiles/eom_accel_solver.c");
    EXPECT_EQ(model_output::occurrences(eom, "MATTemp=MAT;\n" + calls + "LHS_EOM=RHS;\n"), 3u);
}

// Every registered text byte for byte (its length as the model gives it), and the built-ins.
inline void expect_registered_texts(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");
    for (const auto& c : builtin_texts())
        expect_declaration(fn, c);
    for (const auto& r : p.registry) {
        if (r.decl.body.empty())
            continue;
        if (r.chars) {
            EXPECT_EQ(r.decl.body.size(), r.chars) << r.decl.name;
        }
        expect_declaration(r.contact ? cf : fn, r.decl);
    }
}

// Two runs in fresh sandboxes under root, the second with command-line arguments, write the
// same bytes: every installed file, both logs and the console up to the install block.
inline void expect_two_runs_identical(const program& p, const std::filesystem::path& root,
                                      const std::filesystem::path& declares)
{
    const sandbox::Box first = sandbox::make_box(root / "first", declares);
    const sandbox::Box second = sandbox::make_box(root / "second", declares);
    ASSERT_EQ(sandbox::run(first, p.path), 0) << first.err();
    ASSERT_EQ(sandbox::run(second, p.path, {"extra", "7"}), 0) << second.err();
    model_output::expect_same_tree(first.home(), second.home());
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        EXPECT_TRUE(support::read_file(first.work() / log) == support::read_file(second.work() / log));
    }
    const auto own = [](const string& out) { return out.substr(0, out.find("\\begin{verbatim}")); };
    EXPECT_EQ(own(first.out()), own(second.out()));
}

} // namespace hopper_run
