// The function writer and the built-ins on small models, in process (in a scratch working
// directory, where the code generator opens its log): declaration text of each kind of
// registry entry and of each form of source registration, call texts, event handler and event test for
// states with none, one and several edges, and the column keys.

#include "model_sandbox.h"

#include "toolkit.h"
#include "EOM_Generator.h"
#include "Hybrid_Code_Generator.h"

namespace {

using namespace GiNaC;
using std::string;
using std::vector;

const sandbox::fs::path scratch = SCRATCH_DIR;

// Works in a scratch directory of its own; restores the working directory afterwards.
class InScratch : public ::testing::Test {
protected:
    sandbox::fs::path old;
    void SetUp() override
    {
        old = sandbox::fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto dir = scratch / (string("builtins_") + info->name());
        sandbox::fs::remove_all(dir);
        sandbox::fs::create_directories(dir);
        sandbox::fs::current_path(dir);
    }
    void TearDown() override { sandbox::fs::current_path(old); }
};

// One body on x with mass m; states "a" (position constraint c = q0) and "b" (velocity
// constraint d = q0_t); two edges out of "a", none out of "b".
struct Small {
    EOM_Generator eom;
    symbol m{"m"};
    explicit Small(library_form form = {}) : eom(1, 1, 0.005, form)
    {
        eom.Add_Parameter(m == 2);
        eom.Add_Variable(q0 == 0.5);
        eom.Add_Variable(q0_t == 0.0);
        eom.Set_Poincare_Map(lst{q0});
        eom.Add_Body(m, matrix(3, 1, lst{0, 0, 0}), matrix(3, 1, lst{q0, 0, 0}), matrix(3, 1), matrix(6, 1));
        eom.Add_Constraint("a", "position", "c", q0);
        eom.Add_Constraint("b", "velocity", "d", q0_t);
        eom.Add_Event("a", "guard_c()<0", "", "ChangeState(b);", "", "", "");
        eom.Add_Event("a", "q0_t>1", "guard_c", "DoImpact(a);", "", "", "");
    }
};

const function_spec& find(const EOM_Generator& eom, const string& name, const string& args = "")
{
    for (const auto& f : eom.functions)
        if (f.name == name && f.args == args)
            return f;
    static const function_spec none("", "", "", "", "", false);
    ADD_FAILURE() << "no registry entry " << name << "(" << args << ")";
    return none;
}

TEST_F(InScratch, DeclarationTextOfEachKindOfEntry)
{
    Small s;
    Hybrid_Code_Generator hcg(s.eom);
    struct Case {
        function_spec entry;
        string text;
    };
    const vector<Case> cases = {
        {function_spec("inline double", "f", "", "return 1.0;", "norm", true),
         "inline double f(){\nreturn 1.0;}//f\n"},
        {function_spec("inline double", "e", "", ex(s.m * q0), "norm", true),
         "inline double e(){\nreturn(m*q0);\n}//e\n"},
        {function_spec("inline double", "z", "", ex(0), "norm", true), "inline double z(){\nreturn(0.0);\n}//z\n"},
        // an on-the-fly force is declared under the name before "(" and closed by the whole call
        {function_spec("inline void", "add_isf(InVec,MATTemp)", "dcovector InVec, dgematrix MAT", "RHS(0)+=1;",
                       "eom_onthefly_force", false),
         "inline void add_isf(dcovector InVec, dgematrix MAT){\nRHS(0)+=1;}//add_isf(InVec,MATTemp)\n"},
        // an empty text body counts as no text: the expression 0 is returned
        {function_spec("inline double", "n", "", "", "norm", true), "inline double n(){\nreturn(0.0);\n}//n\n"},
        // a source file: its include line alone
        {function_spec("function_x.c", "", "", "", "norm", false), "#include \"function_x.c\"//sourcefile\n"},
        {function_spec("function_y.c", "y(InVec)", "", "", "eom_onthefly_force", false),
         "#include \"function_y.c\"//sourcefile\n"},
        // a matrix of numbers: cell lines only
        {function_spec("inline dgematrix", "M", "", ex(matrix(2, 1, lst{3, 0})), "norm", false),
         "inline dgematrix M(){\ndgematrix result(2,1);\nresult(0,0)=3.0;\nresult(1,0)=0.0;\n"
         "return(result);\n}//M\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hcg.Function_Declaration_Str(c.entry), c.text);
    }
    // the matrix body logged its line
    hcg.log_file.flush();
    const string log = sandbox::read_file("hybrid_code_generator_log.tex");
    EXPECT_TRUE(sandbox::ends_with(log, "returnval is matrix:1\n\n"));
}

TEST_F(InScratch, SourceEntriesBySourceRegistration)
{
    // the older registration marks a plain source file by the type "source" and names the
    // file in name; without source-file declarations every entry is written as a function
    // (an empty body returns 0)
    const function_spec t9("function_x.c", "", "", "", "norm", false);
    const function_spec t8("source", "function_x.c", "", "", "norm", false);
    {
        Small s(library_form{shell_script::current, source_registration::older});
        Hybrid_Code_Generator hcg(s.eom);
        EXPECT_EQ(hcg.Function_Declaration_Str(t8), "#include \"function_x.c\"//sourcefile\n");
        EXPECT_EQ(hcg.Function_Declaration_Str(t9), "function_x.c (){\nreturn(0.0);\n}//\n");
        s.eom.Add_Function_Source("function_donothing.c");
        EXPECT_EQ(hcg.Function_Declaration_Str(s.eom.functions.back()),
                  "#include \"function_donothing.c\"//sourcefile\n");
    }
    {
        Small s(library_form{shell_script::current, source_registration::none});
        Hybrid_Code_Generator hcg(s.eom);
        EXPECT_EQ(hcg.Function_Declaration_Str(t9), "function_x.c (){\nreturn(0.0);\n}//\n");
        EXPECT_EQ(hcg.Function_Declaration_Str(t8), "source function_x.c(){\nreturn(0.0);\n}//function_x.c\n");
    }
}

TEST_F(InScratch, CallTexts)
{
    Small s;
    Hybrid_Code_Generator hcg(s.eom);
    EXPECT_EQ(hcg.Function_Execution_Str(function_spec("inline double", "KE", "", "", "norm", true), ""),
              "KE()");
    EXPECT_EQ(hcg.Function_Execution_Str(function_spec("inline double", "f", "", "", "norm", true), "x, y"),
              "f(x, y)");
    EXPECT_EQ(hcg.Function_Execution_Str(
                  function_spec("inline void", "add_isf(InVec,MATTemp)", "", "", "eom_onthefly_force", false), "z"),
              "add_isf(InVec,MATTemp)");
}

TEST_F(InScratch, EventCodeForNoneOneAndSeveralEdges)
{
    Small s;
    Hybrid_Code_Generator hcg(s.eom);
    ASSERT_TRUE(s.eom.Self_Check());
    hcg.Add_Builtin_Functions();
    // edges without root functions or branch write neither FindRoot nor "if(" branch
    EXPECT_EQ(find(s.eom, "EventsDo").source,
              "switch(State){\ncase a:\n"
              "if(guard_c()<0){\nChangeState(b);\n}\n"
              "if(q0_t>1){\nFindRoot(&Hybrid::guard_c);\nDoImpact(a);\n}\n"
              "break; // end case a\ncase b:\nbreak; // end case b\n} // end switch(State)\n");
    EXPECT_EQ(find(s.eom, "EventsCheck").source,
              "switch(State){\ncase a:\nreturn((guard_c()<0) || (q0_t>1));\nbreak; // end case a\n"
              "case b:\nreturn(false);\nbreak; // end case b\n} // end switch(State)\n");
    EXPECT_EQ(find(s.eom, "EventsDo").type, "inline void");
    EXPECT_EQ(find(s.eom, "EventsCheck").type, "inline bool");
    // the constraint forces read the multiplier row after the single acceleration row
    EXPECT_NE(find(s.eom, "cst_force_c", "StateList statein").source.find(
                  "case a:\n(*this)(Variables, VariablesTemp);\nresult=-LHS_EOM(1);\nbreak; // end case a\n"
                  "case b:\nresult=0.0;\n"),
              string::npos);
    EXPECT_NE(find(s.eom, "guard_d_tt", "StateList statein").source.find(
                  "case a:\nresult=guard_d_tt();\nbreak; // end case a\ncase b:\nresult=0.0;\n"),
              string::npos);
    // placements and printable flags of the built-ins
    EXPECT_FALSE(find(s.eom, "cst_force_c", "StateList statein").printable);
    EXPECT_TRUE(find(s.eom, "cst_force_c").printable);
    EXPECT_EQ(find(s.eom, "Velocities", "const dcovector& InVec").placement, "eom");
    EXPECT_EQ(find(s.eom, "Velocities").placement, "norm");
    EXPECT_FALSE(find(s.eom, "Mr_BaseSystem").printable);
    EXPECT_TRUE(find(s.eom, "IntSings").printable);
    // KE = 1/2 m q0_t^2, PE = 0, COMx = q0, COMy = COMz = 0
    EXPECT_TRUE((find(s.eom, "KE").expr - s.m * q0_t * q0_t / 2).expand().is_zero());
    EXPECT_TRUE(find(s.eom, "PE").expr.is_zero());
    EXPECT_TRUE((find(s.eom, "COMx").expr - q0).normal().is_zero());
    EXPECT_TRUE(find(s.eom, "COMy").expr.is_zero());
    // the event entries were logged once per state for each of the two
    hcg.log_file.flush();
    const string log = sandbox::read_file("hybrid_code_generator_log.tex");
    EXPECT_NE(log.find("\\verb@Generate_All_Code: events.c: state a@\n\n\\verb@Generate_All_Code: events.c: state b@\n\n"
                       "\\verb@Generate_All_Code: events.c: state a@\n\n\\verb@Generate_All_Code: events.c: state b@\n\n"),
              string::npos);
}

// Bodies of mass exactly zero: the centre of mass is written as 0 (no division by zero).
TEST_F(InScratch, CentreOfMassOfMasslessBodies)
{
    EOM_Generator eom(1, 1, 0.005);
    eom.Add_Variable(q0 == 0.5);
    eom.Add_Variable(q0_t == 0.0);
    eom.Add_Body(0, matrix(3, 1, lst{0, 1, 0}), matrix(3, 1, lst{0, 0, 0}), matrix(3, 1, lst{0, q0, 0}),
                 matrix(6, 1));
    Hybrid_Code_Generator hcg(eom);
    ASSERT_TRUE(eom.Self_Check());
    hcg.Add_Builtin_Functions();
    for (const char* c : {"COMx", "COMy", "COMz"})
        EXPECT_TRUE(find(eom, c).expr.is_zero()) << c;
}

TEST_F(InScratch, ColumnKeysByBase)
{
    Small s;
    Hybrid_Code_Generator hcg(s.eom);
    ASSERT_TRUE(s.eom.Self_Check());
    hcg.Add_Builtin_Functions();
    std::ostringstream k0, k1;
    hcg.Print_Data_Keys(k0, 0);
    hcg.Print_Data_Keys(k1, 1);
    // guards of c (position: guard_c, guard_c_t, guard_c_tt) and d (guard_d_t, guard_d_tt),
    // then cst_force_c, cst_force_d and the other printable built-ins
    EXPECT_EQ(k0.str().rfind("NUMBODIES=1\nDOF=1\nq0=0\nq0_t=1\nNE_0=2\nNE_1=3\nNE_2=4\nNE_3=5\nNE_4=6\n"
                             "NE_5=7\nm=8\nguard_c=9\nguard_c_t=10\nguard_c_tt=11\nguard_d_t=12\n"
                             "guard_d_tt=13\ncst_force_c=14\n", 0),
              0u) << k0.str();
    EXPECT_NE(k0.str().find("\ncst_force_d=15\nKE=16\n"), string::npos);
    EXPECT_NE(k1.str().find("\ncst_force_d=16\nKE=17\n"), string::npos);
    EXPECT_NE(k1.str().find("\nNE_0=3\n"), string::npos);
}

// The largest step goes into "vars_static.c" by the stream's ordinary insertion at its default
// precision (six significant digits), not in the expressions' source form.
TEST_F(InScratch, LargestStepAtDefaultPrecision)
{
    sandbox::fs::create_directories("cfiles");
    for (const auto& [step, text] : vector<std::pair<double, string>>{
             {1.0 / 3.0, "0.333333"}, {0.0012345678, "0.00123457"}, {2.5e-7, "2.5e-07"}, {0.005, "0.005"}}) {
        SCOPED_TRACE(text);
        EOM_Generator eom(1, 1, step);
        eom.Add_Variable(q0 == 0.5);
        eom.Add_Variable(q0_t == 0.0);
        eom.Add_Body(1, matrix(3, 1, lst{0, 0, 0}), matrix(3, 1, lst{q0, 0, 0}), matrix(3, 1), matrix(6, 1));
        Hybrid_Code_Generator hcg(eom);
        ASSERT_TRUE(eom.Self_Check());
        hcg.Write_Vars_Static();
        EXPECT_EQ(sandbox::read_file("cfiles/vars_static.c"),
                  "#include \"macro_defs_normal.h\"\n"
                  "static const uint NumStates=1;\n"
                  "static const uint DOF=1;\n"
                  "static const double IntTimeStepMax=" + text + ";\n"
                  "static const uint MapDim=0;\n"
                  "static const uint ParamDim=0;\n"
                  "#include \"macro_undefs_normal.h\"\n");
    }
}

} // namespace
