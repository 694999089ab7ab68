// tolbin3, tolbin4 and tolbin5 end to end in sandboxes (HOME a scratch directory), one table
// row per program: exit status and console, the installed files and the script's place
// (tolbin3's older script in the project directory, the others' in scripts/), byte-exact
// checks of every output whose text holds no expression (key lists by the key arithmetic, the
// selected set in "pars.init" and "vars.init" with the integer and floating-point kinds, map
// indices, script, printed columns, state tables, the registry order of the function files and
// every registered text), the LaTeX logs with the TeX names, and two runs writing the same
// bytes. Expected texts are written here from the model's declaration.

#include "../support/hopper_run.h"
#include "../support/model_output.h"
#include "../support/model_sandbox.h"
#include "described_sets.h"

#include <cstdio>
#include <tuple>

namespace {

using namespace model_output;
using namespace sandbox;
using hopper_run::placed_text;
using std::string;
using std::vector;

const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

struct Program {
    string name, path;
    vector<string> parameters;
    const vector<t345::described_set>* sets;
    int selected;
    vector<string> model_printables;
    bool older_script;
    vector<placed_text> own_texts; // besides hopper_run::shared_texts()
    vector<string> function_heads; // the model's own declarations in "functions.c"
    vector<string> contact_heads;  // and in "contactfunctions.c"
    string force_calls;            // the on-the-fly force calls in the equations of motion
};

void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

const string controller3 = "if(Impact && CtrlFlag!=0.0){\t\t     cout<<\"KE=\"<<KE()<<endl;\t\t     "
                           "gamma=Ctrlgamma+PerN*(CtrlKE-KE());} return(true);";
const string controller4 = "if(Impact && CtrlFlag!=0.0 && TEmod()<CtrlE){\t\t     q3_t+=CtrlK;} return(true);";
const string controller5 = "if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     "
                           "if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     return(true);";
const string launchcontrol5 = "double temp0, temp1;\t\t\t   if(CtrlFlag){ temp0=(CtrlGain*10.0)*( (q0-(-0.27)) + "
                              "(q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); RHS(0)-=temp0; RHS(1)-=temp1; }";
const placed_text add_nmdamp_always = {
    false, {"inline void add_nmdamp(dcovector InVec){", "add_nmdamp(InVec)",
            "dcovector damp;\t\t\t if(true){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }"}};

placed_text controller(const string& body)
{
    return {true, {"inline bool Controller(){", "Controller", body}};
}

placed_text printable(const string& name, const string& body)
{
    return {true, {"inline double " + name + "(){", name, body}};
}

// the declarations of functions.c from Map_Function to Kx, with the printables in between
vector<string> function_heads(const vector<string>& printables)
{
    vector<string> h = {"inline bool Map_Function(){", "inline bool Controller(){"};
    for (const auto& p : printables)
        h.push_back("inline double " + p + "(){");
    for (const char* l : {"inline void set_sliding_flag(double d){", "inline double get_ISFForce(){",
                          "inline double neg_slide_power(){", "inline double slide_dpower(){",
                          "inline dgematrix Kx(){"})
        h.push_back(l);
    return h;
}

vector<string> contact_heads(bool launchcontrol)
{
    vector<string> h = {"#include \"macro_defs_eom.h\""};
    if (launchcontrol)
        h.push_back("inline void launchcontrol(dcovector InVec){");
    for (const char* l : {"inline dgematrix lsjac(dcovector InVec){", "inline dcovector nmdamp(dcovector InVec){",
                          "inline void add_nmdamp(dcovector InVec){",
                          "inline double rcontact_numer(dcovector InVec, dcovector LHS_EOM){",
                          "inline dgematrix rcontact_nhat(dcovector InVec){",
                          "inline dgematrix rcontact_jac(dcovector InVec){",
                          "inline dgematrix rcontact_force(dcovector InVec){",
                          "inline double rcontact_denom(dcovector InVec, dgematrix MAT){",
                          "inline double rcontact_isf(dcovector InVec, dgematrix MAT){",
                          "inline dgematrix rcontact_frictionforce(dcovector InVec, dgematrix MAT){",
                          "inline void add_isf(dcovector InVec, dgematrix MAT){",
                          "inline dcovector Velocities(const dcovector& InVec){", "#include \"macro_undefs_eom.h\""})
        h.push_back(l);
    return h;
}

const vector<string> printables3 = {"PEmod",     "TEmod",   "q0_init",   "q0_t_init", "q2_init",  "q2_t_init",
                                    "q3_init",   "q3_t_init", "DeltaTE", "Foot_x",    "HopLength"};
const vector<string> printables45 = {"PEmod", "TEmod", "q3_t_init", "q0_t_init", "DeltaTE", "Foot_x", "HopLength"};

const vector<Program>& programs()
{
    static const vector<Program> p = {
        {"tolbin3", TOLBIN3_PROGRAM, hopper_run::names25("Ctrlgamma", "CtrlKE"), &t345::tolbin3_sets(), 7,
         printables3, true,
         {controller(controller3), add_nmdamp_always, printable("q0_init", "return VariablesSet(0);"),
          printable("q2_init", "return VariablesSet(2);"), printable("q2_t_init", "return VariablesSet(8);"),
          printable("q3_init", "return VariablesSet(3);")},
         function_heads(printables3), contact_heads(false), "add_nmdamp(InVec);\nadd_isf(InVec,MATTemp);\n"},
        {"tolbin4", TOLBIN4_PROGRAM, hopper_run::names25("CtrlE", "CtrlK"), &t345::tolbin45_sets(), 3,
         printables45, false, {controller(controller4), add_nmdamp_always}, function_heads(printables45),
         contact_heads(false), "add_nmdamp(InVec);\nadd_isf(InVec,MATTemp);\n"},
        {"tolbin5", TOLBIN5_PROGRAM, hopper_run::names25("CtrlVel", "CtrlGain"), &t345::tolbin45_sets(), 3,
         printables45, false,
         {controller(controller5), add_nmdamp_always,
          {false, {"inline void launchcontrol(dcovector InVec){", "launchcontrol(InVec)", launchcontrol5}}},
         function_heads(printables45), contact_heads(true),
         "launchcontrol(InVec);\nadd_nmdamp(InVec);\nadd_isf(InVec,MATTemp);\n"},
    };
    return p;
}

class Tolbin345Run : public ::testing::TestWithParam<Program> {
protected:
    const Program& p = GetParam();

    // One shared run per program, with a stale saved state and stale files in the project.
    const Box& main_run(int* status_out = nullptr) const
    {
        static std::map<string, std::pair<Box, int>> runs;
        auto it = runs.find(p.name);
        if (it == runs.end()) {
            int status = -1;
            Box b = shared_run(scratch / (p.name + "_main"), p.path, declares, seed_stale_project, status);
            it = runs.emplace(p.name, std::make_pair(b, status)).first;
        }
        if (status_out)
            *status_out = it->second.second;
        return it->second.first;
    }

    string cfile(const char* name) const { return read_file(main_run().trevolt() / "cfiles" / name); }

    // guards of the constraints, the model's printable functions, then the printable built-ins
    vector<string> printables() const
    {
        vector<string> all = hopper_run::guards();
        all.insert(all.end(), p.model_printables.begin(), p.model_printables.end());
        for (const auto& n : hopper_run::builtin_printables())
            all.push_back(n);
        return all;
    }

    const t345::described_set& selected_set() const
    {
        for (const auto& s : *p.sets)
            if (s.number == p.selected)
                return s;
        throw std::logic_error("no described set " + std::to_string(p.selected));
    }
};

TEST_P(Tolbin345Run, ExitsWithZeroAndPrintsOnlyTheInstallation)
{
    int status = -1;
    const Box& b = main_run(&status);
    ASSERT_EQ(status, 0) << b.err();
    EXPECT_EQ(b.out().rfind("\\begin{verbatim}\n", 0), 0u) << b.out().substr(0, 200);
    EXPECT_TRUE(ends_with(b.out(), "\\end{verbatim}\n\n"));
}

TEST_P(Tolbin345Run, InstallsEveryFileWhereItBelongs)
{
    const Box& b = main_run();
    EXPECT_EQ(listing(b.trevolt() / "cfiles"), hopper_run::fragment_files());
    EXPECT_EQ(cfile("init_declare_temporaries.c"), read_file(declares));
    EXPECT_NE(cfile("functions.c"), "stale\n");
    // the stale saved state is gone
    EXPECT_EQ(listing(b.trevolt() / "files_init"), (vector<string>{"mapindex.init", "pars.init", "vars.init"}));
    EXPECT_EQ(listing(b.trevolt() / "files_out"), vector<string>{"data_keys.gp"});
    EXPECT_EQ(listing(b.pirouel()), vector<string>{"data_keys.py"});
    // tolbin3's older script lands in the project directory itself, the newer in scripts/
    const fs::path script = p.older_script ? b.trevolt() / "shellinit.sh" : b.trevolt() / "scripts/shellinit.sh";
    vector<string> project = {"cfiles", "files_init", "files_out", "scripts"};
    if (p.older_script)
        project.push_back("shellinit.sh");
    EXPECT_EQ(listing(b.trevolt()), project);
    EXPECT_EQ(listing(b.trevolt() / "scripts"), p.older_script ? vector<string>() : vector<string>{"shellinit.sh"});
    ASSERT_TRUE(fs::exists(script));
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    EXPECT_EQ(listing(b.work()), (vector<string>{"auto_temporary_declares.h", "cfiles", "eom_generator_log.tex",
                                                 "hybrid_code_generator_log.tex"}));
}

// Key lists: 12 state columns, 12 Newton-Euler coordinates, 25 parameters, then the 8 guards,
// the model's printables and 20 printable built-ins.
TEST_P(Tolbin345Run, DataKeysFollowTheKeyArithmetic)
{
    const Box& b = main_run();
    const key_columns k{2, 6, state_names(6), 12, p.parameters, printables()};
    EXPECT_EQ(read_file(b.pirouel() / "data_keys.py"), keys_text(k, 0));
    EXPECT_EQ(read_file(b.trevolt() / "files_out/data_keys.gp"), keys_text(k, 1));
    const string py = read_file(b.pirouel() / "data_keys.py");
    const int model = int(p.model_printables.size());
    for (const string& line :
         {string("NE_11=23\n"), string("m0=24\n"), p.parameters[24] + "=48\n", string("guard_footx_t=49\n"),
          string("PEmod=57\n"), "HopLength=" + std::to_string(56 + model) + "\n",
          "cst_force_footx=" + std::to_string(57 + model) + "\n", "IntSings=" + std::to_string(76 + model) + "\n"})
        EXPECT_NE(py.find(line), string::npos) << line;
    EXPECT_EQ(lines_of(py).size(), 2u + 12 + 12 + 25 + 8 + model + 20);
}

// "pars.init" and "vars.init" hold the selected set in list order, each value in the form of
// its kind (an exact integer as the library writes it, "0.0"; a double in full), and read back
// by the simulator's rule to exactly the described values.
TEST_P(Tolbin345Run, InitFilesHoldTheSelectedSetInItsKinds)
{
    const Box& b = main_run();
    const auto& described = selected_set().values;
    ASSERT_EQ(described.size(), 37u);
    const vector<string> names = [this] {
        vector<string> n = p.parameters;
        for (const auto& s : state_names(6))
            n.push_back(s);
        return n;
    }();
    for (const bool pars : {true, false}) {
        const fs::path file = b.trevolt() / "files_init" / (pars ? "pars.init" : "vars.init");
        SCOPED_TRACE(file.filename().string());
        const auto lines = lines_of(read_file(file));
        const size_t first = pars ? 0 : 25, count = pars ? 25 : 12;
        ASSERT_EQ(lines.size(), count);
        vector<double> declared;
        for (size_t i = 0; i < count; ++i) {
            const string& text = described[first + i];
            const double value = std::stod(text);
            char printed[64];
            std::snprintf(printed, sizeof printed, text.find('.') == string::npos ? "%.1f" : "%.16e", value);
            EXPECT_EQ(lines[i], names[first + i] + " = " + printed + (i + 1 < count ? "  , " : " "));
            declared.push_back(value);
        }
        EXPECT_EQ(read_init(file), declared);
    }
    const auto pl = lines_of(read_file(b.trevolt() / "files_init/pars.init"));
    // the flags and the sliding-force terms are exact zeros, r1x and alpha floating-point ones
    EXPECT_EQ(pl[6], "r1x = 0.0000000000000000e+00  , ");
    EXPECT_EQ(pl[10], "alpha = 0.0000000000000000e+00  , ");
    for (int j : {17, 18, 19, 20, 21})
        EXPECT_EQ(pl[j], p.parameters[j] + " = 0.0  , ");
    EXPECT_EQ(pl[22], "PerN = 1.0000000000000000e+00  , ");
}

TEST_P(Tolbin345Run, MapIndicesScriptPrintedColumnsAndStateTables)
{
    const Box& b = main_run();
    EXPECT_EQ(read_file(b.trevolt() / "files_init/mapindex.init"),
              "mapindx[0]=0;\nmapindx[1]=6;\nmapindx[2]=2;\nmapindx[3]=8;\nmapindx[4]=3;\nmapindx[5]=9;\n");
    const fs::path script = p.older_script ? b.trevolt() / "shellinit.sh" : b.trevolt() / "scripts/shellinit.sh";
    EXPECT_EQ(read_file(script), shellinit_text(hopper_run::section(), p.parameters, p.older_script));
    EXPECT_EQ(cfile("print_functions.c"), print_functions_text(printables()));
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
    for (size_t j = 0; j < p.parameters.size(); ++j)
        EXPECT_NE(defs.find("#define " + p.parameters[j] + " Parameters(" + std::to_string(j) + ")\n"), string::npos)
            << p.parameters[j];
}

// The logs: title lines, the end of the run, the built-ins; the parameters under their TeX
// names (Greek letters for gamma and alpha), the bodies and the constraints in call order.
TEST_P(Tolbin345Run, WritesBothLatexLogsWithTheTexNames)
{
    const Box& b = main_run();
    hopper_run::expect_generator_logs(b.work(), false);
    const string log = read_file(b.work() / "eom_generator_log.tex");
    for (const char* tex : {"\\gamma", "\\alpha", "m_0", "m_1", "i_0", "i_1", "r0_x", "r0_z", "r1_x", "r1_z", "l_1"})
        EXPECT_NE(log.find(tex), string::npos) << tex;
    EXPECT_EQ(log.find("\\\\gamma"), string::npos);
    const string column = "\\left(\\begin{array}{c}";
    EXPECT_NE(log.find("added body: \\[mass=m_1, inertia=" + column + "0\\\\i_1\\\\0\\end{array}\\right), rcm=" +
                       column + "q_{4}\\\\0\\\\q_{5}\\end{array}\\right), orient=" + column +
                       "0\\\\q_{3}\\\\0\\end{array}\\right)\\]"),
              string::npos);
    size_t at = 0;
    for (const char* c : {"stance: velocity: footx: $", "stance: position: footz: $", "stance: position: slot: $",
                          "freefall: position: slot: $", "sliding: position: slot: $"}) {
        const auto k = log.find(string("added constraint: ") + c, at);
        ASSERT_NE(k, string::npos) << c;
        at = k + 1;
    }
    EXPECT_EQ(occurrences(log, "added constraint: "), 5u);
}

// The declaration heads of both function files follow the registry, and the on-the-fly forces
// are called in every state's equations of motion, in registry order.
TEST_P(Tolbin345Run, FunctionFilesFollowTheRegistry)
{
    vector<string> functions = hopper_run::guard_heads();
    functions.insert(functions.end(), p.function_heads.begin(), p.function_heads.end());
    for (const auto& h : hopper_run::builtin_heads())
        functions.push_back(h);
    EXPECT_EQ(declaration_heads(cfile("functions.c")), functions);
    EXPECT_EQ(declaration_heads(cfile("contactfunctions.c")), p.contact_heads);
    EXPECT_EQ(occurrences(cfile("eom_accel_solver.c"), "MATTemp=MAT;\n" + p.force_calls + "LHS_EOM=RHS;\n"), 3u);
    EXPECT_EQ(occurrences(cfile("functions.c"), "#include \"function_"), 0u); // no hand-written sources
}

// Every registered text, byte for byte as the model gives it, and the built-ins.
TEST_P(Tolbin345Run, RegisteredTextsAreVerbatim)
{
    const string fn = cfile("functions.c");
    const string cf = cfile("contactfunctions.c");
    for (const auto& c : hopper_run::builtin_texts())
        hopper_run::expect_declaration(fn, c);
    vector<placed_text> texts = hopper_run::shared_texts();
    texts.insert(texts.end(), p.own_texts.begin(), p.own_texts.end());
    // every registration but the expression of Foot_x and the five matrices (Kx, lsjac,
    // rcontact_nhat, rcontact_jac, rcontact_force) and the expression of rcontact_numer
    EXPECT_EQ(texts.size(), p.function_heads.size() + p.contact_heads.size() - 3 - 7);
    for (const auto& t : texts)
        hopper_run::expect_declaration(t.in_functions ? fn : cf, t.c);
}

// Two runs in fresh sandboxes, the second with command-line arguments, write the same bytes:
// every installed file and both logs; the console differs only by the sandbox it names.
TEST_P(Tolbin345Run, TwoRunsWriteIdenticalFiles)
{
    const Box first = make_box(scratch / (p.name + "_first"), declares);
    const Box second = make_box(scratch / (p.name + "_second"), declares);
    ASSERT_EQ(run(first, p.path), 0) << first.err();
    ASSERT_EQ(run(second, p.path, {"--help", "7"}), 0) << second.err();
    // the 23 generated files and init_declare_temporaries.c
    expect_same_output(first, second, 24u, "the two runs differ");
    // the console (the install commands' report and complaints) names the sandbox
    auto boxless = [](const Box& box, string text) {
        const string root = box.root.string();
        for (auto k = text.find(root); k != string::npos; k = text.find(root, k))
            text.replace(k, root.size(), "<box>");
        return text;
    };
    EXPECT_EQ(boxless(first, first.out()), boxless(second, second.out()));
    EXPECT_EQ(boxless(first, first.err()), boxless(second, second.err()));
}

INSTANTIATE_TEST_SUITE_P(Programs, Tolbin345Run, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& info) { return info.param.name; });

} // namespace
