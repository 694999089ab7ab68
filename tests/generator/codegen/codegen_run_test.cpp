// The code generator run as a model program: the exact text of the files that hold no
// expression order, the frame lines of the switch files, the macro headers as sets of lines,
// the log, files that cannot be opened, a failed self check, and byte-identical output of
// two runs. Every run works in a scratch sandbox; HOME is the sandbox's home.
#include "run_child.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using run_child::lines_of;
using run_child::read_file;

// Each test needs a name of its own, since make_sandbox deletes the whole tree under it first. The
// path must be absolute, because the child opens its output files after changing directory.
fs::path scratch(const std::string& name)
{
    return fs::path(CODEGEN_SCRATCH) / name;
}

// One finished run: the sandbox paths, whose files stay on disk for the checks, and the exit
// status with the captured output.
struct generated {
    run_child::sandbox box;
    run_child::result run;
};

// Prepares a fresh sandbox and runs the model program in its work directory. The exit status is
// left for the caller to check, so that runs expected to fail can use it too.
generated generate(const std::string& test, const std::string& model, const std::string& mode,
                   bool with_cfiles = true)
{
    generated g{run_child::make_sandbox(scratch(test), DECLARES_FILE, with_cfiles), {}};
    // The child changes to work/ before execv, so a relative program path would be looked up
    // there.
    g.run = run_child::run(CODEGEN_MODEL_PROGRAM, {model, mode}, g.box.work(), g.box.home());
    return g;
}

// A file that does not exist reads as empty text, so it shows up as a failed comparison and not as
// an error of its own.
std::string in_cfiles(const generated& g, const std::string& name)
{
    return read_file(g.box.cfiles() / name);
}

// Mass has two coordinates, two parameters, a four-entry Poincare map and a step limit of 0.001,
// which are the numbers expected in vars_static.c.
TEST(CodegenFiles, DeclarationsAndAssignmentsExact)
{
    const auto g = generate("declarations", "mass", "fragments");
    // Stops here when the run failed, with the child's error output in the message, as the
    // comparisons below would only report empty or partial files.
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(in_cfiles(g, "vars_static.c"),
              "#include \"macro_defs_normal.h\"\n"
              "static const uint NumStates=2;\n"
              "static const uint DOF=2;\n"
              "static const double IntTimeStepMax=0.001;\n"
              "static const uint MapDim=4;\n"
              "static const uint ParamDim=2;\n"
              "#include \"macro_undefs_normal.h\"\n");
    // States are numbered by name and not by declaration: make_model declares stance first, yet
    // freefall gets 0.
    EXPECT_EQ(in_cfiles(g, "vars_declare.c"),
              "#include \"macro_defs_normal.h\"\n"
              "enum StateList{\n"
              "freefall=0,\n"
              "stance=1\n"
              "};\n"
              "vector<string> StateNames;\n"
              "#include \"macro_undefs_normal.h\"\n");
    // The position constraint footz of stance counts at velocity level as well, so both of its
    // entries are 1. State_Init comes from Set_State_Init.
    EXPECT_EQ(in_cfiles(g, "vars_assign.c"),
              "#include \"macro_defs_normal.h\"\n"
              "StatePosDOCs[0]=0;\n"
              "StateVelDOCs[0]=0;\n"
              "StateNames.push_back(string(\"freefall\"));\n"
              "StatePosDOCs[1]=1;\n"
              "StateVelDOCs[1]=1;\n"
              "StateNames.push_back(string(\"stance\"));\n"
              "State_Init=freefall;\n"
              "#include \"macro_undefs_normal.h\"\n");
}

// Pendulum declares no constraint and hence no state name, so the generator must provide the
// single state itself, with both counts zero.
TEST(CodegenFiles, ModelWithoutConstraintsIsAlive)
{
    const auto g = generate("alive", "pendulum", "fragments");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(in_cfiles(g, "vars_declare.c"),
              "#include \"macro_defs_normal.h\"\nenum StateList{\nalive=0\n};\n"
              "vector<string> StateNames;\n#include \"macro_undefs_normal.h\"\n");
    EXPECT_EQ(in_cfiles(g, "vars_assign.c"),
              "#include \"macro_defs_normal.h\"\nStatePosDOCs[0]=0;\nStateVelDOCs[0]=0;\n"
              "StateNames.push_back(string(\"alive\"));\nState_Init=alive;\n"
              "#include \"macro_undefs_normal.h\"\n");
    // one empty case per constraint file
    EXPECT_EQ(in_cfiles(g, "csterr_pos.c"),
              "#include \"macro_defs_normal.h\"\nswitch(State){\ncase alive:\nbreak; // end case alive\n"
              "} // end switch(State)\n#include \"macro_undefs_normal.h\"\n");
    // The line ends on both sides make this a match of the whole line; the four parameters are m,
    // l, i0 and g.
    EXPECT_NE(in_cfiles(g, "vars_static.c").find("\nstatic const uint ParamDim=4;\n"), std::string::npos);
}

// The lines of a switch file that are not temporaries or cells of a printed target, and the
// cell names in their order.
struct split_file {
    // Lines in file order that are neither temporaries nor cells, compared word for word.
    std::vector<std::string> frame;
    // Left-hand sides only, because the expressions assigned to them have no fixed text.
    std::vector<std::string> cells;
};

// Separates what the generator fixes from what depends on the order of terms. How cells lie
// between the frame lines is lost, so a test that needs it must search the text itself.
split_file split(const std::string& text)
{
    static const std::regex temp(R"(^HybTemp\d+=.*;$)");
    // An opening bracket must follow the target name, so MAT(0,1)=HybTemp3; is stored as the cell
    // MAT(0,1), while MATTemp=MAT; stays in the frame.
    static const std::regex cell(R"(^((MAT|RHS|CstErr_Pos|CstErr_Vel|CstJac_Pos|CstJac_Vel)\([0-9,]+\))=.*;$)");
    split_file s;
    for (const auto& line : lines_of(text)) {
        std::smatch m;
        // Temporaries are dropped uncounted, since their number and content follow the expression
        // order.
        if (std::regex_match(line, temp))
            continue;
        if (std::regex_match(line, m, cell))
            s.cells.push_back(m[1]);
        else
            s.frame.push_back(line);
    }
    return s;
}

// Names run row by row: MAT with 2 rows and 2 columns gives MAT(0,0), MAT(0,1), MAT(1,0),
// MAT(1,1). With cols 0 the list is empty, so targets with a single index use vector_cells.
std::vector<std::string> cell_names(const std::string& name, unsigned rows, unsigned cols)
{
    std::vector<std::string> names;
    for (unsigned j = 0; j < rows; ++j)
        for (unsigned k = 0; k < cols; ++k)
            names.push_back(name + "(" + std::to_string(j) + (cols ? "," + std::to_string(k) : "") + ")");
    return names;
}

std::vector<std::string> vector_cells(const std::string& name, unsigned rows)
{
    std::vector<std::string> names;
    for (unsigned j = 0; j < rows; ++j)
        names.push_back(name + "(" + std::to_string(j) + ")");
    return names;
}

// Joins the parts in the order given, which matters because the results are compared as sequences.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The system size is the number of coordinates plus the number of velocity constraints: 2+1=3 in
// rolling and 2+0=2 in sliding.
TEST(CodegenFiles, SwitchFramesExact)
{
    // rolling: states rolling (one velocity constraint) and sliding (none), n = 2, one
    // on-the-fly force
    const auto g = generate("frames", "rolling", "fragments");
    ASSERT_EQ(g.run.status, 0) << g.run.err;

    // MATTemp is copied twice because add_push receives it as an argument and dgesv overwrites it.
    // InVec(2) and InVec(3) are the velocities behind the two coordinates. The third solution
    // entry of rolling is a multiplier and is not written to OutVec.
    auto accel_case = [](const std::string& s) {
        return std::vector<std::string>{"case " + s + ":",
                                        "MATTemp=MAT;",
                                        "add_push(InVec,MATTemp);",
                                        "LHS_EOM=RHS;",
                                        "MATTemp=MAT;",
                                        "MATTemp.dgesv(LHS_EOM);",
                                        "OutVec(0)=InVec(2); // q = integral(q_t,t)",
                                        "OutVec(1)=InVec(3); // q = integral(q_t,t)",
                                        "OutVec(2)=LHS_EOM(0); // q_t = integral(q_tt,t)",
                                        "OutVec(3)=LHS_EOM(1); // q_t = integral(q_tt,t)",
                                        "break; // end case " + s};
    };
    // No add_push line appears here: the on-the-fly force enters the acceleration equations only.
    // The blank before the closing quote of the two Variables lines is part of the expected text.
    auto impact_case = [](const std::string& s) {
        return std::vector<std::string>{"case " + s + ":",
                                        "LHS_IMP=RHS;",
                                        "MATTemp=MAT;",
                                        "MATTemp.dgesv(LHS_IMP);",
                                        "Variables(2)=LHS_IMP(0); // new q_t = impact_operator( old q_t ) ",
                                        "Variables(3)=LHS_IMP(1); // new q_t = impact_operator( old q_t ) ",
                                        "break; // end case " + s};
    };
    auto plain_case = [](const std::string& s) {
        return std::vector<std::string>{"case " + s + ":", "break; // end case " + s};
    };
    // Only the acceleration file opens with the eom macros, which read the coordinates from InVec;
    // the others use the normal ones, which read Variables.
    const std::vector<std::string> eom_open = {"#include \"macro_defs_eom.h\"", "switch(State){"},
                                   eom_close = {"} // end switch(State)", "#include \"macro_undefs_eom.h\""},
                                   open = {"#include \"macro_defs_normal.h\"", "switch(State){"},
                                   close = {"} // end switch(State)", "#include \"macro_undefs_normal.h\""};

    struct Row {
        const char* file;
        std::vector<std::string> frame, cells;
    };
    // Cells are listed case by case, rolling before sliding. The position files have none, as roll
    // is a velocity constraint, and the velocity files have one error entry and a 1 x 2 Jacobian
    // row from rolling alone. The impact file switches on impacttype, not State.
    const std::vector<Row> rows = {
        {"eom_accel_solver.c",
         concat({eom_open, accel_case("rolling"), accel_case("sliding"), eom_close}),
         concat({cell_names("MAT", 3, 3), vector_cells("RHS", 3), cell_names("MAT", 2, 2), vector_cells("RHS", 2)})},
        {"eom_impact_solver.c",
         concat({{"#include \"macro_defs_normal.h\"", "switch(impacttype){"}, impact_case("rolling"),
                 impact_case("sliding"), {"} // end switch(impacttype)", "#include \"macro_undefs_normal.h\""}}),
         concat({cell_names("MAT", 3, 3), vector_cells("RHS", 3), cell_names("MAT", 2, 2), vector_cells("RHS", 2)})},
        {"csterr_pos.c", concat({open, plain_case("rolling"), plain_case("sliding"), close}), {}},
        {"csterr_vel.c", concat({open, plain_case("rolling"), plain_case("sliding"), close}),
         vector_cells("CstErr_Vel", 1)},
        {"cstjac_pos.c", concat({open, plain_case("rolling"), plain_case("sliding"), close}), {}},
        {"cstjac_vel.c", concat({open, plain_case("rolling"), plain_case("sliding"), close}),
         cell_names("CstJac_Vel", 1, 2)},
    };
    for (const Row& r : rows) {
        // Names the file in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(r.file);
        const split_file s = split(in_cfiles(g, r.file));
        EXPECT_EQ(s.frame, r.frame);
        EXPECT_EQ(s.cells, r.cells);
    }
    // the cells of a case come after its case line: the stance-like case holds 3 x 3 cells
    const std::string accel = in_cfiles(g, "eom_accel_solver.c");
    // MAT(2,2) exists only in a 3 x 3 case, so its place shows which case holds the larger system.
    // If it were missing, find would return npos and the next check would fail.
    EXPECT_LT(accel.find("case rolling:"), accel.find("MAT(2,2)="));
    EXPECT_LT(accel.find("MAT(2,2)="), accel.find("case sliding:"));
}

// Makes the comparison independent of line order but keeps duplicates, so a macro defined twice
// still fails.
std::vector<std::string> sorted_lines(const std::string& text)
{
    auto l = lines_of(text);
    std::sort(l.begin(), l.end());
    return l;
}

// Uses both headers and their undef files from one model, so that every name defined is also shown
// to be removed again.
TEST(CodegenFiles, MacroHeadersAsSets)
{
    const auto g = generate("macros", "mass", "fragments");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    // Entry i here belongs to entry i of the two lists below; the three must keep the same length
    // and order.
    const std::vector<std::string> names = {"q0", "q1", "q0_t", "q1_t", "q0_tt", "q1_tt", "m", "g"};
    // With two coordinates, positions take Variables 0 and 1, velocities 2 and 3, and
    // accelerations are read from the solved LHS_EOM.
    const std::vector<std::string> normal = {"Variables(0)", "Variables(1)", "Variables(2)", "Variables(3)",
                                             "LHS_EOM(0)",   "LHS_EOM(1)",   "Parameters(0)", "Parameters(1)"};
    // Differs from the normal list only in the first four entries, where the state comes from the
    // argument InVec.
    const std::vector<std::string> eom = {"InVec(0)",   "InVec(1)",   "InVec(2)",      "InVec(3)",
                                          "LHS_EOM(0)", "LHS_EOM(1)", "Parameters(0)", "Parameters(1)"};
    std::vector<std::string> defs_normal, defs_eom, undefs;
    for (size_t i = 0; i < names.size(); ++i) {
        defs_normal.push_back("#define " + names[i] + " " + normal[i]);
        defs_eom.push_back("#define " + names[i] + " " + eom[i]);
        undefs.push_back("#undef " + names[i]);
    }
    // The expected lists need the same sorting as sorted_lines applies to the files.
    for (auto* v : {&defs_normal, &defs_eom, &undefs})
        std::sort(v->begin(), v->end());
    EXPECT_EQ(sorted_lines(in_cfiles(g, "macro_defs_normal.h")), defs_normal);
    EXPECT_EQ(sorted_lines(in_cfiles(g, "macro_defs_eom.h")), defs_eom);
    // Both undef files are held against one list, because both headers define the same names.
    EXPECT_EQ(sorted_lines(in_cfiles(g, "macro_undefs_normal.h")), undefs);
    EXPECT_EQ(sorted_lines(in_cfiles(g, "macro_undefs_eom.h")), undefs);
    // the undefs list the keys in the same (map) order as the defines
    const auto d = lines_of(in_cfiles(g, "macro_defs_normal.h")), u = lines_of(in_cfiles(g, "macro_undefs_normal.h"));
    // The loop indexes u by the length of d, so unequal lengths must stop the test.
    ASSERT_EQ(d.size(), u.size());
    // The name starts at character 8, after "#define ", and ends before the next blank: in
    // "#define q0_t Variables(2)" that blank is at 12, which gives the 4 characters q0_t.
    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ("#undef " + d[i].substr(8, d[i].find(' ', 8) - 8), u[i]);
}

// Covers an empty parameter list: the headers must hold just the coordinate, its velocity and its
// acceleration.
TEST(CodegenFiles, ModelWithoutParameters)
{
    const auto g = generate("noparameters", "bare", "fragments");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    // 3n entries, no Parameters line
    EXPECT_EQ(sorted_lines(in_cfiles(g, "macro_defs_normal.h")),
              (std::vector<std::string>{"#define q0 Variables(0)", "#define q0_t Variables(1)",
                                        "#define q0_tt LHS_EOM(0)"}));
    EXPECT_EQ(sorted_lines(in_cfiles(g, "macro_defs_eom.h")),
              (std::vector<std::string>{"#define q0 InVec(0)", "#define q0_t InVec(1)",
                                        "#define q0_tt LHS_EOM(0)"}));
    EXPECT_NE(in_cfiles(g, "vars_static.c").find("\nstatic const uint ParamDim=0;\n"), std::string::npos);
    // the constant mass matrix and force: cell lines only
    const std::string accel = in_cfiles(g, "eom_accel_solver.c");
    // Mass 2 under a unit field along -z gives the force -2.0. Constant entries need no
    // temporaries, and without an on-the-fly force the copy for dgesv follows directly.
    EXPECT_NE(accel.find("case alive:\nMAT(0,0)=2.0;\nRHS(0)=-2.0;\nMATTemp=MAT;\n"), std::string::npos) << accel;
}

// The order is the order of writing, and the log tests depend on it: entries 0 to 12 are opened
// before the states are logged, 13 to 16 before the events, and 17 to 22 after them.
const std::vector<std::string> file_table = {
    "macro_defs_normal.h", "macro_undefs_normal.h", "macro_defs_eom.h", "macro_undefs_eom.h",
    "vars_static.c",       "vars_declare.c",        "eom_accel_solver.c", "eom_impact_solver.c",
    "csterr_pos.c",        "csterr_vel.c",          "cstjac_pos.c",     "cstjac_vel.c",
    "vars_assign.c",       "print_necoords.c",      "mapindex.init",    "vars.init",
    "pars.init",           "functions.c",           "contactfunctions.c", "print_functions.c",
    "data_keys.py",        "data_keys.gp",          "shellinit.sh"};

// Returns what follows the prefix on each matching line, in log order. The closing @ of a \verb
// entry remains, so callers strip it or include it in what they expect.
std::vector<std::string> log_entries(const std::string& log, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& line : lines_of(log))
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

// Checks the complete sequence of progress entries, so a step that is added, dropped or moved
// fails even when the generated files are right.
TEST(CodegenRun, LogOfAFullRun)
{
    const auto g = generate("fullrun", "mass", "all");
    ASSERT_EQ(g.run.status, 0) << g.run.err;
    const std::string log = read_file(g.box.work() / "hybrid_code_generator_log.tex");
    const std::string head = "\\textbf{************ Hybrid Code Generator output ************************}\n\n"
                             "\\verb@Generate_All_Code: begin@\n\n";
    EXPECT_EQ(log.substr(0, head.size()), head);
    // progress entries in order: 13 opens, the states, 4 opens, the events twice, the rest
    std::vector<std::string> expected;
    for (size_t i = 0; i < 13; ++i)
        expected.push_back("SourceFile_Begin: " + file_table[i]);
    expected.push_back("eom,error,jacobian,vars_assign files: state freefall");
    expected.push_back("eom,error,jacobian,vars_assign files: state stance");
    for (size_t i = 13; i < 17; ++i)
        expected.push_back("SourceFile_Begin: " + file_table[i]);
    // The events pass over the states happens two times, each time from the first state to the
    // last.
    for (int twice = 0; twice < 2; ++twice) {
        expected.push_back("events.c: state freefall");
        expected.push_back("events.c: state stance");
    }
    for (size_t i = 17; i < file_table.size(); ++i)
        expected.push_back("SourceFile_Begin: " + file_table[i]);
    expected.push_back("all done.");
    std::vector<std::string> entries = log_entries(log, "\\verb@Generate_All_Code: ");
    // Removes the closing @ of \verb, which log_entries leaves on.
    for (auto& e : entries)
        if (!e.empty() && e.back() == '@')
            e.pop_back();
    // Erasing the first element of an empty vector is undefined, so the test has to stop here if
    // nothing matched.
    ASSERT_FALSE(entries.empty());
    // The begin entry has already been compared as part of head.
    entries.erase(entries.begin()); // begin
    EXPECT_EQ(entries, expected);
    const std::string tail = "\\verb@Generate_All_Code: all done.@\n\n";
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

// Without cfiles/ no open can succeed, yet the generator must try each file in turn and still
// derive the states and events.
TEST(CodegenRun, MissingDirectoryIsLoggedAndGenerationGoesOn)
{
    const auto g = generate("nocfiles", "mass", "all", false);
    const std::string log = read_file(g.box.work() / "hybrid_code_generator_log.tex");
    // one line per file, with its directory, in the order of writing; no open entry
    std::vector<std::string> expected;
    for (const auto& f : file_table)
        expected.push_back("cfiles/" + f);
    EXPECT_EQ(log_entries(log, "SourceFile_Begin: could not open "), expected);
    // The normal open entry is logged for a successful open only.
    EXPECT_TRUE(log_entries(log, "\\verb@Generate_All_Code: SourceFile_Begin: ").empty());
    // the states and events were still derived and assembled between the failed opens
    const auto states = log_entries(log, "\\verb@Generate_All_Code: eom,error,jacobian,vars_assign files: state ");
    // The closing @ is part of these entries, as they are not stripped here.
    EXPECT_EQ(states, (std::vector<std::string>{"freefall@", "stance@"}));
    // Two states in each of two passes.
    EXPECT_EQ(log_entries(log, "\\verb@Generate_All_Code: events.c: state ").size(), 4u);
    // vars_assign.c is the last file tried before the states, so the entry of the first state must
    // follow it with no blank line between.
    const std::string line = "SourceFile_Begin: could not open cfiles/vars_assign.c\n\\verb@Generate_All_Code: eom";
    EXPECT_NE(log.find(line), std::string::npos); // a plain line with one line end
    // The generator must not create the missing directory itself.
    EXPECT_FALSE(fs::exists(g.box.cfiles()));
}

// A failed open must not leave the output stream unusable for the file that follows.
TEST(CodegenRun, OneUnopenableFileLeavesTheNextUnaffected)
{
    // Built by hand and not through generate(), because the obstacle has to be placed after the
    // sandbox is laid out and before the program runs.
    run_child::sandbox box = run_child::make_sandbox(scratch("onefile"), DECLARES_FILE);
    fs::create_directories(box.cfiles() / "vars_static.c"); // a directory cannot be opened as a file
    const auto r = run_child::run(CODEGEN_MODEL_PROGRAM, {"mass", "fragments"}, box.work(), box.home());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = read_file(box.work() / "hybrid_code_generator_log.tex");
    EXPECT_EQ(log_entries(log, "SourceFile_Begin: could not open "),
              std::vector<std::string>{"cfiles/vars_static.c"});
    EXPECT_NE(log.find("\\verb@Generate_All_Code: SourceFile_Begin: vars_declare.c@"), std::string::npos);
    // The full text is compared, so content of vars_static.c that slipped into this file would be
    // noticed.
    EXPECT_EQ(read_file(box.cfiles() / "vars_declare.c"),
              "#include \"macro_defs_normal.h\"\nenum StateList{\nfreefall=0,\nstance=1\n};\n"
              "vector<string> StateNames;\n#include \"macro_undefs_normal.h\"\n");
}

// In failcheck mode the model program itself returns 0 after Generate_All_Code, so status 1 shows
// that the generator ended the process.
TEST(CodegenRun, FailedSelfCheckExitsWithStatusOne)
{
    const auto g = generate("selfcheck", "mass", "failcheck");
    EXPECT_EQ(g.run.status, 1);
    EXPECT_EQ(g.run.out, "");
    EXPECT_EQ(read_file(g.box.work() / "hybrid_code_generator_log.tex"),
              "\\textbf{************ Hybrid Code Generator output ************************}\n\n"
              "\\verb@Generate_All_Code: begin@\n\n"
              "\\verb@ERROR: Hybrid_Code_Generator: Generate_All_Code: EOM failed self check@\n\n");
    EXPECT_TRUE(fs::is_empty(g.box.cfiles()));
    // tree() lists regular files only, so the empty directories made by make_sandbox do not count.
    EXPECT_TRUE(run_child::tree(g.box.home()).empty());
}

// The stack-size limit of the calling process, set for the runs it starts and restored when
// it goes.
struct stack_limit {
    // Limits found at construction, needed unchanged for the restoring call.
    rlimit saved{};
    // True only once the limit has really been changed; the destructor and expect_reproducible
    // both rely on it.
    bool set = false;
    // Changes the soft limit alone. The hard limit stays, so the old value can be restored, and a
    // request above it fails and leaves set false. Children started meanwhile inherit the new
    // limit through fork and exec.
    explicit stack_limit(rlim_t cur)
    {
        if (getrlimit(RLIMIT_STACK, &saved) != 0)
            return;
        rlimit lim = saved;
        lim.rlim_cur = cur;
        set = setrlimit(RLIMIT_STACK, &lim) == 0;
    }
    ~stack_limit()
    {
        // Without a successful change there is nothing to undo, and saved may not have been
        // filled.
        if (set)
            setrlimit(RLIMIT_STACK, &saved);
    }
};

// Runs of one program write the same bytes everywhere: the generated and installed files,
// both logs and, in the same sandbox path, the console output. A third run in a sandbox with
// a longer path (so another environment and stack layout) writes the same files; only the
// console output and the error messages, which name the paths, differ. A fourth run without a
// stack-size limit (which moves the shared libraries, and with them the term order, unless
// the program sees to it) writes the same files as well.
void expect_reproducible(const std::string& test, const std::string& program,
                         const std::vector<std::string>& args)
{
    // Contents of the first run, held in memory because the second run deletes and rebuilds the
    // same sandbox.
    std::map<std::string, std::string> first;
    // The repeated first name gives the same path twice, which is what allows the console output
    // to be compared in the second run.
    const std::vector<std::string> boxes = {test, test, test + "_in_a_directory_with_a_longer_name",
                                            test + "_unlimited_stack"};
    for (size_t run = 0; run < boxes.size(); ++run) {
        run_child::sandbox box = run_child::make_sandbox(scratch(boxes[run]), DECLARES_FILE);
        // Empty except in the fourth run, so the other three use the limit the test was started
        // with.
        std::optional<stack_limit> unlimited;
        if (run == 3) {
            unlimited.emplace(RLIM_INFINITY);
            if (!unlimited->set) { // a hard limit: nothing to show on this machine
                std::cout << "the stack-size limit cannot be lifted here; fourth run left out\n";
                // The variable is destroyed here with set false, so no limit is touched.
                continue;
            }
        }
        const auto r = run_child::run(program, args, box.work(), box.home());
        // Restores the limit before the ASSERT below, so that it covers the child process and
        // nothing else.
        unlimited.reset();
        // A failed ASSERT returns from this function only, which is why it has to return void.
        ASSERT_EQ(r.status, 0) << r.err;
        auto files = run_child::tree(box.root);
        // Guards against a comparison that passes because hardly anything was written.
        ASSERT_GT(files.size(), 20u);
        // Looks before indexing, since operator[] would insert an empty entry for a program that
        // does not write this file and so change the count compared below.
        if (files.count("work/aslr.txt")) {
            EXPECT_EQ(files["work/aslr.txt"], "off\n");
        }
        if (run == 0) {
            first = files;
            continue;
        }
        // The loop below visits only the names of the first run; the equal count is what reveals
        // extra files in a later one.
        EXPECT_EQ(files.size(), first.size());
        for (const auto& [name, text] : first) {
            // These two lie directly under the sandbox root and may name its path, which differs
            // from the third run on.
            if (run >= 2 && (name == "stdout.txt" || name == "stderr.txt"))
                continue;
            SCOPED_TRACE(name);
            // Compared as a bool, so a failure prints the file name from the trace and not both
            // complete texts.
            EXPECT_TRUE(files[name] == text) << "differs between runs";
        }
    }
}

// Mode all includes the installation, so the installed copies under home/ are compared too.
TEST(CodegenRun, TwoRunsWriteIdenticalFiles)
{
    expect_reproducible("twice_rolling", CODEGEN_MODEL_PROGRAM, {"rolling", "all"});
}

TEST(CodegenRun, TwoRunsOfTolbin9WriteIdenticalFiles)
{
    expect_reproducible("twice_tolbin9", TOLBIN9_PROGRAM, {});
}

// Old content longer than the new must not survive behind it, nor may the log be appended to.
TEST(CodegenRun, RerunTruncatesEveryFile)
{
    run_child::sandbox box = run_child::make_sandbox(scratch("truncate"), DECLARES_FILE);
    // Long enough that a short file opened without truncation would keep a visible tail of it.
    const std::string junk(100000, 'x');
    for (const char* f : {"vars_static.c", "eom_accel_solver.c", "macro_defs_eom.h"})
        std::ofstream(box.cfiles() / f) << junk;
    std::ofstream(box.work() / "hybrid_code_generator_log.tex") << junk;
    const auto r = run_child::run(CODEGEN_MODEL_PROGRAM, {"mass", "fragments"}, box.work(), box.home());
    ASSERT_EQ(r.status, 0) << r.err;
    // Searches for 21 x in a row, which generated code does not contain, so a hit can only be left
    // from the old content.
    for (const char* f : {"vars_static.c", "eom_accel_solver.c", "macro_defs_eom.h"})
        EXPECT_EQ(read_file(box.cfiles() / f).find('x' + std::string(20, 'x')), std::string::npos) << f;
    EXPECT_EQ(read_file(box.work() / "hybrid_code_generator_log.tex").find(junk.substr(0, 50)), std::string::npos);
}

} // namespace
