// tolbin3, tolbin4 and tolbin5 end to end in sandboxes (HOME a scratch directory), one table
// row per program: exit status and console, the installed files and the script's place
// (tolbin3's older script in the project directory, the others' in scripts/), byte-exact
// checks of every output whose text holds no expression (key lists by the key arithmetic, the
// selected set in "pars.init" and "vars.init" with the integer and floating-point kinds, map
// indices, script, printed columns, state tables, the registry order of the function files and
// every registered text), the LaTeX logs with the TeX names, and two runs writing the same
// bytes. Expected texts are written here, in hopper_run_checks.h and described_sets.h from the
// models' declarations.

#include "hopper_run_checks.h"
#include "described_sets.h"
#include "program_rows.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

using namespace hopper_run;
using namespace model_output;
using sandbox::Box;
using std::string;
using std::vector;

const string declares = DECLARES_FILE;
const std::filesystem::path scratch = SCRATCH_DIR;

registration controller(const string& body, size_t chars = 0)
{
    return {false, {"inline bool Controller(){", "Controller", body}, chars};
}

registration printable(const string& name, const string& body)
{
    return {false, {"inline double " + name + "(){", name, body}};
}

// everything after the printables (and tolbin5's launch control)
const vector<string> tail = {"set_sliding_flag", "get_ISFForce", "neg_slide_power", "slide_dpower", "Kx", "lsjac",
                             "nmdamp", "add_nmdamp(InVec)", "rcontact_numer", "rcontact_nhat", "rcontact_jac",
                             "rcontact_force", "rcontact_denom", "rcontact_isf", "rcontact_frictionforce",
                             "add_isf(InVec,MATTemp)"};
const vector<string> printables45 = {"PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"};

const described_sets::described_set& described(const vector<described_sets::described_set>& sets, int number)
{
    for (const auto& s : sets)
        if (s.number == number)
            return s;
    throw std::logic_error("no described set " + std::to_string(number));
}

// A program of the three: its parameters and initial state from the described set it applies.
program of_set(const string& path, vector<string> parameters, const described_sets::described_set& set)
{
    program p;
    p.path = path;
    p.parameters = std::move(parameters);
    p.initial.clear();
    for (size_t j = 0; j < set.values.size(); ++j) {
        (j < 25 ? p.values : p.initial).push_back(std::stod(set.values[j]));
        if (j < 25 && set.values[j].find('.') == string::npos)
            p.exact_integers.push_back(j);
    }
    p.printed = hopper_hand::Damping::none;
    return p;
}

program tolbin3()
{
    program p = of_set(TOLBIN3_PROGRAM, names25("Ctrlgamma", "CtrlKE"), described(described_sets::tolbin3_sets(), 7));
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
         family_registrations({"q3_t_init", "DeltaTE", "Foot_x", "HopLength"}), family_registrations(tail)});
    return p;
}

program tolbin4()
{
    program p = of_set(TOLBIN4_PROGRAM, names25("CtrlE", "CtrlK"), described(described_sets::tolbin45_sets(), 3));
    p.model_printables = printables45;
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(Impact && CtrlFlag!=0.0 && TEmod()<CtrlE){\t\t     q3_t+=CtrlK;} return(true);")},
         family_registrations(printables45), family_registrations(tail)});
    return p;
}

program tolbin5()
{
    program p = of_set(TOLBIN5_PROGRAM, names25("CtrlVel", "CtrlGain"), described(described_sets::tolbin45_sets(), 3));
    p.model_printables = printables45;
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {controller("if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     "
                     "if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     return(true);")},
         family_registrations(printables45),
         {{true,
           {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
            "double temp0, temp1;\t\t\t   if(CtrlFlag){ temp0=(CtrlGain*10.0)*( (q0-(-0.27)) + (q0_t-0.0) ); "
            "temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}}},
         family_registrations(tail)});
    return p;
}

struct Case {
    string name;
    program p;
    size_t registrations;
    vector<string> key_lines; // columns counted by hand
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const vector<Case>& cases()
{
    static const vector<Case> c = {
        {"tolbin3", tolbin3(), 29,
         // 12 state columns, 12 Newton-Euler coordinates, 25 parameters, 8 guards, 11 printables,
         // 20 printable built-ins
         {"q5_t=11", "NE_0=12", "NE_11=23", "m0=24", "PerN=46", "CtrlKE=48", "guard_footx_t=49", "PEmod=57",
          "q0_init=59", "q3_t_init=64", "HopLength=67", "cst_force_footx=68", "IntSings=87"}},
        {"tolbin4", tolbin4(), 25,
         // 25 parameters, 8 guards, 7 printables
         {"q5_t=11", "NE_0=12", "m0=24", "CtrlE=47", "CtrlK=48", "guard_footx_t=49", "PEmod=57", "HopLength=63",
          "cst_force_footx=64", "IntSings=83"}},
        {"tolbin5", tolbin5(), 26,
         {"q5_t=11", "NE_0=12", "m0=24", "CtrlVel=47", "CtrlGain=48", "guard_footx_t=49", "PEmod=57",
          "HopLength=63", "cst_force_footx=64", "IntSings=83"}},
    };
    return c;
}

class Tolbin345Run : public ::testing::TestWithParam<Case> {
protected:
    // One shared run per program, with a stale saved state and stale files in the project.
    static const Box& main_run(const Case& c, int* status_out = nullptr)
    {
        return shared_program_run(scratch / (c.name + "_main"), c.p.path, declares, status_out);
    }
    const Case& c() const { return GetParam(); }
    const Box& box() const { return main_run(GetParam()); }
    string cfile(const char* name) const { return support::read_file(box().trevolt() / "cfiles" / name); }
};

TEST_P(Tolbin345Run, ExitsWithZeroAndPrintsOnlyTheInstallation)
{
    int status = -1;
    const Box& b = main_run(c(), &status);
    ASSERT_EQ(status, 0) << b.err();
    expect_console(b, c().p);
}

// tolbin3's older script in the project directory itself, the newer one in scripts/; the
// script is executable.
TEST_P(Tolbin345Run, InstallsEveryFileWhereItBelongs)
{
    expect_installed(box(), declares, c().p.older_script);
    const auto perms = std::filesystem::status(script_of(box(), c().p)).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    EXPECT_EQ(sandbox::listing(box().work()), (vector<string>{"auto_temporary_declares.h", "cfiles",
                                                              "eom_generator_log.tex",
                                                              "hybrid_code_generator_log.tex"}));
}

TEST_P(Tolbin345Run, DataKeysFollowTheKeyArithmetic)
{
    expect_key_lists(box(), c().p, c().key_lines);
}

// "pars.init" and "vars.init" hold the selected set in list order, every value in the form of
// its kind: an exact integer as the library writes it ("0.0"), a double in full.
TEST_P(Tolbin345Run, InitFilesHoldTheSelectedSetInItsKinds)
{
    const program& p = c().p;
    ASSERT_EQ(p.values.size(), 25u);
    ASSERT_EQ(p.initial.size(), 12u);
    expect_parameter_files(box(), p);
    vector<string> names = p.parameters;
    for (const auto& s : state_names(6))
        names.push_back(s);
    for (const bool pars : {true, false}) {
        SCOPED_TRACE(pars ? "pars.init" : "vars.init");
        const auto lines = support::lines_of(support::read_file(box().trevolt() / "files_init" /
                                                                (pars ? "pars.init" : "vars.init")));
        const vector<double>& values = pars ? p.values : p.initial;
        ASSERT_EQ(lines.size(), values.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t j = pars ? i : 25 + i;
            const bool exact = pars && std::count(p.exact_integers.begin(), p.exact_integers.end(), j) > 0;
            char printed[64];
            std::snprintf(printed, sizeof printed, exact ? "%.1f" : "%.16e", values[i]);
            EXPECT_EQ(lines[i], names[j] + " = " + printed + (i + 1 < lines.size() ? "  , " : " "));
        }
    }
    // the flags and the sliding-force terms are exact zeros, r1x and alpha floating-point ones
    EXPECT_EQ(p.exact_integers, (vector<size_t>{17, 18, 19, 20, 21}));
}

TEST_P(Tolbin345Run, MapIndicesScriptPrintedColumnsAndStateTables)
{
    expect_map_indices_script_and_columns(box(), c().p);
    EXPECT_EQ(cfile("vars_static.c"),
              "#include \"macro_defs_normal.h\"\nstatic const uint NumStates=3;\n"
              "static const uint DOF=6;\nstatic const double IntTimeStepMax=0.005;\n"
              "static const uint MapDim=6;\nstatic const uint ParamDim=25;\n"
              "#include \"macro_undefs_normal.h\"\n");
    EXPECT_EQ(cfile("vars_declare.c"),
              "#include \"macro_defs_normal.h\"\nenum StateList{\nfreefall=0,\nsliding=1,\nstance=2\n};\n"
              "vector<string> StateNames;\n#include \"macro_undefs_normal.h\"\n");
    string assign = "#include \"macro_defs_normal.h\"\n";
    const vector<std::tuple<string, int, int>> states = {{"freefall", 1, 1}, {"sliding", 1, 1}, {"stance", 2, 3}};
    for (size_t k = 0; k < states.size(); ++k) {
        const auto& [name, pos, vel] = states[k];
        assign += "StatePosDOCs[" + std::to_string(k) + "]=" + std::to_string(pos) + ";\nStateVelDOCs[" +
                  std::to_string(k) + "]=" + std::to_string(vel) + ";\nStateNames.push_back(string(\"" + name +
                  "\"));\n";
    }
    EXPECT_EQ(cfile("vars_assign.c"), assign + "State_Init=stance;\n#include \"macro_undefs_normal.h\"\n");
    // the parameter macros follow the list order, not the order in which the symbols were made
    const string defs = cfile("macro_defs_normal.h");
    for (size_t j = 0; j < c().p.parameters.size(); ++j)
        EXPECT_NE(defs.find("#define " + c().p.parameters[j] + " Parameters(" + std::to_string(j) + ")\n"),
                  string::npos)
            << c().p.parameters[j];
}

// The logs: title lines, the end of the run, the built-ins; the parameters under their TeX
// names (Greek letters for gamma and alpha), the bodies and the constraints in call order.
TEST_P(Tolbin345Run, WritesBothLatexLogsWithTheTexNames)
{
    expect_generator_logs(box().work(), false);
    const string log = support::read_file(box().work() / "eom_generator_log.tex");
    for (const char* tex : {"\\gamma", "\\alpha", "m_0", "m_1", "i_0", "i_1", "r0_x", "r0_z", "r1_x", "r1_z", "l_1"})
        EXPECT_NE(log.find(tex), string::npos) << tex;
    EXPECT_EQ(log.find("\\\\gamma"), string::npos);
    const string column = "\\left(\\begin{array}{c}";
    EXPECT_NE(log.find("added body: \\[mass=m_1, inertia=" + column + "0\\\\i_1\\\\0\\end{array}\\right), rcm=" +
                       column + "q_{4}\\\\0\\\\q_{5}\\end{array}\\right), orient=" + column +
                       "0\\\\q_{3}\\\\0\\end{array}\\right)\\]"),
              string::npos);
    size_t at = 0;
    for (const char* k : {"stance: velocity: footx: $", "stance: position: footz: $", "stance: position: slot: $",
                          "freefall: position: slot: $", "sliding: position: slot: $"}) {
        const auto found = log.find(string("added constraint: ") + k, at);
        ASSERT_NE(found, string::npos) << k;
        at = found + 1;
    }
    EXPECT_EQ(occurrences(log, "added constraint: "), 5u);
}

TEST_P(Tolbin345Run, FunctionFilesFollowTheRegistry)
{
    EXPECT_EQ(c().p.registry.size(), c().registrations);
    expect_function_files(box(), c().p);
    EXPECT_EQ(occurrences(cfile("functions.c"), "#include \"function_"), 0u); // no hand-written sources
}

TEST_P(Tolbin345Run, RegisteredTextsAreVerbatim)
{
    expect_registered_texts(box(), c().p);
}

// Two runs in fresh sandboxes, the second with command-line arguments, write the same bytes.
TEST_P(Tolbin345Run, TwoRunsWriteIdenticalFiles)
{
    expect_two_runs_identical(c().p, scratch / (c().name + "_twice"), declares);
}

// A program built with another selector (the same source, -DSET_SELECTOR) writes the same
// files but for "pars.init" and "vars.init", which hold the other set in its kinds; the logs
// are the same too. tolbin3's set 20 has exact integers among its initial values (0 and the
// leg's height 10) and a floating-point 0.0 for SD; tolbin5's set 4 its own SD and launch
// control.
struct Variant {
    string name, program, base;
    vector<string> parameters;
    const described_sets::described_set* set;
    vector<string> vars_lines; // lines of "vars.init" by index
    vector<string> pars_lines; // and of "pars.init"
};

void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

class Tolbin345OtherSet : public ::testing::TestWithParam<Variant> {};

TEST_P(Tolbin345OtherSet, ChangesOnlyTheInitFiles)
{
    const Variant& v = GetParam();
    const Box& base = shared_program_run(scratch / (v.name + "_base"), v.base, declares);
    const Box& other = shared_program_run(scratch / (v.name + "_other"), v.program, declares);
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

// tolbin4 has no variant
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Tolbin345OtherSet);
INSTANTIATE_TEST_SUITE_P(
    Programs, Tolbin345OtherSet,
    ::testing::ValuesIn(support::rows_of_this_program(vector<Variant>{
        Variant{"tolbin3_set20", TOLBIN3_SET20_PROGRAM, TOLBIN3_PROGRAM, names25("Ctrlgamma", "CtrlKE"),
                &described(described_sets::tolbin3_sets(), 20),
                {"q0 = 0.0  , ", "q2 = 1.0338300000000000e+01  , ", "q5 = 10.0  , ", "q5_t = 0.0 "},
                {"SD = 0.0000000000000000e+00  , ", "PerN = 1.0000000000000000e+00  , "}},
        Variant{"tolbin5_set4", TOLBIN5_SET4_PROGRAM, TOLBIN5_PROGRAM, names25("CtrlVel", "CtrlGain"),
                &described(described_sets::tolbin45_sets(), 4),
                {"q0 = -2.7588300619303041e-01  , "},
                {"SD = 1.1986250000000000e+01  , ", "CtrlVel = 1.0000000000000000e+00  , ",
                 "CtrlGain = 2.0000000000000001e-01 "}}})),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Programs, Tolbin345Run, ::testing::ValuesIn(support::rows_of_this_program(cases())),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
