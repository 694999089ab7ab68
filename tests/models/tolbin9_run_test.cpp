// tolbin9 end to end in a sandbox (HOME a scratch directory): exit status, standard output,
// the installed files and their places, the stale saved state removed, the LaTeX logs, and
// byte-exact checks of every output whose text holds no expression (keys, map indices,
// script, printed columns, text-bodied functions). Expected texts are written out here from
// the model's declaration, not taken from a previous run.

#include "generated_text.h"
#include "sandbox.h"

#include <ginac/ginac.h>

#include <cmath>
#include <random>
#include <regex>

namespace {

using namespace generated_text;
using namespace sandbox;
using std::string;
using std::vector;

// The programs and paths under test arrive as preprocessor macros, so the same source runs against
// whatever program, declaration file and scratch directory those macros name.
const string tolbin9 = TOLBIN9_PROGRAM;
const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

// The order is part of the expected output: six coordinates first, then their velocities, so qk_t
// stands six places after qk. The column keys count positions in this list, and the map indices 0,
// 6, 2, 8, 3, 9 follow the same layout.
const vector<string> var_names = {"q0",   "q1",   "q2",   "q3",   "q4",   "q5",
                                  "q0_t", "q1_t", "q2_t", "q3_t", "q4_t", "q5_t"};
// Entry i is the start value of var_names[i]. The values are compared with == after being read
// back, so changing a digit here breaks the init file test.
const vector<double> var_values = {-0.2726334745519226, 8.737161825993345,   0.9027867872536133,
                                   -0.2324767343033931, 8.723081043557833,   0.5982735532585686,
                                   -0.01725310834505359, 0.4635473286530952, -0.1931738964876633,
                                   0.3942341569407376,  0.2358598698888313,  0.04803292473436813};
// A name's position here is the index the shell script exports for it, and its line in pars.init.
// Counting from 0, gamma is 12 and CtrlGain is 28, the last of 29.
const vector<string> par_names = {
    "m0",      "i0",    "m1",     "i1",      "r0x",      "r0z",      "r1x",      "r1z",
    "l1",      "rfoot", "alpha",  "g",       "gamma",    "EI",       "LSpring",  "ODMult",
    "SD",      "c1",    "c2",     "c3",      "ISFFlag",  "ISF",      "ISFNumer", "ISFDenom",
    "CtrlFlag", "SlopeFlag", "PerN", "CtrlVel", "CtrlGain"};
// Same order as par_names. The entries written 0 and 0.0 are the same double here, yet the init
// file prints the two kinds differently: SD, index 16, as a floating-point zero and ISFFlag, index
// 20, as an exact one.
const vector<double> par_values = {
    1.0, 0.54845144364534, 0.02360248447205, 0.0033740517734064, -0.025586721258463,
    0.087441456868012, 0.16970750127343, 0.45068256921053, 1.0, 0.079086229344339,
    0.34635408986103, 1.0, 0.079, 0.37490834427996, 0.24656295030882, 1.0, 0.0, 0.0, 0.0, 0.0,
    0, 0, 0, 0, 0, 0, 1.0, 0.045, 0.09};
// guards of the constraints, the model's printable functions, then the printable built-ins
const vector<string> printables = {
    "guard_footx_t", "guard_footx_tt", "guard_footz", "guard_footz_t", "guard_footz_tt",
    "guard_slot", "guard_slot_t", "guard_slot_tt", "RealTime", "PEmod", "TEmod", "q3_t_init",
    "q0_t_init", "Foot_x", "cst_force_footx", "cst_force_footz", "cst_force_slot", "KE", "PE",
    "TE", "COMx", "COMy", "COMz", "HybState", "HybImpact", "HybCount", "HybClock",
    "HybCondNum", "IntError", "IntError_log10", "IntTStep", "IntFails", "IntSteps", "IntSings"};

// Names in the order in which listing is expected to return them. The test compares the complete
// vector, so an extra file, a missing one or a changed order fails. A new fragment has to be
// entered at its sorted place.
const vector<string> fragment_files = {
    "contactfunctions.c", "csterr_pos.c",          "csterr_vel.c",          "cstjac_pos.c",
    "cstjac_vel.c",       "eom_accel_solver.c",    "eom_impact_solver.c",   "functions.c",
    "init_declare_temporaries.c", "macro_defs_eom.h", "macro_defs_normal.h", "macro_undefs_eom.h",
    "macro_undefs_normal.h", "print_functions.c", "print_necoords.c", "vars_assign.c",
    "vars_declare.c", "vars_static.c"};

// One shared run of tolbin9, with a stale saved state and stale init files in the project.
const Box& main_run(int* status_out = nullptr)
{
    // Declared ahead of box because function-local statics are initialised in the order control
    // reaches them, and the initialiser of box already uses status.
    static int status = -1;
    // The static makes the costly program run happen once per process, on the first call. The
    // tests below share the resulting directory tree, so they must only read it; a test that has
    // to write uses its own directory under scratch.
    static Box box = shared_run(scratch / "tolbin9_main", tolbin9, declares,
                                [](const Box& b) {
                                    // Leftovers planted in the project. The two Hyb_ files have to
                                    // be gone after the run, while vars.init and functions.c have
                                    // to be overwritten; the installation test checks each of
                                    // these outcomes.
                                    write_file(b.trevolt() / "files_init/Hyb_Variables.init", "stale\n");
                                    write_file(b.trevolt() / "files_init/Hyb_Parameters.init", "stale\n");
                                    write_file(b.trevolt() / "files_init/vars.init", "q0 = 99 \n");
                                    write_file(b.trevolt() / "cfiles/functions.c", "stale\n");
                                },
                                status);
    // Filled on each call that passes a pointer, not just on the one that ran the program, so a
    // test gets the exit status whichever test came first.
    if (status_out)
        *status_out = status;
    return box;
}

// Expected key list of this model: 2 bodies, 6 degrees of freedom, 12 variables, 12 Newton-Euler
// coordinates, 29 parameters and 34 printable functions. With base 0 the columns therefore run
// from 0 to 86, with base 1 from 1 to 87.
string keys_text(int base)
{
    // The qualification is needed: inside this namespace the one-argument function hides the
    // seven-argument one that the using directive brings in.
    return generated_text::keys_text(2, 6, var_names, 12, par_names, printables, base);
}

// Builds the text of a generated switch over the hybrid states by calling body once per state, in
// the given order. The text from body must end in its own newline, because the break line is
// appended directly: for stance and "result=0.0;\n" the case reads "case
// stance:\nresult=0.0;\nbreak; // end case stance\n".
string switch_block(const vector<string>& states, const std::function<string(const string&)>& body)
{
    string s = "switch(State){\n";
    for (const auto& st : states)
        s += "case " + st + ":\n" + body(st) + "break; // end case " + st + "\n";
    return s + "} // end switch(State)\n";
}

// The order in which the cases stand in the generated switches; the expected texts are compared
// byte for byte, so it matters.
const vector<string> states = {"freefall", "sliding", "stance"};

// Checks the frame of standard output by text but the matrix by value, since the printed form of a
// symbolic expression may differ while meaning the same. The matrix is cut into its four cells,
// each is parsed by GiNaC and evaluated at random points, and the results are compared with the
// hand formula.
TEST(Tolbin9Run, ExitsWithZeroAndPrintsTheDampingMatrix)
{
    int status = -1;
    const Box& b = main_run(&status);
    EXPECT_EQ(status, 0) << b.err();
    const string out = b.out();
    ASSERT_EQ(out.rfind("cmat=\n[[", 0), 0u) << out.substr(0, 200);
    const auto end = out.find("]]");
    // Stops the test if the matrix has no end, because substr throws when its start position is
    // npos.
    ASSERT_NE(end, string::npos);
    // the installation's first line continues the matrix line
    EXPECT_EQ(out.substr(end, 19), "]]\\begin{verbatim}\n");
    EXPECT_TRUE(ends_with(out, "\\end{verbatim}\n\n"));

    // the matrix by value: R^T diag(c1^2, c2^2) R at random angles and coefficients
    const string body = out.substr(7, end - 7); // "[a,b],[c,d]"
    // Splits the matrix at commas and brackets, but only outside parentheses, so that a comma
    // between function arguments stays within its cell.
    vector<string> cells;
    int depth = 0;
    string cur;
    for (char ch : body) {
        if (ch == '(')
            ++depth;
        if (ch == ')')
            --depth;
        if (depth == 0 && (ch == ',' || ch == '[' || ch == ']')) {
            // Delimiters can follow each other: the "],[" between the rows gives three in a row
            // but ends just one cell. Skipping empty pieces keeps the count at four.
            if (!cur.empty())
                cells.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // The slice ends before the closing "]]", so no delimiter follows the last cell and it is
    // still waiting in cur when the loop is over.
    if (!cur.empty())
        cells.push_back(cur);
    ASSERT_EQ(cells.size(), 4u) << body;
    // GiNaC tells symbols apart by identity, not by name. The objects given to the parser below
    // must be the very ones that subs replaces, or the substitution would leave the expression
    // symbolic.
    GiNaC::symbol c1("c1"), c2("c2"), c3("c3");
    // A fixed seed, so a failure can be repeated with the same points.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 5; ++trial) {
        const double a = u(rng), bb = u(rng), t = u(rng);
        const double c = std::cos(t), s = std::sin(t);
        // Row by row, matching the order of cells. At t = 0 the matrix is diag(a*a, bb*bb); the
        // two off-diagonal entries are equal because the matrix is symmetric.
        const double expected[4] = {a * a * c * c + bb * bb * s * s, (bb * bb - a * a) * s * c,
                                    (bb * bb - a * a) * s * c, a * a * s * s + bb * bb * c * c};
        for (int k = 0; k < 4; ++k) {
            GiNaC::ex e(cells[k], GiNaC::lst{c1, c2, c3});
            const GiNaC::ex v = GiNaC::evalf(e.subs(GiNaC::lst{c1 == a, c2 == bb, c3 == t}));
            // ex_to casts without checking the type, so the test has to stop here if a symbol was
            // left over and the result is not a plain number.
            ASSERT_TRUE(GiNaC::is_a<GiNaC::numeric>(v)) << cells[k];
            EXPECT_NEAR(GiNaC::ex_to<GiNaC::numeric>(v).to_double(), expected[k], 1e-12) << cells[k];
        }
    }
}

// Compares complete directory listings rather than looking for single files, so a file left in the
// wrong place fails as surely as a missing one.
TEST(Tolbin9Run, InstallsEveryFileWhereItBelongs)
{
    const Box& b = main_run();
    EXPECT_EQ(listing(b.trevolt() / "cfiles"), fragment_files);
    // This fragment is a copy of the supplied declaration file, byte for byte, and not text made
    // by the generator.
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/init_declare_temporaries.c"), read_file(declares));
    EXPECT_NE(read_file(b.trevolt() / "cfiles/functions.c"), "stale\n");
    // the saved state is gone, the generated init files replace the stale ones
    EXPECT_EQ(listing(b.trevolt() / "files_init"),
              (vector<string>{"mapindex.init", "pars.init", "vars.init"}));
    // A stale vars.init would satisfy the listing above, so its content has to be checked as well.
    EXPECT_NE(read_file(b.trevolt() / "files_init/vars.init"), "q0 = 99 \n");
    EXPECT_EQ(listing(b.trevolt() / "files_out"), vector<string>{"data_keys.gp"});
    EXPECT_EQ(listing(b.pirouel()), vector<string>{"data_keys.py"});
    EXPECT_EQ(listing(b.trevolt() / "scripts"), vector<string>{"shellinit.sh"});
    const auto perms = fs::status(b.trevolt() / "scripts/shellinit.sh").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    // nothing left behind in the working directory's cfiles/
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    // The cfiles directory itself stays behind, empty; beside it stand only the temporary
    // declarations and the two logs.
    EXPECT_EQ(listing(b.work()), (vector<string>{"auto_temporary_declares.h", "cfiles",
                                                 "eom_generator_log.tex",
                                                 "hybrid_code_generator_log.tex"}));
}

// Pins the fixed opening and closing texts of the logs and the order of their messages, and leaves
// the derived expressions in between unchecked.
TEST(Tolbin9Run, WritesBothLatexLogs)
{
    const Box& b = main_run();
    const string eomlog = read_file(b.work() / "eom_generator_log.tex");
    const string hcglog = read_file(b.work() / "hybrid_code_generator_log.tex");
    EXPECT_EQ(eomlog.rfind("\\textbf{************ EOM Generator output "
                           "********************************}\n\n", 0), 0u);
    EXPECT_EQ(hcglog.rfind("\\textbf{************ Hybrid Code Generator output "
                           "************************}\n\n\\verb@Generate_All_Code: begin@\n\n", 0), 0u);
    EXPECT_TRUE(ends_with(hcglog, "\\verb@Generate_All_Code: all done.@\n\n"));
    EXPECT_EQ(hcglog.find("could not open"), string::npos);
    // parameter symbols carry their names as TeX names: alpha and gamma are no Greek letters
    EXPECT_NE(eomlog.find("alpha"), string::npos);
    // The plain names would also be found inside "\alpha" and "\gamma", which is why the next two
    // checks rule out the forms with a backslash.
    EXPECT_NE(eomlog.find("gamma"), string::npos);
    EXPECT_EQ(eomlog.find("\\alpha"), string::npos);
    EXPECT_EQ(eomlog.find("\\gamma"), string::npos);
    // the built-ins are registered through the generator, so its log shows them
    EXPECT_NE(eomlog.find("placement: norm: inline bool EventsCheck ("), string::npos);
    // one matrix line per matrix-valued function: Kx, Mr_BaseSystem in functions.c;
    // lsjac, rcontact_nhat, rcontact_jac, rcontact_force in contactfunctions.c
    size_t n = 0;
    // Starting again at k + 1 moves past the match just counted; searching from k would find it
    // again and never end.
    for (auto k = hcglog.find("returnval is matrix:1\n\n"); k != string::npos;
         k = hcglog.find("returnval is matrix:1\n\n", k + 1))
        ++n;
    EXPECT_EQ(n, 6u);
    const string m = "returnval is matrix:1\n\n";
    const string open = "\\verb@Generate_All_Code: SourceFile_Begin: ";
    // The total alone would not show where the matrix lines stand. This single joined string also
    // requires two directly after functions.c and four directly after contactfunctions.c, with no
    // other message between them.
    EXPECT_NE(hcglog.find(open + "functions.c@\n\n" + m + m + open + "contactfunctions.c@\n\n" + m + m + m +
                          m + open + "print_functions.c@\n\n"),
              string::npos);
    // the event handler and the event test each log the three states
    string events;
    // Two passes over the states, the first for the event handler and the second for the event
    // test. The joined text must fill the log completely between pars.init and functions.c.
    for (int twice = 0; twice < 2; ++twice)
        for (const char* s : {"freefall", "sliding", "stance"})
            events += string("\\verb@Generate_All_Code: events.c: state ") + s + "@\n\n";
    EXPECT_NE(hcglog.find(open + "pars.init@\n\n" + events + open + "functions.c@"), string::npos);
}

// Both lists have the same names and differ only in the first column number: Python indexes
// columns from 0, gnuplot counts them from 1.
TEST(Tolbin9Run, DataKeysAreExact)
{
    const Box& b = main_run();
    EXPECT_EQ(read_file(b.pirouel() / "data_keys.py"), keys_text(0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), keys_text(1));
    // spot checks against the documented columns
    const string py = keys_text(0);
    // These check the expected text itself, so that an error in the helper can't pass unseen. The
    // 12 variables take columns 0 to 11, the Newton-Euler coordinates 12 to 23 and the 29
    // parameters 24 to 52, which puts the first printable function at 53.
    for (const char* line : {"q5_t=11\n", "NE_0=12\n", "NE_11=23\n", "m0=24\n", "CtrlGain=52\n",
                             "guard_footx_t=53\n"})
        EXPECT_NE(py.find(line), string::npos) << line;
}

TEST(Tolbin9Run, MapIndicesAreExact)
{
    const Box& b = main_run();
    // The map coordinates q0, q2 and q3, each followed by its velocity. The right-hand side is the
    // position in var_names, so q2 gives 2 and q2_t gives 2 + 6 = 8.
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
}

// The script exports a map coordinate's position in the map, not its index among the variables:
// q2_t becomes 3 here although mapindx[3] is 8. The backquoted pwd is expanded when the script
// runs, so the path depends on the directory it is started from.
string expected_script()
{
    return generated_text::shell_script("export PATH=$PATH:`pwd`:`pwd`/scripts",
                                        {"q0", "q0_t", "q2", "q2_t", "q3", "q3_t"}, par_names);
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
    // Works on a copy in its own directory, emptied first, so that the shared run stays untouched
    // and a log from an earlier test run can't be appended to.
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
    // The newlines on both sides force a match of a whole line, so that "q0=0" isn't found inside
    // a longer name or value. The newline put before env lets its first line match too.
    for (const char* kv : {"\nq0=0\n", "\nq0_t=1\n", "\nq3_t=5\n", "\nm0=0\n", "\ngamma=12\n",
                           "\nCtrlGain=28\n"})
        EXPECT_NE(("\n" + env).find(kv), string::npos) << kv;
    // The search path given to the script comes first and unchanged, then the script directory and
    // its scripts directory, as the two pwd expansions yield them.
    const std::regex path_re("\nPATH=" + (dir / "stubs").string() + ":/usr/bin:/bin:" + dir.string() +
                             ":" + dir.string() + "/scripts\n");
    EXPECT_TRUE(std::regex_search("\n" + env, path_re));
}

// The lines follow the order of printables, the same order in which the key lists number their
// last columns. If the two orders drifted apart, the keys would name the wrong data columns.
TEST(Tolbin9Run, PrintFunctionsAreExact)
{
    const Box& b = main_run();
    string expected;
    for (const auto& n : printables)
        expected += "outstream<<" + n + "()<<sep;\n";
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/print_functions.c"), expected);
}

// Entries of the function files in registry order: declarations and include lines.
TEST(Tolbin9Run, FunctionFilesFollowTheRegistry)
{
    const Box& b = main_run();
    const vector<string> functions = {
        "#include \"macro_defs_normal.h\"",
        "inline double guard_footx_t(){", "inline double guard_footx_tt(){",
        "inline double guard_footz(){", "inline double guard_footz_t(){",
        "inline double guard_footz_tt(){", "inline double guard_slot(){",
        "inline double guard_slot_t(){", "inline double guard_slot_tt(){",
        "inline bool Map_Function(){",
        "#include \"function_Controller.c\"//sourcefile",
        "#include \"function_donothing.c\"//sourcefile",
        "#include \"function_SetSlopeDev.c\"//sourcefile",
        "inline double RealTime(){", "inline double PEmod(){", "inline double TEmod(){",
        "inline double q3_t_init(){", "inline double q0_t_init(){",
        "#include \"function_DeltaTE.c\"//sourcefile", "inline double Foot_x(){",
        "#include \"function_HopLength.c\"//sourcefile", "inline dgematrix Kx(){",
        "inline void set_sliding_flag(double d){", "inline double get_ISFForce(){",
        "inline double neg_slide_power(){", "inline double slide_dpower(){",
        "inline double cst_force_footx(StateList statein){", "inline double cst_force_footx(){",
        "inline double guard_footx_tt(StateList statein){",
        "inline double cst_force_footz(StateList statein){", "inline double cst_force_footz(){",
        "inline double guard_footz_tt(StateList statein){",
        "inline double cst_force_slot(StateList statein){", "inline double cst_force_slot(){",
        "inline double guard_slot_tt(StateList statein){",
        "inline double KE(){", "inline double PE(){", "inline double TE(){",
        "inline double COMx(){", "inline double COMy(){", "inline double COMz(){",
        "inline dgematrix Mr_BaseSystem(){", "inline dgematrix Get_MAT(){",
        "inline dcovector Get_Accelerations(){", "inline dcovector Velocities(){",
        "inline int HybState(){", "inline int HybImpact(){", "inline int HybCount(){",
        "inline double HybClock(){", "inline double HybCondNum(){", "inline double IntError(){",
        "inline double IntError_log10(){", "inline double IntTStep(){", "inline int IntFails(){",
        "inline int IntSteps(){", "inline int IntSings(){", "inline void EventsDo(){",
        "inline bool EventsCheck(){", "#include \"macro_undefs_normal.h\""};
    // Entries that take the state as an argument, InVec, stand in this file, between the macro
    // definitions for the equations of motion and the matching undefs.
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
    // heads keeps only lines that begin with "inline " or "#include", so this compares which
    // entries exist and in what order, whatever their bodies hold.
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
    // MATTemp is copied from MAT before the hooks run, and LHS_EOM is taken from RHS only after
    // them, so what a hook adds to RHS reaches the vector to be solved.
    const string hooks = "MATTemp=MAT;\nlaunchcontrol(InVec);\nadd_nmdamp(InVec);\n"
                         "add_isf(InVec,MATTemp);\nLHS_EOM=RHS;\n";
    // One call sequence for each of the three states.
    EXPECT_EQ(occurrences(eom, hooks), 3u);
}

// Built-ins and model functions whose bodies are text, byte for byte.
TEST(Tolbin9Run, TextBodiedFunctionsAreExact)
{
    const Box& b = main_run();
    const string fn = read_file(b.trevolt() / "cfiles/functions.c");
    const string cf = read_file(b.trevolt() / "cfiles/contactfunctions.c");

    // body excludes the header line and the closing "}//name". A body without a final newline
    // therefore means that the generated closing mark stands on the same line as the last
    // statement.
    struct Case {
        string header, name, body;
    };
    vector<Case> cases;
    // For each constraint, the states in which it is active and the row of LHS_EOM that holds its
    // force there. The rows start at 6, after the six coordinates; in stance footz, slot and footx
    // take 6, 7 and 8. A state that isn't listed means the constraint is inactive in it.
    const std::map<string, std::map<string, int>> rows = {
        {"footx", {{"stance", 8}}},
        {"footz", {{"stance", 6}}},
        {"slot", {{"freefall", 6}, {"sliding", 6}, {"stance", 7}}}};
    for (const auto& [c, in] : rows) {
        // An inactive constraint carries no force and needs no solving. For footz, freefall and
        // sliding give "result=0.0;", while stance solves the equations and gives
        // "result=-LHS_EOM(6);".
        const string force_switch = switch_block(states, [&](const string& s) {
            auto it = in.find(s);
            if (it == in.end())
                return string("result=0.0;\n");
            return "(*this)(Variables, VariablesTemp);\nresult=-LHS_EOM(" + std::to_string(it->second) +
                   ");\n";
        });
        // The expected function switches to the requested state, evaluates there and switches back
        // to the saved one, so a caller can ask about another state without staying in it.
        cases.push_back({"inline double cst_force_" + c + "(StateList statein){", "cst_force_" + c,
                         "double result;\nStateList savedstate=State;\nChangeState(statein,true);\n" +
                             force_switch + "ChangeState(savedstate,true);\nreturn(result);\n"});
        cases.push_back({"inline double cst_force_" + c + "(){", "cst_force_" + c,
                         "return(cst_force_" + c + "(State));"});
        // The opposite choice to the force: an active constraint has second derivative 0.0, an
        // inactive one is evaluated by its guard function. Here the solve stands once before the
        // switch, not inside the cases.
        const string guard_switch = switch_block(states, [&](const string& s) {
            return in.count(s) ? string("result=0.0;\n") : "result=guard_" + c + "_tt();\n";
        });
        // Shares its name with the guard function that takes no argument, so the full header is
        // needed to find the right one of the two.
        cases.push_back({"inline double guard_" + c + "_tt(StateList statein){", "guard_" + c + "_tt",
                         "double result;\nStateList savedstate=State;\nChangeState(statein,true);\n"
                         "(*this)(Variables, VariablesTemp);\n" +
                             guard_switch + "ChangeState(savedstate,true);\nreturn(result);\n"});
    }
    cases.push_back({"inline double TE(){", "TE", "return( KE()+PE() );\n"});
    cases.push_back({"inline dgematrix Get_MAT(){", "Get_MAT",
                     "(*this)(Variables, VariablesTemp);\t\t\t return MAT;"});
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
    // The name lies between the return type and the parenthesis. "inline " fills positions 0 to 6,
    // so the search from 7 finds the space after the type: in "inline int HybState(){" that is 10,
    // the parenthesis is at 19, and the 8 characters between them are the name.
    for (const auto& [header, value] : simple) {
        const string name = header.substr(header.find(' ', 7) + 1, header.find('(') - header.find(' ', 7) - 1);
        cases.push_back({header, name, "return( " + value + " );\n"});
    }
    // In each state the outer condition is the one EventsCheck returns for that state, so the two
    // texts must change together. After it the handler locates the root before it applies an
    // impact or changes state.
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
    // the model's own text bodies
    cases.push_back({"inline bool Map_Function(){", "Map_Function",
                     "return(Impact && (State==stance) && ImpactCounter%int(PerN)==0);"});
    cases.push_back({"inline double get_ISFForce(){", "get_ISFForce",
                     "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());"});
    cases.push_back({"inline void set_sliding_flag(double d){", "set_sliding_flag", "ISFFlag=d;"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // block returns a text in angle brackets when it finds no declaration or no end, so such a
        // failure shows up as a readable mismatch.
        EXPECT_EQ(block(fn, c.header, c.name), c.header + "\n" + c.body + "}//" + c.name + "\n");
        // every entry is followed by an empty line
        EXPECT_NE(fn.find(c.header + "\n" + c.body + "}//" + c.name + "\n\n"), string::npos);
    }
    // This overload stands in contactfunctions.c and copies the second half of the state vector,
    // entries DOF to 2*DOF-1. Its layout of tabs and spaces is compared exactly, including the
    // closing mark in the middle of a line.
    const string vel = "inline dcovector Velocities(const dcovector& InVec){";
    EXPECT_EQ(block(cf, vel, "Velocities"),
              vel + "\n\t\t\t     dcovector result(DOF);\t\t\t     for(uint i=0; i<DOF; ++i){ "
                    "result(i)=InVec(DOF+i); }\t\t\t     return result;\t\t\t     }//Velocities\n");
}

// The init files read back by the simulator's rule give the declared values exactly, and
// their lines have the documented shape.
TEST(Tolbin9Run, InitFilesReadBackAsDeclared)
{
    const Box& b = main_run();
    // Exact equality is justified because 16 decimals after the leading digit make 17 significant
    // digits, enough to restore a double without change.
    EXPECT_EQ(read_init(b.trevolt() / "files_init/vars.init"), var_values);
    EXPECT_EQ(read_init(b.trevolt() / "files_init/pars.init"), par_values);
    const auto vl = lines_of(read_file(b.trevolt() / "files_init/vars.init"));
    const auto pl = lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    // The sizes must hold before the fixed indices below, up to pl[28], may be used.
    ASSERT_EQ(vl.size(), 12u);
    ASSERT_EQ(pl.size(), 29u);
    // One digit, 16 decimals and a two-digit exponent. It is applied to the variables only; the
    // short "0.0" of an exact zero parameter would not match.
    const std::regex number("-?[0-9]\\.[0-9]{16}e[-+][0-9]{2}");
    for (size_t i = 0; i < vl.size(); ++i) {
        SCOPED_TRACE(vl[i]);
        // Each line but the last ends with a comma set between spaces; the last one ends with a
        // single space.
        const string tail = i + 1 < vl.size() ? "  , " : " ";
        const string prefix = var_names[i] + " = ";
        ASSERT_EQ(vl[i].rfind(prefix, 0), 0u);
        // Guards the unsigned subtractions below, which would wrap round on a line too short to
        // hold prefix and tail.
        ASSERT_GE(vl[i].size(), prefix.size() + tail.size());
        EXPECT_EQ(vl[i].substr(vl[i].size() - tail.size()), tail);
        EXPECT_TRUE(std::regex_match(vl[i].substr(prefix.size(), vl[i].size() - prefix.size() - tail.size()),
                                     number));
    }
    // floating-point zeros and exact zeros print differently
    EXPECT_EQ(pl[16], "SD = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[20], "ISFFlag = 0.0  , ");
    EXPECT_EQ(pl[0], "m0 = 1.0000000000000000e+00  , ");
    // The expected digits come from the same format instead of being typed in, because 17 digits
    // of 0.09 show the nearest double and not a plain 9 followed by zeros. As the last line it has
    // no comma.
    char last[64];
    std::snprintf(last, sizeof last, "CtrlGain = %.16e ", 0.09);
    EXPECT_EQ(pl[28], last);
}

// The printer's direct route and its step-by-step reference route (a copy of the node map per
// node, pattern-matching substitution) write tolbin9's whole output identically: every
// fragment, function file, init file, key list, the script and both logs.
TEST(Tolbin9Run, ReferencePrinterRouteWritesTheSameFiles)
{
    // Both routes start from equally prepared boxes with the same declaration file, so a
    // difference in the output can come only from the programs. The shared box isn't used because
    // it was seeded with stale files.
    const Box direct = make_box(scratch / "route_direct", declares);
    const Box reference = make_box(scratch / "route_reference", declares);
    ASSERT_EQ(run(direct, tolbin9), 0) << direct.err();
    ASSERT_EQ(run(reference, TOLBIN9_BY_SUBSTITUTION_PROGRAM), 0) << reference.err();
    // the 23 generated files and init_declare_temporaries.c
    const auto a = expect_same_output(direct, reference, 24u, "the two routes differ");
    // the blocks hold temporaries, so the comparison covers the printer's lines
    ASSERT_EQ(a.count("cpp/Trevolt/cfiles/eom_accel_solver.c"), 1u);
    EXPECT_NE(a.at("cpp/Trevolt/cfiles/eom_accel_solver.c").find("HybTemp"), string::npos);
}

} // namespace
