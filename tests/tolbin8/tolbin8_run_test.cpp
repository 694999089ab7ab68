// tolbin8 end to end in a sandbox (HOME a scratch directory): exit status and the printed
// damping matrix, the installed files, the logs with the older form of the hand-written
// source's registration, and byte-exact checks of every output whose text holds no
// expression: the key lists by the key arithmetic, the 29 parameters with their integer and
// floating-point kinds, map indices, script, printed columns, the registry order of the
// function files and every registered text. Two runs, with and without arguments, write the
// same bytes. Expected texts are written here from the model's declaration.

#include "hopper_run_checks.h"

#include <regex>

namespace {

using namespace sandbox;
using namespace model_output;
using hopper_run::registration;
using std::string;
using std::vector;

const string tolbin8 = TOLBIN8_PROGRAM;
const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

// tolbin8 as the run checks know it from its declaration.
hopper_run::program tolbin8_program()
{
    hopper_run::program p;
    p.path = tolbin8;
    p.parameters = hopper_run::names29();
    p.values = hopper_run::values29();
    p.exact_integers = {20, 21, 22, 23, 24, 25}; // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag
    p.model_printables = {"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"};
    p.printed = hopper_hand::Damping::squared;
    const auto family = hopper_run::family_registrations;
    const bool in_fn = false, in_cf = true;
    for (const auto& part : vector<vector<registration>>{
             {{in_fn, {"#include \"function_donothing.c\"//sourcefile", "", ""}}},
             family({"Map_Function"}),
             {{in_fn, {"inline bool Controller(){", "Controller",
              "if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && CtrlFlag<5){CtrlVel=(CtrlVel+q1_t)/2.0;}\t\t     if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     if(Impact && SlopeFlag){\t\t     SetSlopeDev();}\t\t     if(Impact){                     cout<<donothing()<<endl;\t\t     ISFNumer=0;} else{\t\t     if(guard_footz()>ISFNumer){\t\t     ISFNumer=guard_footz();}}\t\t     return(true);"}}},
             family({"RealTime", "PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"}),
             {{in_fn, {"inline void SetSlopeDev(){", "SetSlopeDev",
              "                     const uint dim=93;\t\t     static double gamma_0=0.0;\t\t     static double x_0=0.0;\t\t     const double xmax=23.0;\t\t     double slparr[dim]={4.3515e-03, 4.4714e-03, 4.5914e-03, 1.6198e-03,-1.3518e-03,-1.6867e-03,-2.0216e-03,-1.8001e-03,-1.5787e-03,-4.9004e-04, 5.9858e-04, 6.9998e-04, 8.0138e-04, 1.6443e-03, 2.4873e-03, 2.6808e-03, 2.8744e-03, 2.1606e-03, 1.4468e-03, 9.2703e-05,-1.2614e-03, 1.2666e-03, 3.7947e-03, 3.7718e-03, 3.7489e-03, 3.6442e-03, 3.5395e-03, 1.7839e-03, 2.8357e-05,-1.9474e-04,-4.1785e-04, 3.2882e-05, 4.8361e-04, 1.9032e-03, 3.3227e-03, 3.0287e-03, 2.7346e-03, 3.7766e-03, 4.8185e-03, 2.3336e-03,-1.5135e-04,-2.1483e-04,-2.7831e-04, 1.6482e-03, 3.5747e-03, 1.4172e-03,-7.4040e-04,-2.4494e-05, 6.9141e-04,-2.7413e-04,-1.2397e-03, 3.2186e-04, 1.8834e-03, 1.9381e-03, 1.9928e-03, 2.7992e-03, 3.6057e-03, 2.5876e-03, 1.5694e-03, 1.2887e-03, 1.0079e-03, 1.4227e-04,-7.2339e-04, 3.6104e-04, 1.4455e-03, 6.6343e-04,-1.1859e-04,-4.4765e-04,-7.7671e-04,-8.7045e-04,-9.6420e-04,-1.9672e-03,-2.9702e-03,-2.4348e-03,-1.8995e-03,-1.7438e-03,-1.5880e-03,-4.0845e-03,-6.5811e-03,-5.3311e-03,-4.0810e-03,-4.2405e-03,-4.4000e-03,-5.3337e-03,-6.2674e-03,-5.9983e-03,-5.7291e-03,-4.6280e-03,-3.5270e-03,-3.3619e-03,-3.1968e-03,-3.3687e-03,-3.5405e-03};\t\t     if(ImpactCounter<=1){gamma_0=gamma; x_0=q1;}\t\t     else if((q1-x_0)<xmax && (q1-x_0)>0.0){gamma=gamma_0+slparr[int(dim*(q1-x_0)/xmax)];}\t\t\telse{gamma=gamma_0;}"}}},
             {{in_cf, {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
              "double temp0, temp1;\t\t\t   if(CtrlFlag>0){ temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}}},
             family({"set_sliding_flag", "get_ISFForce", "neg_slide_power", "slide_dpower", "Kx", "lsjac", "nmdamp"}),
             {{in_cf, {"inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
              "dcovector damp;\t\t\t if(SD>0.0){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"}}},
             family({"rcontact_numer", "rcontact_nhat", "rcontact_jac", "rcontact_force", "rcontact_denom",
                     "rcontact_isf", "rcontact_frictionforce", "add_isf(InVec,MATTemp)"})})
        p.registry.insert(p.registry.end(), part.begin(), part.end());
    return p;
}

// One shared run of tolbin8, with a stale saved state and stale files in the project.
const Box& main_run(int* status_out = nullptr)
{
    static int status = -1;
    static Box box = shared_run(scratch / "tolbin8_main", tolbin8, declares, seed_stale_project, status);
    if (status_out)
        *status_out = status;
    return box;
}

string cfile(const Box& b, const char* name)
{
    return read_file(b.trevolt() / "cfiles" / name);
}

TEST(Tolbin8Run, ExitsWithZeroAndPrintsTheSquaredDampingMatrix)
{
    int status = -1;
    const Box& b = main_run(&status);
    ASSERT_EQ(status, 0) << b.err();
    hopper_run::expect_console(b, tolbin8_program());
}

TEST(Tolbin8Run, InstallsEveryFileWhereItBelongs)
{
    hopper_run::expect_installed(main_run(), declares);
}

// Key lists: 12 state columns, 12 Newton-Euler coordinates, 29 parameters, then 8 guards, 8
// model printables and 20 printable built-ins.
TEST(Tolbin8Run, DataKeysFollowTheKeyArithmetic)
{
    hopper_run::expect_key_lists(main_run(), tolbin8_program(),
                                 {"q5_t=11", "NE_0=12", "NE_11=23", "m0=24", "SlopeFlag=49", "CtrlGain=52",
                                  "guard_footx_t=53", "RealTime=61", "HopLength=68", "cst_force_footx=69",
                                  "IntSings=88"});
}

// 29 parameters in table order: read back by the simulator's rule they are the declared
// values; the exact-integer zeros print unlike the floating-point ones.
TEST(Tolbin8Run, ParametersAndInitialValuesWithTheirKinds)
{
    const Box& b = main_run();
    hopper_run::expect_parameter_files(b, tolbin8_program());
    const auto pl = lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    ASSERT_EQ(pl.size(), 29u);
    EXPECT_EQ(pl[16], "SD = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[19], "c3 = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[20], "ISFFlag = 0.0  , ");
    EXPECT_EQ(pl[25], "SlopeFlag = 0.0  , ");
    EXPECT_EQ(pl[26], "PerN = 1.0000000000000000e+00  , ");
}

TEST(Tolbin8Run, MapIndicesScriptAndPrintedColumns)
{
    hopper_run::expect_map_indices_script_and_columns(main_run(), tolbin8_program());
}

TEST(Tolbin8Run, WritesBothLatexLogs)
{
    const Box& b = main_run();
    hopper_run::expect_generator_logs(b.work(), true);
}

// The older source registration: type "source", the file in the name; its log entry, and
// in "functions.c" the include line alone, after the guards and directly before Map_Function.
TEST(Tolbin8Run, HandWrittenSourceIsRegisteredInTheOlderForm)
{
    const Box& b = main_run();
    const string log = read_file(b.work() / "eom_generator_log.tex");
    const string entry = "function definition:\\begin{verbatim}placement: norm: source function_donothing.c (){} "
                         "\\end{verbatim}\n\n";
    const auto at = log.find(entry);
    ASSERT_NE(at, string::npos);
    EXPECT_EQ(log.find(entry, at + 1), string::npos);
    // registered after the last guard and before Map_Function
    EXPECT_LT(log.find("inline double guard_slot_tt ("), at);
    EXPECT_GT(log.find("inline bool Map_Function ("), at);
    const string fn = cfile(b, "functions.c");
    EXPECT_NE(fn.find("}//guard_slot_tt\n\n#include \"function_donothing.c\"//sourcefile\n\ninline bool Map_Function(){\n"),
              string::npos);
    EXPECT_EQ(fn.find("source"), fn.find("sourcefile")); // no declaration of a type "source"
}

// The declaration heads of both function files follow the registry: the source's include
// line after the guards, then the program's own functions.
TEST(Tolbin8Run, FunctionFilesFollowTheRegistry)
{
    EXPECT_EQ(tolbin8_program().registry.size(), 29u);
    hopper_run::expect_function_files(main_run(), tolbin8_program());
}

// Every registered text, byte for byte as the model gives it, and the built-ins.
TEST(Tolbin8Run, RegisteredTextsAreVerbatim)
{
    size_t texts = 0;
    for (const auto& r : tolbin8_program().registry)
        texts += !r.decl.body.empty();
    EXPECT_EQ(texts, 21u); // 29 registrations: the source, 2 expressions and 5 matrices are not texts
    hopper_run::expect_registered_texts(main_run(), tolbin8_program());
}

// Two runs in fresh sandboxes, the second with command-line arguments, write the same bytes:
// every installed file and both logs.
TEST(Tolbin8Run, TwoRunsWriteIdenticalFiles)
{
    hopper_run::expect_two_runs_identical(tolbin8_program(), scratch / "tolbin8_twice", declares);
}

} // namespace
