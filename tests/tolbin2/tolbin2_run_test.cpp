// tolbin2 end to end in sandboxes (HOME a scratch directory): exit status, the installed
// files and their places (the older script lands in the project directory itself), two runs
// writing identical files, and byte-exact checks of the outputs whose text holds no
// expression: init files, map indices, key lists, script, printed columns, the function
// files' order and the registered source texts. Expected texts are written out here from
// the model's declaration, not taken from a previous run.

#include "model_output.h"
#include "model_sandbox.h"
#include "tolbin2_expected.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace {

using namespace model_output;
using namespace sandbox;
using std::string;
using std::vector;

// The three values come in as macros of the build, so the same source can be pointed at another
// program, declares file or scratch directory. The tests make their sandboxes below scratch under
// different names: tolbin2_main for the shared run, twice_1 and twice_2 for the comparison.
const string tolbin2 = TOLBIN2_PROGRAM;
const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

// guards of the constraints, the model's printable functions, then the printable built-ins
const vector<string> printables = {
    "guard_footx_t", "guard_footx_tt", "guard_footz", "guard_footz_t", "guard_footz_tt",
    "guard_slot", "guard_slot_t", "guard_slot_tt", "PEmod", "TEmod", "DeltaTE",
    "cst_force_footx", "cst_force_footz", "cst_force_slot", "KE", "PE", "TE", "COMx", "COMy",
    "COMz", "HybState", "HybImpact", "HybCount", "HybClock", "HybCondNum", "IntError",
    "IntError_log10", "IntTStep", "IntFails", "IntSteps", "IntSings"};

// One shared run of tolbin2, with a stale saved state in the project.
const Box& main_run(int* status_out = nullptr)
{
    // Both objects are function-local statics, so the program runs at the first call and later
    // calls reuse its result. status has to stand before box, because the initialiser of box hands
    // it to shared_run. The -1 it starts with cannot be mistaken for the successful status 0.
    static int status = -1;
    static Box box = shared_run(scratch / "tolbin2_main", tolbin2, declares,
                                [](const Box& b) {
                                    // The two stale files have to be in place before tolbin2 runs:
                                    // the installation test later lists files_init/ and expects
                                    // them gone, which would prove nothing if they had not been
                                    // there.
                                    write_file(b.trevolt() / "files_init/Hyb_Variables.init", "stale\n");
                                    write_file(b.trevolt() / "files_init/Hyb_Parameters.init", "stale\n");
                                },
                                status);
    // status is static, so a caller that asks for it gets the exit status of the one run even when
    // an earlier test triggered that run. Callers that only read files leave the argument out.
    if (status_out)
        *status_out = status;
    // The reference stays good for the whole test process. The box is shared between tests, so
    // they must only read from it; a test that needs to change files should make a box of its own,
    // as the two-run test does.
    return box;
}

// Reads one installed file from the project's cfiles/ directory, not from the cfiles/ of the
// working directory, which is expected to be empty after the run.
string cfile(const Box& b, const string& name)
{
    return read_file(b.trevolt() / "cfiles" / name);
}

TEST(Tolbin2Run, ExitsWithZeroAndPrintsOnlyTheInstallation)
{
    int status = -1;
    const Box& b = main_run(&status);
    // A failing status prints the program's error output with it. This is an EXPECT, so the checks
    // on the printed text still run and help to show how far the program came.
    EXPECT_EQ(status, 0) << b.err();
    const string out = b.out();
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test. On failure the first 200 characters are shown in place of the whole report.
    EXPECT_EQ(out.rfind("\\begin{verbatim}\n", 0), 0u) << out.substr(0, 200);
    EXPECT_TRUE(ends_with(out, "\\end{verbatim}\n\n"));
}

TEST(Tolbin2Run, InstallsEveryFileWhereItBelongs)
{
    const Box& b = main_run();
    // The comparison is of whole lists, so an extra file fails as much as a missing one. The names
    // are written in alphabetical order, and a new generated file has to be entered at its sorted
    // place.
    EXPECT_EQ(listing(b.trevolt() / "cfiles"),
              (vector<string>{"contactfunctions.c", "csterr_pos.c", "csterr_vel.c", "cstjac_pos.c",
                              "cstjac_vel.c", "eom_accel_solver.c", "eom_impact_solver.c",
                              "functions.c", "init_declare_temporaries.c", "macro_defs_eom.h",
                              "macro_defs_normal.h", "macro_undefs_eom.h", "macro_undefs_normal.h",
                              "print_functions.c", "print_necoords.c", "vars_assign.c",
                              "vars_declare.c", "vars_static.c"}));
    // The temporaries file is an input that is passed through: the installed copy must equal the
    // declares file byte for byte, though it has another name there.
    EXPECT_EQ(cfile(b, "init_declare_temporaries.c"), read_file(declares));
    // the stale saved state is gone
    EXPECT_EQ(listing(b.trevolt() / "files_init"),
              (vector<string>{"mapindex.init", "pars.init", "vars.init"}));
    // Before a simulation has run, the output directory holds the key list and nothing else; the
    // Python key list goes to a different directory, checked next.
    EXPECT_EQ(listing(b.trevolt() / "files_out"), vector<string>{"data_keys.gp"});
    EXPECT_EQ(listing(b.pirouel()), vector<string>{"data_keys.py"});
    // the older script: in the project directory itself, executable, none in scripts/
    EXPECT_EQ(listing(b.trevolt()),
              (vector<string>{"cfiles", "files_init", "files_out", "scripts", "shellinit.sh"}));
    EXPECT_TRUE(listing(b.trevolt() / "scripts").empty());
    // permissions() returns a bit mask, so the owner's execute bit is singled out with & and
    // compared with none. The bits of group and others are left open, since they may depend on the
    // environment.
    const auto perms = fs::status(b.trevolt() / "shellinit.sh").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    // nothing left behind in the working directory's cfiles/
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    // What remains in the working directory is the declares header, the emptied cfiles/ and the
    // two LaTeX logs. The logs are read from here by the log test, not from the project.
    EXPECT_EQ(listing(b.work()), (vector<string>{"auto_temporary_declares.h", "cfiles",
                                                 "eom_generator_log.tex",
                                                 "hybrid_code_generator_log.tex"}));
}

// Uses two boxes of its own, so that neither run can profit from files the other left. The count
// of 24 agrees with the installation test: 18 files in cfiles/, three init files, two key lists
// and shellinit.sh.
TEST(Tolbin2Run, TwoRunsWriteIdenticalFiles)
{
    const Box first = make_box(scratch / "twice_1", declares);
    const Box second = make_box(scratch / "twice_2", declares);
    // Both runs must succeed before anything is compared; two failed runs could otherwise agree
    // with each other merely because they wrote the same incomplete output.
    ASSERT_EQ(run(first, tolbin2), 0) << first.err();
    ASSERT_EQ(run(second, tolbin2), 0) << second.err();
    // the 23 generated files and init_declare_temporaries.c
    expect_same_output(first, second, 24u, "the two runs differ");
    // the installation's report differs only by the sandbox it names
    auto report = [](const Box& box) {
        // Works on a copy of the output and replaces the sandbox's root path by a fixed mark.
        // Without this the reports would differ wherever they name a target, as the roots end in
        // twice_1 and twice_2.
        string out = box.out();
        const string root = box.root.string();
        // The search resumes at k, the place just replaced. The mark does not contain the root
        // path, so the same spot is not found again and the loop ends once no further copy of the
        // path follows.
        for (auto k = out.find(root); k != string::npos; k = out.find(root, k))
            out.replace(k, root.size(), "<box>");
        return out;
    };
    EXPECT_EQ(report(first), report(second));
}

TEST(Tolbin2Run, WritesBothLatexLogsWithTheTexNames)
{
    const Box& b = main_run();
    const string eomlog = read_file(b.work() / "eom_generator_log.tex");
    const string hcglog = read_file(b.work() / "hybrid_code_generator_log.tex");
    EXPECT_EQ(eomlog.rfind("\\textbf{************ EOM Generator output "
                           "********************************}\n\n", 0), 0u);
    EXPECT_TRUE(ends_with(hcglog, "\\verb@Generate_All_Code: all done.@\n\n"));
    // The generator's log is searched for its own complaint about files, so a failed open shows up
    // here even if the run ended with status 0.
    EXPECT_EQ(hcglog.find("could not open"), string::npos);
    // the parameters print by their TeX names, one backslash before the Greek letters
    for (const char* tex : {"\\gamma", "\\alpha", "m_0", "i_1", "r0_x", "r1_z", "l_1"})
        EXPECT_NE(eomlog.find(tex), string::npos) << tex;
    // In the C++ literal four backslashes stand for two in the file. The check rejects a name that
    // was escaped twice, which the search for the single-backslash form above would still accept
    // as a substring.
    EXPECT_EQ(eomlog.find("\\\\gamma"), string::npos);
    // the three events are logged in declaration order
    const auto e1 = eomlog.find("event definition: \\verb@\tfreefall -> (ChangeState(stance); or "
                                "ChangeState(freefall);)@");
    // Nothing stands between the parenthesis and "or" because the then-branch of the stance event
    // is empty. The event code test expects the matching blank line in the generated handler.
    const auto e2 = eomlog.find("event definition: \\verb@\tstance -> ( or set_sliding_flag(0.0); "
                                "ChangeState(freefall);)@");
    const auto e3 = eomlog.find("event definition: \\verb@\tsliding -> (ChangeState(stance); or "
                                "ChangeState(freefall);)@");
    // find returns npos, the largest size_t, when a text is missing. Without these three
    // assertions a missing third event would still satisfy e2 < e3, and the order check would pass
    // for the wrong reason.
    ASSERT_NE(e1, string::npos);
    ASSERT_NE(e2, string::npos);
    ASSERT_NE(e3, string::npos);
    EXPECT_LT(e1, e2);
    EXPECT_LT(e2, e3);
}

// "vars.init" and "pars.init": set 10's names in order, each value in the form of its kind,
// and read back by the simulator's rule to exactly the declared values.
TEST(Tolbin2Run, InitFilesHoldSetTenInBothKinds)
{
    const Box& b = main_run();
    // The loop goes over pointers to the two lists, so that the address can tell them apart: pars
    // is true for the parameter list and picks both the file name and the declarations to compare
    // with.
    for (const auto* entries : {&tolbin2_expected::set10_initial_values, &tolbin2_expected::set10_parameters}) {
        const bool pars = entries == &tolbin2_expected::set10_parameters;
        const fs::path file = b.trevolt() / "files_init" / (pars ? "pars.init" : "vars.init");
        SCOPED_TRACE(file.filename().string());
        const auto lines = lines_of(read_file(file));
        // The sizes must agree before the loop, which indexes the declared entries by the line
        // number of the file.
        ASSERT_EQ(lines.size(), entries->size());
        vector<double> declared;
        for (size_t i = 0; i < lines.size(); ++i) {
            const tolbin2_expected::Entry& e = (*entries)[i];
            // an exact integer prints as the library writes it ("0.0"), a double in full
            char value[64];
            if (e.exact)
                std::snprintf(value, sizeof value, "%.1f", e.value);
            else
                std::snprintf(value, sizeof value, "%.16e", e.value);
            // Entries are separated by a comma with two blanks before it and one after; the last
            // line ends in a single blank without a comma. The trailing blanks belong to the
            // expected text, so an editor must not strip them from the literals.
            const string tail = i + 1 < lines.size() ? "  , " : " ";
            EXPECT_EQ(lines[i], e.name + " = " + value + tail);
            declared.push_back(e.value);
        }
        // The comparison is exact, without a tolerance. That is sound because %.16e writes 17
        // significant digits, enough to restore a double to the same bits, and the exact entries
        // are integers written with one decimal.
        EXPECT_EQ(read_init(file), declared);
    }
    const auto pl = lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    // The count of 25 is asserted first because front(), back() and the fixed positions below need
    // that many lines. It is the same number as ParamDim in vars_static.c.
    ASSERT_EQ(pl.size(), 25u);
    EXPECT_EQ(pl.front(), "m0 = 1.0000000000000000e+00  , ");
    // Only the name is tested here, as a prefix; the value of the last entry has already been
    // compared in the loop above.
    EXPECT_EQ(pl.back().rfind("CtrlKE = ", 0), 0u);
    // a floating-point zero and an exact zero are different declarations
    EXPECT_EQ(pl[6], "r1x = 0.0000000000000000e+00  , ");
    // Position 17 is also the index in "#define ISFFlag Parameters(17)", which the macro test
    // checks. Inserting a parameter before this one moves both, and the simulator's code finds the
    // value by that index.
    EXPECT_EQ(pl[17], "ISFFlag = 0.0  , ");
}

TEST(Tolbin2Run, MapIndicesAreThePositionsOfTheSectionCoordinates)
{
    const Box& b = main_run();
    // The variables stand as q0 to q5 followed by q0_t to q5_t, so qk has index k and qk_t index 6
    // + k. The section takes q0, q2 and q3, each followed by its velocity: 0, 6, 2, 8, 3, 9. q1
    // and its velocity are left out.
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
}

TEST(Tolbin2Run, StaticCountsStatesAndInitialState)
{
    const Box& b = main_run();
    // The constants tie in with the other files: MapDim=6 is the number of entries in
    // mapindex.init, ParamDim=25 the number of lines in pars.init, and DOF=6 half of the 12 state
    // variables.
    EXPECT_EQ(cfile(b, "vars_static.c"),
              "#include \"macro_defs_normal.h\"\nstatic const uint NumStates=3;\n"
              "static const uint DOF=6;\nstatic const double IntTimeStepMax=0.005;\n"
              "static const uint MapDim=6;\nstatic const uint ParamDim=25;\n"
              "#include \"macro_undefs_normal.h\"\n");
    // The enum numbers the states 0, 1, 2 in alphabetical order. These numbers are the indices
    // used in vars_assign.c, so both files must keep the same order.
    EXPECT_EQ(cfile(b, "vars_declare.c"),
              "#include \"macro_defs_normal.h\"\nenum StateList{\nfreefall=0,\nsliding=1,\nstance=2\n};\n"
              "vector<string> StateNames;\n#include \"macro_undefs_normal.h\"\n");
    string assign = "#include \"macro_defs_normal.h\"\n";
    // Each tuple holds a state's name, its position count and its velocity count. Its place in the
    // list is its number in StateList, so the tuples may not be rearranged by themselves.
    const vector<std::tuple<string, int, int>> states = {{"freefall", 1, 1}, {"sliding", 1, 1},
                                                         {"stance", 2, 3}};
    for (size_t k = 0; k < states.size(); ++k) {
        const auto& [name, pos, vel] = states[k];
        // For k = 2 this appends StatePosDOCs[2]=2, StateVelDOCs[2]=3 and the push_back of
        // "stance". The names are pushed in index order, so that StateNames[k] belongs to state k.
        assign += "StatePosDOCs[" + std::to_string(k) + "]=" + std::to_string(pos) + ";\n" +
                  "StateVelDOCs[" + std::to_string(k) + "]=" + std::to_string(vel) + ";\n" +
                  "StateNames.push_back(string(\"" + name + "\"));\n";
    }
    assign += "State_Init=freefall;\n#include \"macro_undefs_normal.h\"\n";
    EXPECT_EQ(cfile(b, "vars_assign.c"), assign);
}

// Columns: 12 variables, 12 Newton-Euler coordinates, 25 parameters, then the printables.
string keys_text(int base)
{
    // The qualified name picks the helper from model_output, not this function of the same name.
    // Names come from the declared sets and from printables, so the expected text does not depend
    // on anything the program wrote.
    return model_output::keys_text({2, 6, tolbin2_expected::names(tolbin2_expected::set10_initial_values), 12,
                                    tolbin2_expected::names(tolbin2_expected::set10_parameters), printables},
                                   base);
}

TEST(Tolbin2Run, DataKeysFollowTheColumnArithmetic)
{
    const Box& b = main_run();
    // The two key lists hold the same names with different numbering: columns count from 0 for
    // Python and from 1 for gnuplot. IntSings is thus 79 in one and 80 in the other.
    EXPECT_EQ(read_file(b.pirouel() / "data_keys.py"), keys_text(0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), keys_text(1));
    // spot checks: V = 12, E = 12, P = 25
    const string py = keys_text(0);
    // These lines are looked up in the expected text itself, as a check on the helper that builds
    // it. Variables fill columns 0 to 11, Newton-Euler coordinates 12 to 23, parameters 24 to 48,
    // and printables start at 49. PEmod has eight guards before it, hence 49 + 8 = 57; IntSings is
    // the last of 31, hence 49 + 30 = 79.
    for (const char* line : {"q5_t=11\n", "NE_0=12\n", "NE_11=23\n", "m0=24\n", "CtrlKE=48\n",
                             "guard_footx_t=49\n", "PEmod=57\n", "IntSings=79\n"})
        EXPECT_NE(py.find(line), string::npos) << line;
}

TEST(Tolbin2Run, ShellScriptIsTheOlderForm)
{
    const Box& b = main_run();
    // The six names are the section coordinates in the order of mapindex.init, where they appear
    // as the indices 0, 6, 2, 8, 3 and 9. A change of the section has to be made in both
    // expectations.
    const string s = shellinit_text({"q0", "q0_t", "q2", "q2_t", "q3", "q3_t"},
                                    tolbin2_expected::names(tolbin2_expected::set10_parameters), true);
    EXPECT_EQ(read_file(b.trevolt() / "shellinit.sh"), s);
    // the installation's report names its target: the project directory
    EXPECT_NE(b.out().find("'cfiles/shellinit.sh' -> '" + (b.trevolt() / "shellinit.sh").string() + "'"),
              string::npos);
}

TEST(Tolbin2Run, PrintFunctionsAreThePrintableColumns)
{
    const Box& b = main_run();
    string expected;
    // The same list gives the column names in the key files, so a printed value and its key cannot
    // get out of step without one of the two tests failing. A separator follows each value, the
    // last one included.
    for (const auto& n : printables)
        expected += "outstream<<" + n + "()<<sep;\n";
    EXPECT_EQ(cfile(b, "print_functions.c"), expected);
}

// Entries of the function files in registry order; the on-the-fly forces in every state.
TEST(Tolbin2Run, FunctionFilesFollowTheRegistry)
{
    const Box& b = main_run();
    vector<string> functions = {"#include \"macro_defs_normal.h\""};
    for (const char* g : {"footx_t", "footx_tt", "footz", "footz_t", "footz_tt", "slot", "slot_t",
                          "slot_tt"})
        functions.push_back(string("inline double guard_") + g + "(){");
    for (const char* f : {"inline bool Map_Function(){", "inline bool Controller(){",
                          "inline double PEmod(){", "inline double TEmod(){",
                          "inline double DeltaTE(){", "inline void set_sliding_flag(double d){",
                          "inline double get_ISFForce(){", "inline double neg_slide_power(){",
                          "inline double slide_dpower(){", "inline dgematrix Kx(){",
                          "inline dgematrix lsjac(){", "inline dcovector nmdamp(){"})
        functions.push_back(f);
    // the built-ins follow the model's functions
    const vector<string> fn = declaration_heads(cfile(b, "functions.c"));
    // The size is asserted with "greater than", not "at least": the slice below needs
    // functions.size() entries, and the first built-in is read one place beyond them.
    ASSERT_GT(fn.size(), functions.size());
    EXPECT_EQ(vector<string>(fn.begin(), fn.begin() + functions.size()), functions);
    EXPECT_EQ(fn[functions.size()], "inline double cst_force_footx(StateList statein){");
    EXPECT_EQ(fn.back(), "#include \"macro_undefs_normal.h\"");
    // The second-last head is the last function, as the closing include follows it. The built-ins
    // between cst_force_footx and EventsCheck are not listed here, so one added among them leaves
    // this test unaffected.
    EXPECT_EQ(fn[fn.size() - 2], "inline bool EventsCheck(){");

    // This list is complete, unlike the one for functions.c: a helper added to the contact
    // functions, or moved among them, has to be entered here.
    const vector<string> contact = {
        "#include \"macro_defs_eom.h\"",
        "inline void add_nmdamp(dcovector InVec){",
        "inline double rcontact_numer(dcovector InVec, dcovector LHS_EOM){",
        "inline dgematrix rcontact_nhat(dcovector InVec){",
        "inline dgematrix rcontact_jac(dcovector InVec){",
        "inline dgematrix rcontact_force(dcovector InVec){",
        "inline double rcontact_denom(dcovector InVec, dgematrix MAT){",
        "inline double rcontact_isf(dcovector InVec, dgematrix MAT){",
        "inline dgematrix rcontact_frictionforce(dcovector InVec, dgematrix MAT){",
        "inline void add_isf(dcovector InVec, dgematrix MAT){",
        "inline dcovector Velocities(const dcovector& InVec){",
        "#include \"macro_undefs_eom.h\""};
    EXPECT_EQ(declaration_heads(cfile(b, "contactfunctions.c")), contact);

    // add_nmdamp before add_isf, with MATTemp in the place of MAT, in each of the three states
    const string eom = cfile(b, "eom_accel_solver.c");
    // The four statements are matched as one block because their order matters. MATTemp must be a
    // copy of MAT before add_isf receives it, both hooks add their forces to RHS, and LHS_EOM
    // takes over RHS only after that; a force added later would be missing from it.
    const string hooks = "MATTemp=MAT;\nadd_nmdamp(InVec);\nadd_isf(InVec,MATTemp);\nLHS_EOM=RHS;\n";
    EXPECT_EQ(occurrences(eom, hooks), 3u);
}

// The event handler: the three edges with their texts; the lift-off's then-branch is empty.
TEST(Tolbin2Run, EventCodeCarriesTheDeclaredTexts)
{
    const Box& b = main_run();
    const string fn = cfile(b, "functions.c");
    // This branch text appears in the sliding edge only. The freefall edge has the same two
    // outcomes but a longer condition, with guard_footz_tt(freefall)<0.0 as an alternative, and is
    // written out in full.
    const string branch = "if(cst_force_footz(stance)>0.0){\nChangeState(stance);\n}\nelse{\nChangeState(freefall);\n}\n";
    // The cases follow the numbering of StateList. In each, FindRoot comes before the statements
    // that change the state. In the stance case the flag reset and ChangeState(freefall) stand
    // before the if, so they run whatever the sign of slide_dpower(), and the empty then-branch
    // leaves it at that.
    const string edges[3] = {
        "case freefall:\nif(guard_footz()<0 && guard_footz_t()<0){\nFindRoot(&Hybrid::guard_footz,&Hybrid::guard_footz_t);\nDoImpact(stance);\nif(cst_force_footz(stance)>0.0 || guard_footz_tt(freefall)<0.0){\nChangeState(stance);\n}\nelse{\nChangeState(freefall);\n}\n}\nbreak; // end case freefall\n",
        "case sliding:\nif(neg_slide_power()<=0){\nFindRoot(&Hybrid::neg_slide_power);\nset_sliding_flag(0.0);\n" + branch + "}\nbreak; // end case sliding\n",
        "case stance:\nif(cst_force_footz()<0){\nFindRoot(&Hybrid::cst_force_footz);\nset_sliding_flag(0.0); ChangeState(freefall);\nif(slide_dpower()<0.0){\n\n}\nelse{\nset_sliding_flag(0.0); ChangeState(freefall);\n}\n}\nbreak; // end case stance\n"};
    EXPECT_EQ(declaration_block(fn, "inline void EventsDo(){", "EventsDo"),
              "inline void EventsDo(){\nswitch(State){\n" + edges[0] + edges[1] + edges[2] +
                  "} // end switch(State)\n}//EventsDo\n");
}

// The registered source texts, byte for byte, with their stated lengths.
struct Text {
    // file selects the generated file and header is the function's opening line. name is the text
    // of the closing mark "}//name", which may differ from the function's own name: add_nmdamp
    // closes with "add_nmdamp(InVec)", add_isf with "add_isf(InVec,MATTemp)".
    string file, header, name;
    // The length is stated separately from the body, so that a tab or blank lost while editing the
    // literal is reported as an error of the table. "return PEmod()+KE();", for example, has 20
    // characters.
    size_t length;
    string body;
};

// The runs of tabs and blanks inside the bodies are part of the expected bytes. Reformatting a
// body or replacing its tabs breaks both the stated length and the match with the generated file.
const vector<Text> texts = {
    {"functions.c", "inline bool Map_Function(){", "Map_Function", 34,
     "return(Impact && (State==stance));"},
    {"functions.c", "inline bool Controller(){", "Controller", 120,
     "if(Impact && CtrlFlag!=0.0){\t\t     cout<<\"KE=\"<<KE()<<endl;\t\t     gamma=Ctrlgamma+CtrlGain*(CtrlKE-KE());} return(true);"},
    {"functions.c", "inline double PEmod(){", "PEmod", 36,
     "return PE()+(m0+m1)*g*q1*sin(gamma);"},
    {"functions.c", "inline double TEmod(){", "TEmod", 20,
     "return PEmod()+KE();"},
    {"functions.c", "inline double DeltaTE(){", "DeltaTE", 209,
     "\t\t\t       static double teprev=0.0;\t\t\t       double result,tecurr;                               tecurr=TE();\t\t\t       result=tecurr-teprev;                               teprev=tecurr;\t\t\t       return result;"},
    {"functions.c", "inline void set_sliding_flag(double d){", "set_sliding_flag", 10,
     "ISFFlag=d;"},
    {"functions.c", "inline double get_ISFForce(){", "get_ISFForce", 75,
     "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());"},
    {"functions.c", "inline double neg_slide_power(){", "neg_slide_power", 39,
     "return -get_ISFForce()*guard_footx_t();"},
    {"functions.c", "inline double slide_dpower(){", "slide_dpower", 47,
     "return get_ISFForce()*guard_footx_tt(freefall);"},
    {"functions.c", "inline dcovector nmdamp(){", "nmdamp", 1221,
     "\t\t     bool verbose=false;\t\t     dcovector result;\t\t     dgematrix T=lsjac();\t\t     dgematrix Tt=t(T);\t\t     dgematrix TTt=T*Tt;\t\t     dgematrix TTti=i(TTt);\t\t     dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;                     dgematrix Mxsqrt=Mx.sqrt();                     dgematrix Mxsqrti=i(Mxsqrt);\t\t     dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;\t\t     if(verbose){\t\t     cout<<\"T\"<<T<<endl;                     cout<<\"TTt\"<<TTt<<endl;\t\t     cout<<\"TTti\"<<TTti<<endl;\t\t     cout<<\"Mx\"<<Mx<<endl;\t\t     cout<<\"Mxsqrt\"<<Mxsqrt<<endl;\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;\t\t     cout<<\"Kxp\"<<Kxp<<endl;\t\t\t}\t\t     dcovector d;\t\t     dgematrix Z;                     Kxp.dsyev(d,Z);\t\t     dgematrix Ceta(Kxp.m,Kxp.n);                     Ceta.zero();\t\t     Ceta(1,1)=SD;\t\t     dgematrix Cxp=Z*Ceta*t(Z);                     dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;\t\t     dgematrix Cq=Tt*Cx*T;                     result=-Cq*Velocities();\t\t     if(verbose){\t\t     cout<<\"d\"<<d<<endl;\t\t     cout<<\"Z\"<<Z<<endl;\t\t     cout<<\"Ceta\"<<Ceta<<endl;\t\t     cout<<\"Cxp\"<<Cxp<<endl;\t\t     cout<<\"Cx\"<<Cx<<endl;\t\t     cout<<\"Cq\"<<Cq<<endl;\t\t     cout<<\"result\"<<t(result)<<endl;\t\t\t}\t\t     return result;\t\t     "},
    {"contactfunctions.c", "inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)", 92,
     "dcovector damp;\t\t\t if(true){ damp=nmdamp(); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"},
    {"contactfunctions.c", "inline double rcontact_denom(dcovector InVec, dgematrix MAT){", "rcontact_denom", 169,
     "double result;\t\t\t result=(t((rcontact_jac(InVec).supermatrix(3,MAT.m))*i(MAT)*(rcontact_force(InVec).supermatrix(MAT.n,1)))*rcontact_nhat(InVec))(0,0);\t\t\t return result;"},
    {"contactfunctions.c", "inline double rcontact_isf(dcovector InVec, dgematrix MAT){", "rcontact_isf", 284,
     "ISFFlag=0.0;\t\t\t ISFNumer=-rcontact_numer(InVec,Get_Accelerations());                         ISFFlag=1.0;\t\t\t ISFDenom=rcontact_denom(InVec, MAT);\t\t\t ISF=ISFNumer/ISFDenom;\t\t\t if(false){cout<<Counter<<\": ISF=\"<<ISF<<\" ISFNumer=\"<<ISFNumer<<\" ISFDenom=\"<<ISFDenom<<endl;}\t\t\t return ISF;"},
    {"contactfunctions.c", "inline dgematrix rcontact_frictionforce(dcovector InVec, dgematrix MAT){", "rcontact_frictionforce", 54,
     "return rcontact_force(InVec)*rcontact_isf(InVec, MAT);"},
    {"contactfunctions.c", "inline void add_isf(dcovector InVec, dgematrix MAT){", "add_isf(InVec,MATTemp)", 172,
     "dgematrix result;\t\t\t   if(State==sliding && ISFFlag==1.0){ result=rcontact_frictionforce(InVec, MAT); for(uint i=0; i<result.m; ++i){RHS(i)+=result(i,0);} }else{ ISF=0.0; }"},
};

TEST(Tolbin2Run, SourceTextsAreCopiedUnchanged)
{
    const Box& b = main_run();
    // The two files are read once before the loop and looked up by name. A table entry that names
    // a different file makes at() throw, so a third file must also be added to this list.
    std::map<string, string> files;
    for (const char* f : {"functions.c", "contactfunctions.c"})
        files[f] = cfile(b, f);
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(t.body.size(), t.length); // the expected text itself
        const string& file = files.at(t.file);
        // No newline is put between the body and the closing brace: the text is copied as it
        // stands, and the mark follows directly after its last character.
        EXPECT_EQ(declaration_block(file, t.header, t.name), t.header + "\n" + t.body + "}//" + t.name + "\n");
        // the entry is followed by an empty line
        EXPECT_NE(file.find(t.body + "}//" + t.name + "\n\n"), string::npos);
    }
}

// Expression- and matrix-bodied functions: the forms the generator writes for them.
TEST(Tolbin2Run, ExpressionAndMatrixBodiesHaveTheirForms)
{
    const Box& b = main_run();
    const string fn = cfile(b, "functions.c");
    const string cf = cfile(b, "contactfunctions.c");
    // A form points to the file's text and gives the function's header and the start of its body.
    // Most forms stop at the result's dimensions or at "return(", which leaves the generated
    // expressions open; rcontact_nhat is constant and is compared in full.
    struct Form {
        const string* file;
        string header, first;
    };
    const vector<Form> forms = {
        {&fn, "inline dgematrix Kx(){", "dgematrix result(2,2);"},
        {&fn, "inline dgematrix lsjac(){", "dgematrix result(2,6);"},
        {&cf, "inline double rcontact_numer(dcovector InVec, dcovector LHS_EOM){", "return("},
        {&cf, "inline dgematrix rcontact_nhat(dcovector InVec){",
         "dgematrix result(3,1);\nresult(0,0)=0.0;\nresult(1,0)=0.0;\nresult(2,0)=1.0;\nreturn(result);\n"},
        {&cf, "inline dgematrix rcontact_jac(dcovector InVec){", "dgematrix result(3,6);"},
        {&cf, "inline dgematrix rcontact_force(dcovector InVec){", "dgematrix result(6,1);"}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.header);
        const auto k = f.file->find(f.header + "\n");
        // Has to be an assertion, because the next line computes with k: npos plus the header's
        // length plus one would wrap round to a small position, and the comparison would read an
        // unrelated part of the file.
        ASSERT_NE(k, string::npos);
        // The offset skips the header and the newline after it, so the expected text must begin
        // exactly at the first line of the body and not merely occur somewhere in it.
        EXPECT_EQ(f.file->compare(k + f.header.size() + 1, f.first.size(), f.first), 0)
            << f.file->substr(k, 200);
    }
    // the "eom" placement reads the state from InVec, the "norm" one from Variables
    const string eom = cfile(b, "macro_defs_eom.h"), normal = cfile(b, "macro_defs_normal.h");
    // Index 7 is q1_t because the six positions come first, 6 + 1. CtrlKE has index 24 as the last
    // of 25 parameters counted from 0.
    for (const char* line : {"#define q1_t InVec(7)\n", "#define q3_tt LHS_EOM(3)\n",
                             "#define CtrlKE Parameters(24)\n"})
        EXPECT_NE(eom.find(line), string::npos) << line;
    // Only the source of the state differs from the eom macros: q1_t keeps index 7 but is read
    // from Variables. Accelerations come from LHS_EOM in both placements.
    for (const char* line : {"#define q1_t Variables(7)\n", "#define q3_tt LHS_EOM(3)\n",
                             "#define m0 Parameters(0)\n", "#define ISFFlag Parameters(17)\n"})
        EXPECT_NE(normal.find(line), string::npos) << line;
}

} // namespace
