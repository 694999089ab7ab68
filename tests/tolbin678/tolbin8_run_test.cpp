// tolbin8 end to end in a sandbox (HOME a scratch directory): exit status and the printed
// damping matrix, the installed files, the logs with the older form of the hand-written
// source's registration, and byte-exact checks of every output whose text holds no
// expression: the key lists by the key arithmetic, the 29 parameters with their integer and
// floating-point kinds, map indices, script, printed columns, the registry order of the
// function files and every registered text. Two runs, with and without arguments, write the
// same bytes. Expected texts are written here from the model's declaration.

#include "../support/hopper_run.h"
#include "../support/model_output.h"
#include "../support/model_sandbox.h"

#include <regex>

namespace {

using namespace sandbox;
using namespace model_output;
using std::string;
using std::vector;

// The three macros have no definition in this file, so the build has to supply them: the program
// under test, the declarations file it is given, and the directory under which the sandboxes are
// made. The sandbox names tolbin8_main, tolbin8_first and tolbin8_second differ, so the shared run
// and the two-run comparison don't overwrite each other.
const string tolbin8 = TOLBIN8_PROGRAM;
const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

// the model's printable functions, in registration order
const vector<string> model_printables = {"RealTime", "PEmod",   "TEmod",  "q3_t_init",
                                         "q0_t_init", "DeltaTE", "Foot_x", "HopLength"};

// guards of the constraints, the model's printable functions, then the printable built-ins
vector<string> printables()
{
    // The order here fixes column numbers as well as texts: 8 guards take keys 53 to 60, the 8
    // model functions 61 to 68 and the 20 built-ins 69 to 88. Both the key-list test and the
    // print_functions.c test use this list, so an entry added or moved here shifts the expected
    // keys after it.
    vector<string> p = hopper_run::guards();
    p.insert(p.end(), model_printables.begin(), model_printables.end());
    for (const auto& n : hopper_run::builtin_printables())
        p.push_back(n);
    return p;
}

// One shared run of tolbin8, with a stale saved state and stale files in the project.
const Box& main_run(int* status_out = nullptr)
{
    // Function-local statics are initialised on the first call, so whichever test runs first
    // starts the program and later calls reuse the same sandbox. A single test picked by a filter
    // therefore still works. The status must be declared before the box, because the box's
    // initialiser passes it on to shared_run.
    static int status = -1;
    static Box box = shared_run(scratch / "tolbin8_main", tolbin8, declares, seed_stale_project, status);
    // The exit status is optional: a test that looks just at files leaves the pointer null. Such a
    // test does not notice a failed run by its status but through missing or differing files, so
    // look at the exit-status test first when several fail together.
    if (status_out)
        *status_out = status;
    return box;
}

// Reads from the installed fragments under trevolt(), not from the cfiles directory in the working
// directory, which the installation test expects to be empty.
string cfile(const Box& b, const char* name)
{
    return read_file(b.trevolt() / "cfiles" / name);
}

TEST(Tolbin8Run, ExitsWithZeroAndPrintsTheSquaredDampingMatrix)
{
    // Starts at -1, so that a status which was never filled in cannot pass for the expected 0. On
    // failure the program's error output is attached, and ASSERT stops the test before the output
    // checks, which would mean little after a failed run.
    int status = -1;
    const Box& b = main_run(&status);
    ASSERT_EQ(status, 0) << b.err();
    hopper_run::expect_damping_matrix_printed(b.out(), hopper_hand::Damping::squared);
    // The closing verbatim line and the blank line after it have to be the very last bytes, so
    // output cut short or followed by further text fails here even when the matrix itself was
    // printed.
    EXPECT_TRUE(ends_with(b.out(), "\\end{verbatim}\n\n"));
}

// Directory listings are compared as whole lists, so a surplus file fails just as a missing one
// does. This is how leftovers in the seeded project show up.
TEST(Tolbin8Run, InstallsEveryFileWhereItBelongs)
{
    const Box& b = main_run();
    EXPECT_EQ(listing(b.trevolt() / "cfiles"), hopper_run::fragment_files());
    // The declarations file is installed under a fixed name, but its bytes must equal those of the
    // input.
    EXPECT_EQ(read_file(b.trevolt() / "cfiles/init_declare_temporaries.c"), read_file(declares));
    // These two inequalities show just that the stale contents were replaced. What the new files
    // hold is checked by the registry, text and initial-value tests further down.
    EXPECT_NE(cfile(b, "functions.c"), "stale\n");
    EXPECT_NE(read_file(b.trevolt() / "files_init/vars.init"), "q0 = 99 \n");
    // the saved state is gone
    EXPECT_EQ(listing(b.trevolt() / "files_init"), (vector<string>{"mapindex.init", "pars.init", "vars.init"}));
    EXPECT_EQ(listing(b.trevolt() / "files_out"), vector<string>{"data_keys.gp"});
    EXPECT_EQ(listing(b.pirouel()), vector<string>{"data_keys.py"});
    EXPECT_EQ(listing(b.trevolt() / "scripts"), vector<string>{"shellinit.sh"});
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
}

// Key lists: 12 state columns, 12 Newton-Euler coordinates, 29 parameters, then 8 guards, 8
// model printables and 20 printable built-ins.
TEST(Tolbin8Run, DataKeysFollowTheKeyArithmetic)
{
    const Box& b = main_run();
    // The columns are laid end to end: state at 0 to 11, Newton-Euler at 12 to 23, parameters from
    // 24 to 52, printables from 53 to 88. For example, SlopeFlag is parameter 25 counted from
    // zero, hence 24 + 25 = 49, and CtrlGain is parameter 28, hence 52.
    const key_columns k{2, 6, state_names(6), 12, hopper_run::names29(), printables()};
    // One set of columns is rendered in two forms, the last argument choosing between the Python
    // and the gnuplot list. A change to the column order must therefore appear in both installed
    // files.
    EXPECT_EQ(read_file(b.pirouel() / "data_keys.py"), keys_text(k, 0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), keys_text(k, 1));
    // The literal lines repeat, at the edges of the blocks, what keys_text has already computed.
    // They are written out by hand so that a mistake in the shared helper cannot hide an equal
    // mistake in the generator.
    const string py = read_file(b.pirouel() / "data_keys.py");
    for (const char* line : {"q5_t=11\n", "NE_0=12\n", "NE_11=23\n", "m0=24\n", "SlopeFlag=49\n",
                             "CtrlGain=52\n", "guard_footx_t=53\n", "RealTime=61\n", "HopLength=68\n",
                             "cst_force_footx=69\n", "IntSings=88\n"})
        EXPECT_NE(py.find(line), string::npos) << line;
    // Two lines come on top of the keyed ones: 2 + 12 + 12 + 29 + 36 = 91.
    EXPECT_EQ(lines_of(py).size(), 2u + 12 + 12 + 29 + 36);
}

// 29 parameters in table order: read back by the simulator's rule they are the declared
// values; the exact-integer zeros print unlike the floating-point ones.
TEST(Tolbin8Run, ParametersAndInitialValuesWithTheirKinds)
{
    const Box& b = main_run();
    // Comparing the values read back says nothing about how a zero was printed, since 0.0 and
    // 0.0000000000000000e+00 give the same number. The raw lines are examined below for that
    // reason.
    EXPECT_EQ(read_init(b.trevolt() / "files_init/pars.init"), hopper_run::values29());
    EXPECT_EQ(read_init(b.trevolt() / "files_init/vars.init"), hopper_run::initial_values());
    const auto pl = lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    // Must be an ASSERT: the loop indexes the names by line number, and the checks after it read
    // fixed positions up to 26.
    ASSERT_EQ(pl.size(), 29u);
    const auto& names = hopper_run::names29();
    for (size_t j = 0; j < pl.size(); ++j) {
        SCOPED_TRACE(pl[j]);
        // rfind with position 0 tests for a prefix. The " = " belongs to the prefix because some
        // names begin with others: "ISF" alone would also match the line of ISFFlag.
        EXPECT_EQ(pl[j].rfind(names[j] + " = ", 0), 0u);
        const bool exact_zero = j >= 20 && j <= 25; // ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag
        // The blank after 0.0 makes the distinction. The line "ISFFlag = 0.0  , " contains " = 0.0
        // ", while "SD = 0.0000000000000000e+00  , " does not, because another digit follows. SD
        // and c3 are thus zero in value but not exact zeros in kind.
        EXPECT_EQ(pl[j].find(" = 0.0 ") != string::npos, exact_zero);
    }
    // Whole lines on both sides of the two borders of the exact-zero range, 19 to 20 and 25 to 26,
    // which also pin down the trailing blanks and comma.
    EXPECT_EQ(pl[16], "SD = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[19], "c3 = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[20], "ISFFlag = 0.0  , ");
    EXPECT_EQ(pl[25], "SlopeFlag = 0.0  , ");
    EXPECT_EQ(pl[26], "PerN = 1.0000000000000000e+00  , ");
    EXPECT_EQ(lines_of(read_file(b.trevolt() / "files_init/vars.init")).size(), 12u);
    // The dimension compiled into the simulator has to agree with the number of lines in
    // pars.init, so a new parameter changes this literal together with names29 and values29.
    EXPECT_EQ(cfile(b, "vars_static.c").find("static const uint ParamDim=29;") != string::npos, true);
}

TEST(Tolbin8Run, MapIndicesScriptAndPrintedColumns)
{
    const Box& b = main_run();
    // The entries come in pairs, a coordinate and its rate six places later: 0 and 6 are q0 and
    // q0_t, 2 and 8 are q2 and q2_t, 3 and 9 are q3 and q3_t.
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
    EXPECT_EQ(read_file(b.trevolt() / "scripts/shellinit.sh"),
              shellinit_text(hopper_run::section(), hopper_run::names29()));
    // Built from the same list as the key files, so the printed columns and their keys cannot
    // drift apart unnoticed.
    EXPECT_EQ(cfile(b, "print_functions.c"), print_functions_text(printables()));
}

TEST(Tolbin8Run, WritesBothLatexLogs)
{
    // The logs are looked for in the working directory, where the program leaves them, and not in
    // the installed project.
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
    // Searching again from one past the first hit shows that the entry occurs exactly once.
    EXPECT_EQ(log.find(entry, at + 1), string::npos);
    // registered after the last guard and before Map_Function
    EXPECT_LT(log.find("inline double guard_slot_tt ("), at);
    EXPECT_GT(log.find("inline bool Map_Function ("), at);
    const string fn = cfile(b, "functions.c");
    // One literal spans the end of the last guard, the include line and the head of Map_Function,
    // so anything placed between them breaks the match.
    EXPECT_NE(fn.find("}//guard_slot_tt\n\n#include \"function_donothing.c\"//sourcefile\n\ninline bool Map_Function(){\n"),
              string::npos);
    // "sourcefile" itself begins with "source", so equal positions mean that the first "source" in
    // the file is that one. The check before it has already found "sourcefile", hence the equality
    // cannot come from two failed searches.
    EXPECT_EQ(fn.find("source"), fn.find("sourcefile")); // no declaration of a type "source"
}

// The declaration heads of both function files follow the registry.
TEST(Tolbin8Run, FunctionFilesFollowTheRegistry)
{
    const Box& b = main_run();
    // Expected order in functions.c: guards, then the model's own functions in registration order,
    // then the built-ins. Functions that go to contactfunctions.c are left out here and listed
    // separately below.
    vector<string> functions = hopper_run::guard_heads();
    for (const char* h : {"#include \"function_donothing.c\"//sourcefile", "inline bool Map_Function(){",
                          "inline bool Controller(){", "inline double RealTime(){", "inline double PEmod(){",
                          "inline double TEmod(){", "inline double q3_t_init(){", "inline double q0_t_init(){",
                          "inline double DeltaTE(){", "inline double Foot_x(){", "inline double HopLength(){",
                          "inline void SetSlopeDev(){", "inline void set_sliding_flag(double d){",
                          "inline double get_ISFForce(){", "inline double neg_slide_power(){",
                          "inline double slide_dpower(){", "inline dgematrix Kx(){"})
        functions.push_back(h);
    for (const auto& h : hopper_run::builtin_heads())
        functions.push_back(h);
    // The macro definitions must open the file and their undefinition must close it, with the
    // functions in between.
    const vector<string> contact = {
        "#include \"macro_defs_eom.h\"",
        "inline void launchcontrol(dcovector InVec){",
        "inline dgematrix lsjac(dcovector InVec){",
        "inline dcovector nmdamp(dcovector InVec){",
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
    EXPECT_EQ(declaration_heads(cfile(b, "functions.c")), functions);
    EXPECT_EQ(declaration_heads(cfile(b, "contactfunctions.c")), contact);
    // the three on-the-fly forces are called in every state's equations of motion, in order
    const string eom = cfile(b, "eom_accel_solver.c");
    // Order matters inside this block. The three calls change RHS in place, so LHS_EOM may be
    // copied from it only afterwards, or the launch control, damping and friction would be lost
    // from the solution. add_isf receives MATTemp, the copy of the mass matrix taken beforehand.
    const string hooks = "MATTemp=MAT;\nlaunchcontrol(InVec);\nadd_nmdamp(InVec);\nadd_isf(InVec,MATTemp);\nLHS_EOM=RHS;\n";
    size_t calls = 0;
    for (auto k = eom.find(hooks); k != string::npos; k = eom.find(hooks, k + 1))
        ++calls;
    // Once for each of the states freefall, sliding and stance.
    EXPECT_EQ(calls, 3u);
}

// Every registered text, byte for byte as the model gives it, and the built-ins.
TEST(Tolbin8Run, RegisteredTextsAreVerbatim)
{
    const Box& b = main_run();
    const string fn = cfile(b, "functions.c");
    const string cf = cfile(b, "contactfunctions.c");
    // The built-ins are looked up in functions.c alone; contactfunctions.c holds none of them.
    for (const auto& c : hopper_run::builtin_texts())
        hopper_run::expect_declaration(fn, c);
    const bool in_fn = true, in_cf = false;
    // Each row gives the target file, then the declaration head, the registered name and the body.
    // For the functions called from the equations of motion the name carries its arguments, as in
    // add_isf(InVec,MATTemp), the same spelling as in the calls checked above. Tabs, runs of
    // blanks and branches under if(false) belong to the expected bytes, so tidying a literal
    // breaks the match even where the C++ meaning stays the same.
    const vector<std::pair<bool, hopper_run::text_case>> texts = {
        {in_fn, {"inline bool Map_Function(){", "Map_Function",
              "return(Impact && (State==stance) && ImpactCounter%int(PerN)==0);"}},
        {in_fn, {"inline bool Controller(){", "Controller",
              "if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && CtrlFlag<5){CtrlVel=(CtrlVel+q1_t)/2.0;}\t\t     if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     if(Impact && SlopeFlag){\t\t     SetSlopeDev();}\t\t     if(Impact){                     cout<<donothing()<<endl;\t\t     ISFNumer=0;} else{\t\t     if(guard_footz()>ISFNumer){\t\t     ISFNumer=guard_footz();}}\t\t     return(true);"}},
        {in_fn, {"inline double RealTime(){", "RealTime",
              "return GetTime()*0.14411340102579;"}},
        {in_fn, {"inline double PEmod(){", "PEmod",
              "return PE()+(m0+m1)*g*q1*sin(gamma);"}},
        {in_fn, {"inline double TEmod(){", "TEmod",
              "return PEmod()+KE();"}},
        {in_fn, {"inline double q3_t_init(){", "q3_t_init",
              "return VariablesSet(9);"}},
        {in_fn, {"inline double q0_t_init(){", "q0_t_init",
              "return VariablesSet(6);"}},
        {in_fn, {"inline double DeltaTE(){", "DeltaTE",
              "\t\t\t       static double teprev=0.0;\t\t\t       double result,tecurr;                               tecurr=TE();\t\t\t       result=tecurr-teprev;                               teprev=tecurr;\t\t\t       return result;"}},
        {in_fn, {"inline double HopLength(){", "HopLength",
              "\t\t\t       static double prev=0.0;\t\t\t       double result=0.0;\t\t\t       double curr=0.0;\t\t\t       if(Impact){curr=Foot_x();\t\t\t       result=curr-prev;\t\t\t       prev=curr;}\t\t\t       if(ImpactCounter==1){result=0.0;}\t\t\t       return result;"}},
        {in_fn, {"inline void SetSlopeDev(){", "SetSlopeDev",
              "                     const uint dim=93;\t\t     static double gamma_0=0.0;\t\t     static double x_0=0.0;\t\t     const double xmax=23.0;\t\t     double slparr[dim]={4.3515e-03, 4.4714e-03, 4.5914e-03, 1.6198e-03,-1.3518e-03,-1.6867e-03,-2.0216e-03,-1.8001e-03,-1.5787e-03,-4.9004e-04, 5.9858e-04, 6.9998e-04, 8.0138e-04, 1.6443e-03, 2.4873e-03, 2.6808e-03, 2.8744e-03, 2.1606e-03, 1.4468e-03, 9.2703e-05,-1.2614e-03, 1.2666e-03, 3.7947e-03, 3.7718e-03, 3.7489e-03, 3.6442e-03, 3.5395e-03, 1.7839e-03, 2.8357e-05,-1.9474e-04,-4.1785e-04, 3.2882e-05, 4.8361e-04, 1.9032e-03, 3.3227e-03, 3.0287e-03, 2.7346e-03, 3.7766e-03, 4.8185e-03, 2.3336e-03,-1.5135e-04,-2.1483e-04,-2.7831e-04, 1.6482e-03, 3.5747e-03, 1.4172e-03,-7.4040e-04,-2.4494e-05, 6.9141e-04,-2.7413e-04,-1.2397e-03, 3.2186e-04, 1.8834e-03, 1.9381e-03, 1.9928e-03, 2.7992e-03, 3.6057e-03, 2.5876e-03, 1.5694e-03, 1.2887e-03, 1.0079e-03, 1.4227e-04,-7.2339e-04, 3.6104e-04, 1.4455e-03, 6.6343e-04,-1.1859e-04,-4.4765e-04,-7.7671e-04,-8.7045e-04,-9.6420e-04,-1.9672e-03,-2.9702e-03,-2.4348e-03,-1.8995e-03,-1.7438e-03,-1.5880e-03,-4.0845e-03,-6.5811e-03,-5.3311e-03,-4.0810e-03,-4.2405e-03,-4.4000e-03,-5.3337e-03,-6.2674e-03,-5.9983e-03,-5.7291e-03,-4.6280e-03,-3.5270e-03,-3.3619e-03,-3.1968e-03,-3.3687e-03,-3.5405e-03};\t\t     if(ImpactCounter<=1){gamma_0=gamma; x_0=q1;}\t\t     else if((q1-x_0)<xmax && (q1-x_0)>0.0){gamma=gamma_0+slparr[int(dim*(q1-x_0)/xmax)];}\t\t\telse{gamma=gamma_0;}"}},
        {in_cf, {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)",
              "double temp0, temp1;\t\t\t   if(CtrlFlag>0){ temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }"}},
        {in_fn, {"inline void set_sliding_flag(double d){", "set_sliding_flag",
              "ISFFlag=d;"}},
        {in_fn, {"inline double get_ISFForce(){", "get_ISFForce",
              "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());"}},
        {in_fn, {"inline double neg_slide_power(){", "neg_slide_power",
              "return -get_ISFForce()*guard_footx_t();"}},
        {in_fn, {"inline double slide_dpower(){", "slide_dpower",
              "return get_ISFForce()*guard_footx_tt(freefall);"}},
        {in_cf, {"inline dcovector nmdamp(dcovector InVec){", "nmdamp",
              "\t\t     bool verbose=false;\t\t     dcovector result;\t\t     dgematrix T=lsjac(InVec);\t\t     dgematrix Tt=t(T);\t\t     dgematrix TTt=T*Tt;\t\t     dgematrix TTti=i(TTt);\t\t     dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;                     dgematrix Mxsqrt=Mx.sqrt();                     dgematrix Mxsqrti=i(Mxsqrt);\t\t     dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;\t\t     if(verbose){\t\t     cout<<\"T\"<<T<<endl;                     cout<<\"TTt\"<<TTt<<endl;\t\t     cout<<\"TTti\"<<TTti<<endl;\t\t     cout<<\"Mx\"<<Mx<<endl;\t\t     cout<<\"Mxsqrt\"<<Mxsqrt<<endl;\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;\t\t     cout<<\"Kxp\"<<Kxp<<endl;\t\t\t}\t\t     dcovector d;\t\t     dgematrix Z;                     Kxp.dsyev(d,Z);\t\t     dgematrix Ceta(Kxp.m,Kxp.n);                     Ceta.zero();\t\t     Ceta(1,1)=SD;\t\t     dgematrix Cxp=Z*Ceta*t(Z);                     dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;\t\t     dgematrix Cq=Tt*Cx*T;                     result=-Cq*Velocities(InVec);\t\t     if(verbose){\t\t     cout<<\"d\"<<d<<endl;\t\t     cout<<\"Z\"<<Z<<endl;\t\t     cout<<\"Ceta\"<<Ceta<<endl;\t\t     cout<<\"Cxp\"<<Cxp<<endl;\t\t     cout<<\"Cx\"<<Cx<<endl;\t\t     cout<<\"Cq\"<<Cq<<endl;\t\t     cout<<\"result\"<<t(result)<<endl;\t\t\t}\t\t     return result;\t\t     "}},
        {in_cf, {"inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
              "dcovector damp;\t\t\t if(SD>0.0){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"}},
        {in_cf, {"inline double rcontact_denom(dcovector InVec, dgematrix MAT){", "rcontact_denom",
              "double result;\t\t\t result=(t((rcontact_jac(InVec).supermatrix(3,MAT.m))*i(MAT)*(rcontact_force(InVec).supermatrix(MAT.n,1)))*rcontact_nhat(InVec))(0,0);\t\t\t return result;"}},
        {in_cf, {"inline double rcontact_isf(dcovector InVec, dgematrix MAT){", "rcontact_isf",
              "ISFFlag=0.0;\t\t\t ISFNumer=-rcontact_numer(InVec,Get_Accelerations());                         ISFFlag=1.0;\t\t\t ISFDenom=rcontact_denom(InVec, MAT);\t\t\t ISF=ISFNumer/ISFDenom;\t\t\t if(false){cout<<Counter<<\": ISF=\"<<ISF<<\" ISFNumer=\"<<ISFNumer<<\" ISFDenom=\"<<ISFDenom<<endl;}\t\t\t return ISF;"}},
        {in_cf, {"inline dgematrix rcontact_frictionforce(dcovector InVec, dgematrix MAT){", "rcontact_frictionforce",
              "return rcontact_force(InVec)*rcontact_isf(InVec, MAT);"}},
        {in_cf, {"inline void add_isf(dcovector InVec, dgematrix MAT){", "add_isf(InVec,MATTemp)",
              "dgematrix result;\t\t\t   if(State==sliding && ISFFlag==1.0){ result=rcontact_frictionforce(InVec, MAT); for(uint i=0; i<result.m; ++i){RHS(i)+=result(i,0);} }else{ ISF=0.0; }"}},
    };
    // Guards against a row dropped by accident: 21 texts + 1 source + 2 expressions + 5 matrices =
    // 29. The heads without a row are Foot_x and rcontact_numer, which return a double, and the
    // matrices Kx, lsjac, rcontact_nhat, rcontact_jac and rcontact_force.
    EXPECT_EQ(texts.size(), 21u); // 29 registrations: the source, 2 expressions and 5 matrices are not texts
    // The flag selects the one file that is searched, so a text that moved to the other file
    // fails.
    for (const auto& [file, c] : texts)
        hopper_run::expect_declaration(file ? fn : cf, c);
}

// Two runs in fresh sandboxes, the second with command-line arguments, write the same bytes:
// every installed file and both logs.
TEST(Tolbin8Run, TwoRunsWriteIdenticalFiles)
{
    // Uses its own sandboxes instead of main_run, whose project is seeded with stale files, so
    // that both runs start from the same state.
    const Box first = make_box(scratch / "tolbin8_first", declares);
    const Box second = make_box(scratch / "tolbin8_second", declares);
    ASSERT_EQ(run(first, tolbin8), 0) << first.err();
    // The arguments must change neither the exit status nor the output; even "--help" has to lead
    // to a full generation.
    ASSERT_EQ(run(second, tolbin8, {"--help", "7"}), 0) << second.err();
    expect_same_tree(first.home(), second.home());
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print the contents
        // of both logs.
        EXPECT_TRUE(read_file(first.work() / log) == read_file(second.work() / log));
    }
    // Compares the printed output just up to the first verbatim block. Without such a block find
    // returns npos and substr keeps the whole text, so the comparison then covers everything.
    const auto cmat = [](const string& out) { return out.substr(0, out.find("\\begin{verbatim}")); };
    EXPECT_EQ(cmat(first.out()), cmat(second.out()));
}

} // namespace
