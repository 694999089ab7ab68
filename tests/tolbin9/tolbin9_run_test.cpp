// tolbin9 end to end in a sandbox (HOME a scratch directory): exit status, standard output,
// the installed files and their places, the stale saved state removed, the LaTeX logs, and
// byte-exact checks of every output whose text holds no expression (keys, map indices,
// script, printed columns, text-bodied functions). Expected texts are written out here from
// the model's declaration, not taken from a previous run.

#include "hopper_run.h"
#include "model_output.h"
#include "model_sandbox.h"

#include <ginac/ginac.h>

#include <cmath>
#include <random>
#include <regex>

namespace {

using namespace sandbox;
using namespace model_output;
using std::string;
using std::vector;

const string tolbin9 = TOLBIN9_PROGRAM;
const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

const vector<string> var_names = state_names(6);
const vector<double>& var_values = hopper_run::initial_values();
const vector<string>& par_names = hopper_run::names29();
const vector<double>& par_values = hopper_run::values29();
// guards of the constraints, the model's printable functions, then the printable built-ins
const vector<string> printables = [] {
    vector<string> p = hopper_run::guards();
    for (const char* n : {"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init", "Foot_x"})
        p.push_back(n);
    for (const auto& n : hopper_run::builtin_printables())
        p.push_back(n);
    return p;
}();

const vector<string>& fragment_files = hopper_run::fragment_files();

// One shared run of tolbin9, with a stale saved state and stale init files in the project.
const Box& main_run(int* status_out = nullptr)
{
    static int status = -1;
    static Box box = shared_run(scratch / "tolbin9_main", tolbin9, declares, seed_stale_project, status);
    if (status_out)
        *status_out = status;
    return box;
}

string keys_text(int base)
{
    return model_output::keys_text({2, 6, var_names, 12, par_names, printables}, base);
}

const vector<string>& states = hopper_run::states();

TEST(Tolbin9Run, ExitsWithZeroAndPrintsTheDampingMatrix)
{
    int status = -1;
    const Box& b = main_run(&status);
    EXPECT_EQ(status, 0) << b.err();
    const string out = b.out();
    hopper_run::expect_damping_matrix_printed(out, hopper_hand::Damping::squared);
    EXPECT_TRUE(ends_with(out, "\\end{verbatim}\n\n"));
}

TEST(Tolbin9Run, InstallsEveryFileWhereItBelongs)
{
    const Box& b = main_run();
    EXPECT_EQ(listing(b.trevolt() / "cfiles"), fragment_files);
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/init_declare_temporaries.c"), read_file(declares));
    EXPECT_NE(read_file(b.trevolt() / "cfiles/functions.c"), "stale\n");
    // the saved state is gone, the generated init files replace the stale ones
    EXPECT_EQ(listing(b.trevolt() / "files_init"),
              (vector<string>{"mapindex.init", "pars.init", "vars.init"}));
    EXPECT_NE(read_file(b.trevolt() / "files_init/vars.init"), "q0 = 99 \n");
    EXPECT_EQ(listing(b.trevolt() / "files_out"), vector<string>{"data_keys.gp"});
    EXPECT_EQ(listing(b.pirouel()), vector<string>{"data_keys.py"});
    EXPECT_EQ(listing(b.trevolt() / "scripts"), vector<string>{"shellinit.sh"});
    const auto perms = fs::status(b.trevolt() / "scripts/shellinit.sh").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    // nothing left behind in the working directory's cfiles/
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    EXPECT_EQ(listing(b.work()), (vector<string>{"auto_temporary_declares.h", "cfiles",
                                                 "eom_generator_log.tex",
                                                 "hybrid_code_generator_log.tex"}));
}

TEST(Tolbin9Run, WritesBothLatexLogs)
{
    const Box& b = main_run();
    hopper_run::expect_generator_logs(b.work(), true);
}

TEST(Tolbin9Run, DataKeysAreExact)
{
    const Box& b = main_run();
    EXPECT_EQ(read_file(b.pirouel() / "data_keys.py"), keys_text(0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), keys_text(1));
    // spot checks against the documented columns
    const string py = keys_text(0);
    for (const char* line : {"q5_t=11\n", "NE_0=12\n", "NE_11=23\n", "m0=24\n", "CtrlGain=52\n",
                             "guard_footx_t=53\n"})
        EXPECT_NE(py.find(line), string::npos) << line;
}

TEST(Tolbin9Run, MapIndicesAreExact)
{
    const Box& b = main_run();
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
}

string expected_script()
{
    return shellinit_text(hopper_run::section(), par_names);
}

TEST(Tolbin9Run, ShellScriptIsExact)
{
    const Box& b = main_run();
    EXPECT_EQ(read_file(b.trevolt() / "scripts/shellinit.sh"), expected_script());
}

// The script run with stand-ins for make and bash first on the search path: it exports the
// map and parameter indices to the shell it starts and runs the two make targets.
TEST(Tolbin9Run, ShellScriptExportsIndicesAndRunsTheBuildTargets)
{
    const Box& b = main_run();
    const fs::path dir = scratch / "tolbin9_script";
    fs::remove_all(dir);
    fs::create_directories(dir / "stubs");
    fs::copy_file(b.trevolt() / "scripts/shellinit.sh", dir / "shellinit.sh");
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
    const string env = read_file(dir / "env");
    for (const char* kv : {"\nq0=0\n", "\nq0_t=1\n", "\nq3_t=5\n", "\nm0=0\n", "\ngamma=12\n",
                           "\nCtrlGain=28\n"})
        EXPECT_NE(("\n" + env).find(kv), string::npos) << kv;
    const std::regex path_re("\nPATH=" + (dir / "stubs").string() + ":/usr/bin:/bin:" + dir.string() +
                             ":" + dir.string() + "/scripts\n");
    EXPECT_TRUE(std::regex_search("\n" + env, path_re));
}

TEST(Tolbin9Run, PrintFunctionsAreExact)
{
    const Box& b = main_run();
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/print_functions.c"), print_functions_text(printables));
}

// Entries of the function files in registry order: declarations and include lines.
TEST(Tolbin9Run, FunctionFilesFollowTheRegistry)
{
    const Box& b = main_run();
    auto heads = [](const string& text) { return declaration_heads(text); };
    vector<string> functions = hopper_run::guard_heads();
    for (const char* h : {"inline bool Map_Function(){", "#include \"function_Controller.c\"//sourcefile",
                          "#include \"function_donothing.c\"//sourcefile",
                          "#include \"function_SetSlopeDev.c\"//sourcefile", "inline double RealTime(){",
                          "inline double PEmod(){", "inline double TEmod(){", "inline double q3_t_init(){",
                          "inline double q0_t_init(){", "#include \"function_DeltaTE.c\"//sourcefile",
                          "inline double Foot_x(){", "#include \"function_HopLength.c\"//sourcefile",
                          "inline dgematrix Kx(){", "inline void set_sliding_flag(double d){",
                          "inline double get_ISFForce(){", "inline double neg_slide_power(){",
                          "inline double slide_dpower(){"})
        functions.push_back(h);
    for (const auto& h : hopper_run::builtin_heads())
        functions.push_back(h);
    const vector<string> contact = {
        "#include \"macro_defs_eom.h\"",
        "#include \"function_launchcontrol.c\"//sourcefile",
        "inline dgematrix lsjac(dcovector InVec){",
        "#include \"function_nmdamp.c\"//sourcefile",
        "#include \"function_add_nmdamp.c\"//sourcefile",
        "inline double rcontact_numer(dcovector InVec, dcovector LHS_EOM){",
        "inline dgematrix rcontact_nhat(dcovector InVec){",
        "inline dgematrix rcontact_jac(dcovector InVec){",
        "inline dgematrix rcontact_force(dcovector InVec){",
        "#include \"function_rcontact_frictionforce.c\"//sourcefile",
        "#include \"function_add_isf.c\"//sourcefile",
        "inline dcovector Velocities(const dcovector& InVec){",
        "#include \"macro_undefs_eom.h\""};
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");
    EXPECT_EQ(heads(fn), functions);
    EXPECT_EQ(heads(cf), contact);
    // every entry is followed by an empty line; a source entry is its include line alone
    EXPECT_NE(fn.find("#include \"function_Controller.c\"//sourcefile\n\n#include \"function_donothing.c\""),
              string::npos);
    EXPECT_NE(cf.find("#include \"function_rcontact_frictionforce.c\"//sourcefile\n\n"
                      "#include \"function_add_isf.c\"//sourcefile\n\n"),
              string::npos);
    // the on-the-fly forces are called in every state's equations of motion, in order
    const string eom = read_file(b.trevolt() / "cfiles/eom_accel_solver.c");
    size_t calls = 0;
    const string hooks = "MATTemp=MAT;\nlaunchcontrol(InVec);\nadd_nmdamp(InVec);\n"
                         "add_isf(InVec,MATTemp);\nLHS_EOM=RHS;\n";
    for (auto k = eom.find(hooks); k != string::npos; k = eom.find(hooks, k + 1))
        ++calls;
    EXPECT_EQ(calls, 3u);
}

// Built-ins and model functions whose bodies are text, byte for byte.
TEST(Tolbin9Run, TextBodiedFunctionsAreExact)
{
    const Box& b = main_run();
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");

    using Case = hopper_run::text_case;
    vector<Case> cases = hopper_run::builtin_texts();
    // the model's own text bodies
    cases.push_back({"inline bool Map_Function(){", "Map_Function",
                     "return(Impact && (State==stance) && ImpactCounter%int(PerN)==0);"});
    cases.push_back({"inline double get_ISFForce(){", "get_ISFForce",
                     "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());"});
    cases.push_back({"inline void set_sliding_flag(double d){", "set_sliding_flag", "ISFFlag=d;"});

    for (const auto& c : cases)
        hopper_run::expect_declaration(fn, c);
    const string vel = "inline dcovector Velocities(const dcovector& InVec){";
    EXPECT_EQ(declaration_block(cf, vel, "Velocities"),
              vel + "\n\t\t\t     dcovector result(DOF);\t\t\t     for(uint i=0; i<DOF; ++i){ "
                    "result(i)=InVec(DOF+i); }\t\t\t     return result;\t\t\t     }//Velocities\n");
}

// The init files read back by the simulator's rule give the declared values exactly, and
// their lines have the documented shape.
TEST(Tolbin9Run, InitFilesReadBackAsDeclared)
{
    const Box& b = main_run();
    EXPECT_EQ(read_init(b.trevolt() / "files_init/vars.init"), var_values);
    EXPECT_EQ(read_init(b.trevolt() / "files_init/pars.init"), par_values);
    const auto vl = lines_of(read_file(b.trevolt() / "files_init/vars.init"));
    const auto pl = lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    ASSERT_EQ(vl.size(), 12u);
    ASSERT_EQ(pl.size(), 29u);
    const std::regex number("-?[0-9]\\.[0-9]{16}e[-+][0-9]{2}");
    for (size_t i = 0; i < vl.size(); ++i) {
        SCOPED_TRACE(vl[i]);
        const string tail = i + 1 < vl.size() ? "  , " : " ";
        const string prefix = var_names[i] + " = ";
        ASSERT_EQ(vl[i].rfind(prefix, 0), 0u);
        ASSERT_GE(vl[i].size(), prefix.size() + tail.size());
        EXPECT_EQ(vl[i].substr(vl[i].size() - tail.size()), tail);
        EXPECT_TRUE(std::regex_match(vl[i].substr(prefix.size(), vl[i].size() - prefix.size() - tail.size()),
                                     number));
    }
    // floating-point zeros and exact zeros print differently
    EXPECT_EQ(pl[16], "SD = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[20], "ISFFlag = 0.0  , ");
    EXPECT_EQ(pl[0], "m0 = 1.0000000000000000e+00  , ");
    char last[64];
    std::snprintf(last, sizeof last, "CtrlGain = %.16e ", 0.09);
    EXPECT_EQ(pl[28], last);
}

// The printer's direct route and its step-by-step reference route (a copy of the node map per
// node, pattern-matching substitution) write tolbin9's whole output identically: every
// fragment, function file, init file, key list, the script and both logs.
TEST(Tolbin9Run, ReferencePrinterRouteWritesTheSameFiles)
{
    const Box direct = make_box(scratch / "route_direct", declares);
    const Box reference = make_box(scratch / "route_reference", declares);
    ASSERT_EQ(run(direct, tolbin9), 0) << direct.err();
    ASSERT_EQ(run(reference, TOLBIN9_BY_SUBSTITUTION_PROGRAM), 0) << reference.err();
    const auto a = support::file_tree(direct.home()), b = support::file_tree(reference.home());
    ASSERT_EQ(a.size(), 24u); // the 23 generated files and init_declare_temporaries.c
    ASSERT_EQ(b.size(), a.size());
    for (const auto& [name, text] : a) {
        SCOPED_TRACE(name);
        ASSERT_EQ(b.count(name), 1u);
        EXPECT_TRUE(b.at(name) == text) << "the two routes differ";
    }
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        EXPECT_TRUE(read_file(direct.work() / log) == read_file(reference.work() / log));
    }
    // the blocks hold temporaries, so the comparison covers the printer's lines
    EXPECT_NE(a.at("cpp/Trevolt/cfiles/eom_accel_solver.c").find("HybTemp"), string::npos);
}

// Two runs in fresh sandboxes write the same output byte for byte: every installed file, both
// logs, and the console text before the install block (which names the sandbox).
TEST(Tolbin9Run, TwoRunsWriteIdenticalFiles)
{
    const Box first = make_box(scratch / "repeat_first", declares);
    const Box second = make_box(scratch / "repeat_second", declares);
    ASSERT_EQ(run(first, tolbin9), 0) << first.err();
    ASSERT_EQ(run(second, tolbin9), 0) << second.err();
    auto head = [](const Box& b) {
        const string out = b.out();
        return out.substr(0, out.find("\\begin{verbatim}"));
    };
    EXPECT_FALSE(head(first).empty());
    EXPECT_EQ(head(first), head(second));
    EXPECT_EQ(support::file_tree(first.home()).size(), 24u);
    expect_same_tree(first.home(), second.home());
    expect_same_tree(first.work(), second.work());
}

} // namespace
