// Checks of a run of one of the planar hopper programs tolbin2 to tolbin9 in a sandbox, by
// the program's declaration: what it prints, where its files are installed, the key lists by
// the key arithmetic, the init files with their integer and floating-point kinds, map
// indices, script and printed columns, state tables and macros, both logs, the function
// files in registry order with every registered text byte for byte and the forms of the
// expression bodies, the hand-written sources, and two runs writing the same bytes. A test
// describes its program by a hopper_run::program and calls the checks on one shared run.
#pragma once

#include "hopper_run.h"
#include "model_output.h"
#include "model_sandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace hopper_run {

// One user-function registration as the function files declare it: in "contactfunctions.c"
// (contact) or "functions.c"; its first line, its name after "}//" (an on-the-fly force's
// call text, a printable's name) and its body when that is a text ("" for an expression or a
// matrix, whose value the fragment tests check, and for a hand-written source, whose head is
// its include line); the text's length in characters where it was counted (0: not given);
// for an expression or a matrix the start of its body; for a hand-written source its file.
struct registration {
    bool contact;
    text_case decl;
    size_t chars = 0;
    string form = "";
    string source = "";
};

// A hand-written source, included in its place in the function file; name as above ("" for
// neither a printable nor an on-the-fly force).
inline registration source(const string& file, bool contact, const string& name = "")
{
    return {contact, {"#include \"" + file + "\"//sourcefile", name, ""}, 0, "", file};
}

// A registered text whose length the model's test counted.
inline registration counted_text(bool contact, const string& header, const string& name, const string& body, size_t chars)
{
    return {contact, {header, name, body}, chars};
}

// The registrations that tolbin3 to tolbin9 declare alike, by the name they are registered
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
            "return PE()+(m0+m1)*g*q1*sin(gamma);"}, 36}},
        {"TEmod", {fn, {"inline double TEmod(){", "TEmod",
            "return PEmod()+KE();"}, 20}},
        {"q3_t_init", {fn, {"inline double q3_t_init(){", "q3_t_init",
            "return VariablesSet(9);"}}},
        {"q0_t_init", {fn, {"inline double q0_t_init(){", "q0_t_init",
            "return VariablesSet(6);"}}},
        {"DeltaTE", {fn, {"inline double DeltaTE(){", "DeltaTE",
            "\t\t\t       static double teprev=0.0;\t\t\t       double result,tecurr;                               tecurr=TE();\t\t\t       result=tecurr-teprev;                               teprev=tecurr;\t\t\t       return result;"}, 209}},
        {"Foot_x", {fn, {"inline double Foot_x(){", "Foot_x", ""}, 0, "return("}},
        {"HopLength", {fn, {"inline double HopLength(){", "HopLength",
            "\t\t\t       static double prev=0.0;\t\t\t       double result=0.0;\t\t\t       double curr=0.0;\t\t\t       if(Impact){curr=Foot_x();\t\t\t       result=curr-prev;\t\t\t       prev=curr;}\t\t\t       if(ImpactCounter==1){result=0.0;}\t\t\t       return result;"}, 237}},
        {"launchcontrol(InVec)", {cf, {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
            "double temp0, temp1;\t\t\t   if(CtrlFlag && MapCounter<CtrlFlag){ temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}, 177}},
        {"set_sliding_flag", {fn, {"inline void set_sliding_flag(double d){", "set_sliding_flag",
            "ISFFlag=d;"}, 10}},
        {"get_ISFForce", {fn, {"inline double get_ISFForce(){", "get_ISFForce",
            "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());"}, 75}},
        {"neg_slide_power", {fn, {"inline double neg_slide_power(){", "neg_slide_power",
            "return -get_ISFForce()*guard_footx_t();"}, 39}},
        {"slide_dpower", {fn, {"inline double slide_dpower(){", "slide_dpower",
            "return get_ISFForce()*guard_footx_tt(freefall);"}, 47}},
        {"Kx", {fn, {"inline dgematrix Kx(){", "Kx", ""}, 0, "dgematrix result(2,2);"}},
        {"lsjac", {cf, {"inline dgematrix lsjac(dcovector InVec){", "lsjac", ""}, 0, "dgematrix result(2,6);"}},
        {"nmdamp", {cf, {"inline dcovector nmdamp(dcovector InVec){", "nmdamp",
            "\t\t     bool verbose=false;\t\t     dcovector result;\t\t     dgematrix T=lsjac(InVec);\t\t     dgematrix Tt=t(T);\t\t     dgematrix TTt=T*Tt;\t\t     dgematrix TTti=i(TTt);\t\t     dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;                     dgematrix Mxsqrt=Mx.sqrt();                     dgematrix Mxsqrti=i(Mxsqrt);\t\t     dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;\t\t     if(verbose){\t\t     cout<<\"T\"<<T<<endl;                     cout<<\"TTt\"<<TTt<<endl;\t\t     cout<<\"TTti\"<<TTti<<endl;\t\t     cout<<\"Mx\"<<Mx<<endl;\t\t     cout<<\"Mxsqrt\"<<Mxsqrt<<endl;\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;\t\t     cout<<\"Kxp\"<<Kxp<<endl;\t\t\t}\t\t     dcovector d;\t\t     dgematrix Z;                     Kxp.dsyev(d,Z);\t\t     dgematrix Ceta(Kxp.m,Kxp.n);                     Ceta.zero();\t\t     Ceta(1,1)=SD;\t\t     dgematrix Cxp=Z*Ceta*t(Z);                     dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;\t\t     dgematrix Cq=Tt*Cx*T;                     result=-Cq*Velocities(InVec);\t\t     if(verbose){\t\t     cout<<\"d\"<<d<<endl;\t\t     cout<<\"Z\"<<Z<<endl;\t\t     cout<<\"Ceta\"<<Ceta<<endl;\t\t     cout<<\"Cxp\"<<Cxp<<endl;\t\t     cout<<\"Cx\"<<Cx<<endl;\t\t     cout<<\"Cq\"<<Cq<<endl;\t\t     cout<<\"result\"<<t(result)<<endl;\t\t\t}\t\t     return result;\t\t     "}, 1231}},
        {"add_nmdamp(InVec)", {cf, {"inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
            "dcovector damp;\t\t\t if(true){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"}, 97}},
        {"rcontact_numer", {cf, {"inline double rcontact_numer(dcovector InVec, dcovector LHS_EOM){", "rcontact_numer", ""}, 0, "return("}},
        {"rcontact_nhat", {cf, {"inline dgematrix rcontact_nhat(dcovector InVec){", "rcontact_nhat", ""}, 0,
            "dgematrix result(3,1);\nresult(0,0)=0.0;\nresult(1,0)=0.0;\nresult(2,0)=1.0;\nreturn(result);\n"}},
        {"rcontact_jac", {cf, {"inline dgematrix rcontact_jac(dcovector InVec){", "rcontact_jac", ""}, 0, "dgematrix result(3,6);"}},
        {"rcontact_force", {cf, {"inline dgematrix rcontact_force(dcovector InVec){", "rcontact_force", ""}, 0, "dgematrix result(6,1);"}},
        {"rcontact_denom", {cf, {"inline double rcontact_denom(dcovector InVec, dgematrix MAT){", "rcontact_denom",
            "double result;\t\t\t result=(t((rcontact_jac(InVec).supermatrix(3,MAT.m))*i(MAT)*(rcontact_force(InVec).supermatrix(MAT.n,1)))*rcontact_nhat(InVec))(0,0);\t\t\t return result;"}, 169}},
        {"rcontact_isf", {cf, {"inline double rcontact_isf(dcovector InVec, dgematrix MAT){", "rcontact_isf",
            "ISFFlag=0.0;\t\t\t ISFNumer=-rcontact_numer(InVec,Get_Accelerations());                         ISFFlag=1.0;\t\t\t ISFDenom=rcontact_denom(InVec, MAT);\t\t\t ISF=ISFNumer/ISFDenom;\t\t\t if(false){cout<<Counter<<\": ISF=\"<<ISF<<\" ISFNumer=\"<<ISFNumer<<\" ISFDenom=\"<<ISFDenom<<endl;}\t\t\t return ISF;"}, 284}},
        {"rcontact_frictionforce", {cf, {"inline dgematrix rcontact_frictionforce(dcovector InVec, dgematrix MAT){", "rcontact_frictionforce",
            "return rcontact_force(InVec)*rcontact_isf(InVec, MAT);"}, 54}},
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
    vector<string> parameters;       // names in declaration order
    vector<double> values;           // their values
    vector<size_t> exact_integers;   // indices of the parameters whose value is an exact integer
    vector<string> model_printables; // printable user functions in registration order
    hopper_hand::Damping printed;    // the damping matrix on the console (none: nothing printed)
    vector<registration> registry;   // user functions in registration order
    vector<double> initial = initial_values(); // the initial state, in state-vector order
    bool older_script = false;       // the older shell script, in the project directory itself
    string initial_state = "stance"; // the contact state the model starts in
    bool tex_names = false;          // parameters print by TeX names ("m_0", "\\gamma")
    bool older_sources = false;      // hand-written sources registered in the older form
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
    if (p.printed == hopper_hand::Damping::none) {
        EXPECT_EQ(b.out().rfind("\\begin{verbatim}\n", 0), 0u) << b.out().substr(0, 200);
    }
    else
        expect_damping_matrix_printed(b.out(), p.printed);
    EXPECT_TRUE(sandbox::ends_with(b.out(), "\\end{verbatim}\n\n"));
}

// Every file where it belongs; the stale files that sandbox::seed_stale_project left are
// replaced, and the saved state is gone. The older script lands in the project directory
// itself, and scripts/ stays empty; the script is executable. The working directory keeps
// the declarations, an empty cfiles/ and the two logs.
inline void expect_installed(const sandbox::Box& b, const std::filesystem::path& declares, const program& p)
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
    if (p.older_script)
        project.push_back("shellinit.sh");
    EXPECT_EQ(listing(b.trevolt()), project);
    EXPECT_EQ(listing(b.trevolt() / "scripts"), p.older_script ? vector<string>() : vector<string>{"shellinit.sh"});
    const auto perms = std::filesystem::status(script_of(b, p)).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    EXPECT_EQ(listing(b.work()), (vector<string>{"auto_temporary_declares.h", "cfiles", "eom_generator_log.tex",
                                                 "hybrid_code_generator_log.tex"}));
}

// Both key lists in full; spot lines of "data_keys.py" (name=column) as the caller counted
// them by hand.
inline void expect_key_lists(const sandbox::Box& b, const program& p, const vector<string>& spot_lines)
{
    using support::read_file;
    const string py = read_file(b.pirouel() / "data_keys.py");
    EXPECT_EQ(py, model_output::keys_text(key_columns_of(p), 0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), model_output::keys_text(key_columns_of(p), 1));
    for (const auto& line : spot_lines) {
        EXPECT_NE(py.find(line + "\n"), string::npos) << line;
    }
    EXPECT_EQ(support::lines_of(py).size(), 2u + 12 + 12 + p.parameters.size() + printables(p).size());
}

// "pars.init" and "vars.init" in declaration order, read back by the simulator's rule as the
// declared values. Every line in full: an exact integer prints as the library writes it
// ("0.0"), a floating-point number in full ("%.16e"); "vars_static.c" counts the parameters.
// pars_lines: lines of "pars.init" by index, as the caller wrote them out.
inline void expect_init_files(const sandbox::Box& b, const program& p, const std::map<size_t, string>& pars_lines)
{
    using support::read_file;
    const auto files_init = b.trevolt() / "files_init";
    EXPECT_EQ(sandbox::read_init(files_init / "pars.init"), p.values);
    EXPECT_EQ(sandbox::read_init(files_init / "vars.init"), p.initial);
    const std::regex number("-?[0-9]\\.[0-9]{16}e[-+][0-9]{2}");
    for (const bool pars : {true, false}) {
        SCOPED_TRACE(pars ? "pars.init" : "vars.init");
        const auto lines = support::lines_of(read_file(files_init / (pars ? "pars.init" : "vars.init")));
        const vector<string> names = pars ? p.parameters : model_output::state_names(6);
        const vector<double>& values = pars ? p.values : p.initial;
        ASSERT_EQ(lines.size(), names.size());
        ASSERT_EQ(values.size(), names.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const bool exact = pars && std::count(p.exact_integers.begin(), p.exact_integers.end(), i) > 0;
            const string tail = i + 1 < lines.size() ? "  , " : " ";
            char printed[64];
            std::snprintf(printed, sizeof printed, exact ? "%.1f" : "%.16e", values[i]);
            EXPECT_EQ(lines[i], names[i] + " = " + printed + tail);
            const string prefix = names[i] + " = ";
            ASSERT_EQ(lines[i].rfind(prefix, 0), 0u);
            ASSERT_GE(lines[i].size(), prefix.size() + tail.size());
            EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
            const string value = lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - tail.size());
            EXPECT_EQ(value == "0.0", exact);
            if (!exact) {
                EXPECT_TRUE(std::regex_match(value, number)) << value;
            }
        }
    }
    const auto pl = support::lines_of(read_file(files_init / "pars.init"));
    for (const auto& [j, line] : pars_lines) {
        ASSERT_LT(j, pl.size());
        EXPECT_EQ(pl[j], line);
    }
    EXPECT_NE(read_file(b.trevolt() / "cfiles/vars_static.c")
                  .find("static const uint ParamDim=" + std::to_string(p.parameters.size()) + ";"),
              string::npos);
}

// Map indices, the script (and the installation's report naming where it went) and the
// printed columns.
inline void expect_map_indices_script_and_columns(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
    EXPECT_EQ(read_file(script_of(b, p)), model_output::shellinit_text(section(), p.parameters, p.older_script));
    EXPECT_NE(b.out().find("'cfiles/shellinit.sh' -> '" + script_of(b, p).string() + "'"), string::npos);
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/print_functions.c"), model_output::print_functions_text(printables(p)));
}

// The script run in dir with stand-ins for make and bash first on the search path: it
// exports the map and parameter indices to the shell it starts, puts its own directory (the
// newer form also its scripts/) on the search path and runs the two make targets.
inline void expect_script_runs(const sandbox::Box& b, const program& p, const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    using support::read_file;
    using support::write_file;
    fs::remove_all(dir);
    fs::create_directories(dir / "stubs");
    fs::copy_file(script_of(b, p), dir / "shellinit.sh");
    write_file(dir / "stubs/make", "#!/bin/sh\necho \"make $*\" >> \"$STUB_LOG\"\n");
    write_file(dir / "stubs/bash", "#!/bin/sh\necho \"bash $*\" >> \"$STUB_LOG\"\nenv > \"$STUB_ENV\"\n");
    fs::permissions(dir / "stubs/make", fs::perms::owner_all);
    fs::permissions(dir / "stubs/bash", fs::perms::owner_all);
    const string cmd = "cd '" + dir.string() + "' && PATH='" + (dir / "stubs").string() +
                       "':/usr/bin:/bin STUB_LOG='" + (dir / "log").string() + "' STUB_ENV='" +
                       (dir / "env").string() + "' /bin/bash ./shellinit.sh > out.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "out.txt");
    EXPECT_EQ(read_file(dir / "log"), "make clean\nmake startup\nbash \n");
    EXPECT_EQ(read_file(dir / "out.txt"), "exported variable names.\nexported parameter names.\n"
                                          "make clean\nbackgrounding make process...\n"
                                          "Starting new shell...\n");
    const string env = "\n" + read_file(dir / "env");
    for (size_t k = 0; k < section().size(); ++k) {
        EXPECT_NE(env.find("\n" + section()[k] + "=" + std::to_string(k) + "\n"), string::npos) << section()[k];
    }
    for (size_t j = 0; j < p.parameters.size(); ++j) {
        EXPECT_NE(env.find("\n" + p.parameters[j] + "=" + std::to_string(j) + "\n"), string::npos) << p.parameters[j];
    }
    const string path = (dir / "stubs").string() + ":/usr/bin:/bin:" + dir.string() +
                        (p.older_script ? "" : ":" + dir.string() + "/scripts");
    EXPECT_NE(env.find("\nPATH=" + path + "\n"), string::npos) << env;
}

// The counts, the state enumeration and the state tables with the initial state.
inline void expect_state_tables(const sandbox::Box& b, const program& p)
{
    const auto cfile = [&](const char* name) { return support::read_file(b.trevolt() / "cfiles" / name); };
    EXPECT_EQ(cfile("vars_static.c"),
              "#include \"macro_defs_normal.h\"\nstatic const uint NumStates=3;\n"
              "static const uint DOF=6;\nstatic const double IntTimeStepMax=0.005;\n"
              "static const uint MapDim=6;\nstatic const uint ParamDim=" + std::to_string(p.parameters.size()) + ";\n"
              "#include \"macro_undefs_normal.h\"\n");
    EXPECT_EQ(cfile("vars_declare.c"),
              "#include \"macro_defs_normal.h\"\nenum StateList{\nfreefall=0,\nsliding=1,\nstance=2\n};\n"
              "vector<string> StateNames;\n#include \"macro_undefs_normal.h\"\n");
    string assign = "#include \"macro_defs_normal.h\"\n";
    const vector<std::tuple<string, int, int>> tables = {{"freefall", 1, 1}, {"sliding", 1, 1}, {"stance", 2, 3}};
    for (size_t k = 0; k < tables.size(); ++k) {
        const auto& [name, pos, vel] = tables[k];
        assign += "StatePosDOCs[" + std::to_string(k) + "]=" + std::to_string(pos) + ";\nStateVelDOCs[" +
                  std::to_string(k) + "]=" + std::to_string(vel) + ";\nStateNames.push_back(string(\"" + name +
                  "\"));\n";
    }
    EXPECT_EQ(cfile("vars_assign.c"),
              assign + "State_Init=" + p.initial_state + ";\n#include \"macro_undefs_normal.h\"\n");
}

// The two macro headers name the coordinates, their rates and accelerations and the
// parameters by their index in the state (InVec in the "eom" placement, Variables in the
// "norm" one), LHS_EOM and Parameters, the parameters in list order (not in the order their
// symbols were made); one line each, in any order.
inline void expect_macros(const sandbox::Box& b, const program& p)
{
    for (const bool eom : {true, false}) {
        const string file = eom ? "macro_defs_eom.h" : "macro_defs_normal.h";
        SCOPED_TRACE(file);
        const string state = eom ? "InVec" : "Variables";
        vector<string> expected;
        for (int i = 0; i < 6; ++i) {
            const string q = "q" + std::to_string(i);
            expected.push_back("#define " + q + " " + state + "(" + std::to_string(i) + ")");
            expected.push_back("#define " + q + "_t " + state + "(" + std::to_string(6 + i) + ")");
            expected.push_back("#define " + q + "_tt LHS_EOM(" + std::to_string(i) + ")");
        }
        for (size_t j = 0; j < p.parameters.size(); ++j)
            expected.push_back("#define " + p.parameters[j] + " Parameters(" + std::to_string(j) + ")");
        vector<string> lines = support::lines_of(support::read_file(b.trevolt() / "cfiles" / file));
        std::sort(expected.begin(), expected.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected);
    }
}

// How many matrix-valued functions of the program a function file declares: its expression
// bodies of type dgematrix, and in "functions.c" the built-in Mr_BaseSystem.
inline size_t matrix_functions(const program& p, bool contact)
{
    size_t n = contact ? 0 : 1;
    for (const auto& r : p.registry)
        n += r.contact == contact && r.decl.body.empty() && r.source.empty() &&
             r.decl.header.rfind("inline dgematrix ", 0) == 0;
    return n;
}

// The two LaTeX logs in the working directory: title lines, the end of the run, no file that
// could not be opened, the built-ins registered through the generator, one matrix line per
// matrix-valued function in file order and the event code's lines; the parameters under
// their TeX names where the program gives them (Greek letters for gamma and alpha, "m_0"),
// else under their own; the leg's body, the five constraints and the three events in call
// order.
inline void expect_generator_logs(const std::filesystem::path& work, const program& p)
{
    const string eomlog = support::read_file(work / "eom_generator_log.tex");
    const string hcglog = support::read_file(work / "hybrid_code_generator_log.tex");
    EXPECT_EQ(eomlog.rfind("\\textbf{************ EOM Generator output "
                           "********************************}\n\n", 0), 0u);
    EXPECT_EQ(hcglog.rfind("\\textbf{************ Hybrid Code Generator output "
                           "************************}\n\n\\verb@Generate_All_Code: begin@\n\n", 0), 0u);
    const string done = "\\verb@Generate_All_Code: all done.@\n\n";
    EXPECT_EQ(hcglog.substr(hcglog.size() - std::min(hcglog.size(), done.size())), done);
    EXPECT_EQ(hcglog.find("could not open"), string::npos);
    // with plain TeX names alpha and gamma are no Greek letters
    EXPECT_NE(eomlog.find("alpha"), string::npos);
    EXPECT_NE(eomlog.find("gamma"), string::npos);
    EXPECT_EQ(eomlog.find("\\alpha") == string::npos, !p.tex_names);
    EXPECT_EQ(eomlog.find("\\gamma") == string::npos, !p.tex_names);
    const std::map<string, string> tex = {{"gamma", "\\gamma"}, {"alpha", "\\alpha"}, {"m0", "m_0"}, {"m1", "m_1"},
                                          {"i0", "i_0"},        {"i1", "i_1"},        {"r0x", "r0_x"}, {"r0z", "r0_z"},
                                          {"r1x", "r1_x"},      {"r1z", "r1_z"},      {"l1", "l_1"}};
    const auto tex_of = [&](const string& name) { return p.tex_names ? tex.at(name) : name; };
    if (p.tex_names) {
        for (const auto& [name, t] : tex) {
            EXPECT_NE(eomlog.find(t), string::npos) << t;
        }
        EXPECT_EQ(eomlog.find("\\\\gamma"), string::npos); // one backslash before the Greek letters
    }
    const string column = "\\left(\\begin{array}{c}";
    EXPECT_NE(eomlog.find("added body: \\[mass=" + tex_of("m1") + ", inertia=" + column + "0\\\\" + tex_of("i1") +
                          "\\\\0\\end{array}\\right), rcm=" + column +
                          "q_{4}\\\\0\\\\q_{5}\\end{array}\\right), orient=" + column +
                          "0\\\\q_{3}\\\\0\\end{array}\\right)\\]"),
              string::npos);
    size_t at = 0;
    for (const char* k : {"stance: velocity: footx: $", "stance: position: footz: $", "stance: position: slot: $",
                          "freefall: position: slot: $", "sliding: position: slot: $"}) {
        const auto found = eomlog.find(string("added constraint: ") + k, at);
        ASSERT_NE(found, string::npos) << k;
        at = found + 1;
    }
    EXPECT_EQ(model_output::occurrences(eomlog, "added constraint: "), 5u);
    at = 0;
    for (const char* e : {"\tfreefall -> (ChangeState(stance); or ChangeState(freefall);)@",
                          "\tstance -> ( or set_sliding_flag(0.0); ChangeState(freefall);)@",
                          "\tsliding -> (ChangeState(stance); or ChangeState(freefall);)@"}) {
        const auto found = eomlog.find(string("event definition: \\verb@") + e, at);
        ASSERT_NE(found, string::npos) << e;
        at = found + 1;
    }
    // the built-ins are registered through the generator, so its log shows them
    EXPECT_NE(eomlog.find("placement: norm: inline bool EventsCheck ("), string::npos);
    // one matrix line per matrix-valued function, in the order of the function files
    const string m = "returnval is matrix:1\n\n";
    const size_t in_fn = matrix_functions(p, false), in_cf = matrix_functions(p, true);
    EXPECT_EQ(model_output::occurrences(hcglog, m), in_fn + in_cf);
    const string open = "\\verb@Generate_All_Code: SourceFile_Begin: ";
    string matrices = open + "functions.c@\n\n";
    for (size_t k = 0; k < in_fn; ++k)
        matrices += m;
    matrices += open + "contactfunctions.c@\n\n";
    for (size_t k = 0; k < in_cf; ++k)
        matrices += m;
    EXPECT_NE(hcglog.find(matrices + open + "print_functions.c@\n\n"), string::npos);
    // the event handler and the event test each log the three states
    string events;
    for (int twice = 0; twice < 2; ++twice)
        for (const char* s : {"freefall", "sliding", "stance"})
            events += string("\\verb@Generate_All_Code: events.c: state ") + s + "@\n\n";
    EXPECT_NE(hcglog.find(open + "pars.init@\n\n" + events + open + "functions.c@"), string::npos);
}

// The declaration heads of both function files follow the registry: in "functions.c" the
// guards, the program's own, the built-ins; in "contactfunctions.c" its own and Velocities.
// A hand-written source is its include line alone, followed by an empty line; no other
// line includes a source, and none declares a function of type "source". The on-the-fly
// forces (the registrations named by their call text) are called in every state's
// equations of motion, in registry order.
inline void expect_function_files(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    vector<string> functions = guard_heads();
    vector<string> contact = {"#include \"macro_defs_eom.h\""};
    size_t sources[2] = {0, 0};
    for (const auto& r : p.registry) {
        (r.contact ? contact : functions).push_back(r.decl.header);
        sources[r.contact] += !r.source.empty();
    }
    for (const auto& h : builtin_heads())
        functions.push_back(h);
    contact.push_back("inline dcovector Velocities(const dcovector& InVec){");
    contact.push_back("#include \"macro_undefs_eom.h\"");
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");
    EXPECT_EQ(model_output::declaration_heads(fn), functions);
    EXPECT_EQ(model_output::declaration_heads(cf), contact);
    EXPECT_EQ(model_output::occurrences(fn, "#include \"function_"), sources[0]);
    EXPECT_EQ(model_output::occurrences(cf, "#include \"function_"), sources[1]);
    for (const auto& r : p.registry)
        if (!r.source.empty()) {
            EXPECT_NE((r.contact ? cf : fn).find("\n" + r.decl.header + "\n\n"), string::npos) << r.decl.header;
        }
    EXPECT_EQ(fn.find("source"), fn.find("sourcefile"));
    EXPECT_EQ(cf.find("source"), cf.find("sourcefile"));
    string calls;
    for (const auto& r : p.registry)
        if (r.decl.name.find('(') != string::npos)
            calls += r.decl.name + ";\n";
    const string eom = read_file(b.trevolt() / "cfiles/eom_accel_solver.c");
    EXPECT_EQ(model_output::occurrences(eom, "MATTemp=MAT;\n" + calls + "LHS_EOM=RHS;\n"), 3u);
}

// Every registered text byte for byte (its length as counted), the built-ins of
// "functions.c" and the velocities of "contactfunctions.c".
inline void expect_registered_texts(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");
    for (const auto& c : builtin_texts())
        expect_declaration(fn, c);
    expect_declaration(cf, {"inline dcovector Velocities(const dcovector& InVec){", "Velocities",
                            "\t\t\t     dcovector result(DOF);\t\t\t     for(uint i=0; i<DOF; ++i){ "
                            "result(i)=InVec(DOF+i); }\t\t\t     return result;\t\t\t     "});
    for (const auto& r : p.registry) {
        if (r.decl.body.empty())
            continue;
        if (r.chars) {
            EXPECT_EQ(r.decl.body.size(), r.chars) << r.decl.name; // the expected text itself
        }
        expect_declaration(r.contact ? cf : fn, r.decl);
    }
}

// Expression- and matrix-bodied functions: the form the generator writes for each, as the
// start of the body after its first line.
inline void expect_body_forms(const sandbox::Box& b, const program& p)
{
    using support::read_file;
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");
    size_t forms = 0;
    for (const auto& r : p.registry) {
        if (r.form.empty())
            continue;
        ++forms;
        SCOPED_TRACE(r.decl.header);
        const string& file = r.contact ? cf : fn;
        const auto k = file.find(r.decl.header + "\n");
        ASSERT_NE(k, string::npos);
        EXPECT_EQ(file.compare(k + r.decl.header.size() + 1, r.form.size(), r.form), 0) << file.substr(k, 200);
    }
    EXPECT_GE(forms, 6u); // Kx, lsjac, rcontact_numer, _nhat, _jac and _force at least
}

// The log entry of each hand-written source, once, in registry order: the older form
// "source <file>", the newer "<file> <name>" in its placement (norm, eom, or
// eom_onthefly_force for an on-the-fly force). The first lies after the guards' entries, and
// each after the entry of the user function registered before it and before the one
// registered after it (where those are neither sources nor on-the-fly forces, whose entries
// have other forms).
inline void expect_sources_logged(const std::filesystem::path& work, const program& p)
{
    const string log = support::read_file(work / "eom_generator_log.tex");
    const auto plain = [&](size_t k) {
        const registration& r = p.registry[k];
        return r.source.empty() && r.decl.name.find('(') == string::npos;
    };
    // "inline bool Map_Function(){" is logged as "inline bool Map_Function (){..."
    const auto logged = [&](size_t k) {
        const string& h = p.registry[k].decl.header;
        return "placement: " + string(p.registry[k].contact ? "eom" : "norm") + ": " + h.substr(0, h.find('(')) + " (";
    };
    size_t at = 0, sources = 0;
    for (size_t k = 0; k < p.registry.size(); ++k) {
        const registration& r = p.registry[k];
        if (r.source.empty())
            continue;
        const string placement = r.decl.name.find('(') != string::npos ? "eom_onthefly_force"
                                 : r.contact                            ? "eom"
                                                                        : "norm";
        const string entry = "function definition:\\begin{verbatim}placement: " + placement + ": " +
                             (p.older_sources ? "source " + r.source : r.source + " " + r.decl.name) +
                             " (){} \\end{verbatim}\n\n";
        SCOPED_TRACE(entry);
        const auto found = log.find(entry);
        ASSERT_NE(found, string::npos);
        EXPECT_EQ(log.find(entry, found + 1), string::npos);
        if (sources++ == 0) {
            EXPECT_LT(log.find("placement: norm: inline double guard_slot_tt ("), found);
        }
        EXPECT_GE(found, at);
        at = found;
        if (k > 0 && plain(k - 1)) {
            EXPECT_NE(log.rfind(logged(k - 1), found), string::npos) << logged(k - 1);
        }
        if (k + 1 < p.registry.size() && plain(k + 1)) {
            EXPECT_NE(log.find(logged(k + 1), found), string::npos) << logged(k + 1);
        }
    }
    EXPECT_GT(sources, 0u);
}

// Two runs in fresh sandboxes under root, the second with command-line arguments (ignored: only
// -h and --help mean something), write the same bytes: every installed file (the 23 generated
// files and init_declare_temporaries.c), the working directories with both logs, the console
// up to the install block (the damping matrix of a program that prints it) and the
// installation's report but for the sandbox it names.
inline void expect_two_runs_identical(const string& path, const program& p, const std::filesystem::path& root,
                                      const std::filesystem::path& declares)
{
    const sandbox::Box first = sandbox::make_box(root / "first", declares);
    const sandbox::Box second = sandbox::make_box(root / "second", declares);
    ASSERT_EQ(sandbox::run(first, path), 0) << first.err();
    ASSERT_EQ(sandbox::run(second, path, {"7", "--verbose"}), 0) << second.err();
    EXPECT_EQ(support::file_tree(first.home()).size(), 24u);
    model_output::expect_same_tree(first.home(), second.home());
    model_output::expect_same_tree(first.work(), second.work());
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        EXPECT_TRUE(support::read_file(first.work() / log) == support::read_file(second.work() / log));
    }
    const auto own = [](const string& out) { return out.substr(0, out.find("\\begin{verbatim}")); };
    EXPECT_EQ(own(first.out()).empty(), p.printed == hopper_hand::Damping::none);
    EXPECT_EQ(own(first.out()), own(second.out()));
    const auto report = [](const sandbox::Box& box) {
        string out = box.out();
        const string r = box.root.string();
        for (auto k = out.find(r); k != string::npos; k = out.find(r, k))
            out.replace(k, r.size(), "<box>");
        return out;
    };
    EXPECT_EQ(report(first), report(second));
}

} // namespace hopper_run
