// tolbin6 and tolbin7 end to end in sandboxes (HOME a scratch directory), one table row per
// program: exit status and console (tolbin7 prints its damping matrix, tolbin6 nothing of its
// own), the installed files, both logs, and byte-exact checks of every output whose text
// holds no expression: the key lists by the key arithmetic, the parameters (28 and 29) with
// their integer and floating-point kinds, map indices, script, printed columns, the registry
// order of the function files and every registered text. Two runs write the same bytes.
// Expected texts are written here and in hopper_run_checks.h from the models' declarations.

#include "hopper_run_checks.h"
#include "program_rows.h"

namespace {

using namespace hopper_run;
using sandbox::Box;
using std::string;
using std::vector;

const string declares = DECLARES_FILE;
const std::filesystem::path scratch = SCRATCH_DIR;

// The user functions both programs register alike: the printables after the first one, then
// everything after the slope deviation.
const vector<string> printables_after_realtime = {"PEmod", "TEmod", "q3_t_init", "q0_t_init",
                                                  "DeltaTE", "Foot_x", "HopLength"};
const vector<string> tail = {"launchcontrol(InVec)", "set_sliding_flag", "get_ISFForce", "neg_slide_power",
                             "slide_dpower", "Kx", "lsjac", "nmdamp", "add_nmdamp(InVec)", "rcontact_numer",
                             "rcontact_nhat", "rcontact_jac", "rcontact_force", "rcontact_denom",
                             "rcontact_isf", "rcontact_frictionforce", "add_isf(InVec,MATTemp)"};

program tolbin6()
{
    program p;
    p.path = TOLBIN6_PROGRAM;
    p.parameters = names28();
    p.values = values28();
    p.exact_integers = {20, 21, 22, 23, 24}; // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag
    p.model_printables = printables_after_realtime;
    p.printed = hopper_hand::Damping::none;
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {{false,
           {"inline bool Controller(){", "Controller",
            "if(false && Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     return(true);"},
           126}},
         family_registrations(printables_after_realtime), family_registrations(tail)});
    return p;
}

program tolbin7()
{
    program p;
    p.path = TOLBIN7_PROGRAM;
    p.parameters = names29();
    p.values = values29();
    p.exact_integers = {20, 21, 22, 23, 24, 25}; // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag
    p.model_printables = {"RealTime"};
    p.model_printables.insert(p.model_printables.end(), printables_after_realtime.begin(),
                              printables_after_realtime.end());
    p.printed = hopper_hand::Damping::squared;
    p.registry = joined(
        {family_registrations({"Map_Function"}),
         {{false,
           {"inline bool Controller(){", "Controller",
            "if(false && Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     if(Impact && SlopeFlag){\t\t     SetSlopeDev();}\t\t     return(true);"},
           179}},
         family_registrations({"RealTime"}), family_registrations(printables_after_realtime),
         {{false,
           {"inline void SetSlopeDev(){", "SetSlopeDev",
            "\t\t     static double gamma_0=0.0;\t\t     static double x_0=0.0;\t\t     const double xmax=3.5;\t\t     double slparr[2]={2.3,3.4};\t\t     if(ImpactCounter<=1){gamma_0=gamma; x_0=q1;}\t\t     else if((q1-x_0)<xmax){gamma=gamma_0+slparr[int((q1-x_0)/xmax)];}\t\t\telse{gamma=gamma_0;}"},
           271}},
         family_registrations(tail)});
    return p;
}

struct Case {
    string name;
    program p;
    size_t registrations;
    vector<string> key_lines;              // columns counted by hand
    std::map<size_t, string> pars_lines;   // lines of "pars.init" by index
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const vector<Case>& cases()
{
    static const vector<Case> c = {
        {"tolbin6", tolbin6(), 26,
         // 12 state columns, 12 Newton-Euler coordinates, 28 parameters, 8 guards, 7 printables,
         // 20 printable built-ins
         {"q5_t=11", "NE_0=12", "NE_11=23", "m0=24", "PerN=49", "CtrlGain=51", "guard_footx_t=52",
          "PEmod=60", "HopLength=66", "cst_force_footx=67", "IntSings=86"},
         {{6, "r1x = 0.0000000000000000e+00  , "},
          {16, "SD = 1.0000000000000000e+01  , "},
          {20, "ISFFlag = 0.0  , "},
          {24, "CtrlFlag = 0.0  , "},
          {25, "PerN = 1.0000000000000000e+00  , "},
          {27, "CtrlGain = 8.9999999999999997e-02 "}}},
        {"tolbin7", tolbin7(), 28,
         // 29 parameters, 8 guards, 8 printables
         {"q5_t=11", "NE_0=12", "m0=24", "SlopeFlag=49", "PerN=50", "CtrlGain=52", "guard_footx_t=53",
          "RealTime=61", "HopLength=68", "cst_force_footx=69", "IntSings=88"},
         {{16, "SD = 0.0000000000000000e+00  , "},
          {19, "c3 = 0.0000000000000000e+00  , "},
          {25, "SlopeFlag = 0.0  , "},
          {26, "PerN = 1.0000000000000000e+00  , "},
          {28, "CtrlGain = 8.9999999999999997e-02 "}}},
    };
    return c;
}

class Tolbin67Run : public ::testing::TestWithParam<Case> {
protected:
    // One shared run per program, with a stale saved state and stale files in the project.
    static const Box& main_run(const Case& c, int* status_out = nullptr)
    {
        return shared_program_run(scratch / (c.name + "_main"), c.p.path, declares, status_out);
    }
    const Case& c() const { return GetParam(); }
    const Box& box() const { return main_run(GetParam()); }
};

TEST_P(Tolbin67Run, ExitsWithZeroAndPrintsOnlyItsDampingMatrix)
{
    int status = -1;
    const Box& b = main_run(c(), &status);
    ASSERT_EQ(status, 0) << b.err();
    expect_console(b, c().p);
}

TEST_P(Tolbin67Run, InstallsEveryFileWhereItBelongs)
{
    expect_installed(box(), declares);
}

TEST_P(Tolbin67Run, DataKeysFollowTheKeyArithmetic)
{
    expect_key_lists(box(), c().p, c().key_lines);
}

TEST_P(Tolbin67Run, ParametersAndInitialValuesWithTheirKinds)
{
    EXPECT_EQ(c().p.parameters.size(), c().p.values.size());
    expect_parameter_files(box(), c().p);
    const auto pl = support::lines_of(support::read_file(box().trevolt() / "files_init/pars.init"));
    for (const auto& [j, line] : c().pars_lines) {
        ASSERT_LT(j, pl.size());
        EXPECT_EQ(pl[j], line);
    }
}

TEST_P(Tolbin67Run, MapIndicesScriptAndPrintedColumns)
{
    expect_map_indices_script_and_columns(box(), c().p);
}

TEST_P(Tolbin67Run, WritesBothLatexLogs)
{
    expect_generator_logs(box().work(), true);
}

TEST_P(Tolbin67Run, FunctionFilesFollowTheRegistry)
{
    EXPECT_EQ(c().p.registry.size(), c().registrations);
    expect_function_files(box(), c().p);
}

TEST_P(Tolbin67Run, RegisteredTextsAreVerbatim)
{
    expect_registered_texts(box(), c().p);
}

// Two runs in fresh sandboxes, the second with command-line arguments, write the same bytes.
TEST_P(Tolbin67Run, TwoRunsWriteIdenticalFiles)
{
    expect_two_runs_identical(c().p, scratch / (c().name + "_twice"), declares);
}

INSTANTIATE_TEST_SUITE_P(Programs, Tolbin67Run, ::testing::ValuesIn(support::rows_of_this_program(cases())),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
