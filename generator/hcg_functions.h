// Members of Hybrid_Code_Generator that write the function files and register the built-ins:
// "functions.c" (entries placed "norm"), "contactfunctions.c" (entries placed "eom" and
// "eom_onthefly_force"), "print_functions.c" (printable entries), and the built-in simulator
// functions appended to the registry (constraint forces, guard accelerations by state,
// energies, centre of mass, system matrix and accelerations, velocities, run-time figures,
// the event handler EventsDo and the event test EventsCheck).
// Included at the end of Hybrid_Code_Generator.h.
#pragma once

#include <sstream>
#include <string>

namespace hcg_detail {

// The first item of a name: the part before its first "(" (the whole name without one).
inline std::string declared_name(const std::string& name)
{
    return name.substr(0, name.find('('));
}

} // namespace hcg_detail

// ---- one registry entry as source text and as a call --------------------------------------

inline std::string Hybrid_Code_Generator::Function_Declaration_Str(const function_spec& entry)
{
    std::ostringstream buf;
    buf << GiNaC::csrc_double;

    // A hand-written source file: only its include line, in the form of the build's source
    // registration (none: every entry is written as a function).
    const source_registration sources = eom.form.sources;
    if (sources != source_registration::none) {
        const bool current = sources == source_registration::current;
        const bool source_file = current ? entry.type.find(".c") != std::string::npos
                                         : entry.type.find("source") != std::string::npos;
        if (source_file) {
            const std::string& file = current ? entry.type : entry.name;
            buf << "#include \"" << file << "\"//sourcefile" << std::endl;
            return buf.str();
        }
    }

    buf << entry.type << " " << hcg_detail::declared_name(entry.name) << "(" << entry.args << "){"
        << std::endl;
    if (!entry.source.empty()) {
        buf << entry.source; // unchanged, no line end added
    } else if (GiNaC::is_a<GiNaC::matrix>(entry.expr)) {
        const GiNaC::matrix& M = GiNaC::ex_to<GiNaC::matrix>(entry.expr);
        log_file << "returnval is matrix:" << 1 << std::endl << std::endl;
        buf << "dgematrix result(" << M.rows() << "," << M.cols() << ");" << std::endl;
        opt.optimize(entry.expr, "result(*,*)", buf);
        buf << "return(result);" << std::endl;
    } else {
        buf << "return(" << entry.expr << ");" << std::endl;
    }
    buf << "}//" << entry.name << std::endl;
    return buf.str();
}

inline std::string Hybrid_Code_Generator::Function_Execution_Str(const function_spec& entry,
                                                                 const std::string& arguments)
{
    if (entry.name.find('(') != std::string::npos)
        return entry.name;
    return entry.name + "(" + arguments + ")";
}

// ---- the three function files ---------------------------------------------------------------

inline void Hybrid_Code_Generator::Write_Functions_File()
{
    std::ofstream file;
    SourceFile_Begin(file, "functions.c", "macro_defs_normal.h");
    for (const function_spec& f : eom.functions)
        if (f.placement.find("norm") != std::string::npos)
            file << Function_Declaration_Str(f) << std::endl;
    SourceFile_End(file, "macro_undefs_normal.h");
}

inline void Hybrid_Code_Generator::Write_ContactFunctions_File()
{
    std::ofstream file;
    SourceFile_Begin(file, "contactfunctions.c", "macro_defs_eom.h");
    for (const function_spec& f : eom.functions)
        if (f.placement.find("eom") != std::string::npos)
            file << Function_Declaration_Str(f) << std::endl;
    SourceFile_End(file, "macro_undefs_eom.h");
}

inline void Hybrid_Code_Generator::Write_PrintFunctions_File()
{
    std::ofstream file;
    SourceFile_Begin(file, "print_functions.c", "");
    for (const function_spec& f : eom.functions)
        if (f.printable)
            file << "outstream<<" << Function_Execution_Str(f, "") << "<<sep;" << std::endl;
    SourceFile_End(file, "");
}

// ---- built-in functions ---------------------------------------------------------------------

inline void Hybrid_Code_Generator::Add_Builtin_Functions()
{
    const unsigned n = eom.dof;
    // row of constraint c among the multipliers of state s, -1 when s does not hold c
    auto row_of = [this](const std::string& s, const std::string& c) {
        const auto it = eom.constraints.find(s);
        return it == eom.constraints.end() ? -1 : it->second.find_cstname(c);
    };

    // Per constraint: its force in a given state (the negated multiplier of its row, 0 in
    // states without it), the same in the current state, and its guard's second derivative
    // under a given state's accelerations (0 where the constraint holds it at zero).
    for (const std::string& c : eom.constraint_names) {
        std::ostringstream force;
        force << "double result;" << std::endl
              << "StateList savedstate=State;" << std::endl
              << "ChangeState(statein,true);" << std::endl;
        Print_Switch_Begin("State", force);
        for (const std::string& s : eom.state_names) {
            Print_Case_Begin(s, force);
            const int row = row_of(s, c);
            if (row >= 0)
                force << "(*this)(Variables, VariablesTemp);" << std::endl
                      << "result=-LHS_EOM(" << n + row << ");" << std::endl;
            else
                force << "result=0.0;" << std::endl;
            Print_Case_End(s, force);
        }
        Print_Switch_End("State", force);
        force << "ChangeState(savedstate,true);" << std::endl << "return(result);" << std::endl;
        eom.Add_Function_Printable<char const*>("inline double", "cst_force_" + c,
                                                "StateList statein", force.str().c_str());

        eom.Add_Function_Printable<std::string>("inline double", "cst_force_" + c, "",
                                                "return(cst_force_" + c + "(State));");

        std::ostringstream guard;
        guard << "double result;" << std::endl
              << "StateList savedstate=State;" << std::endl
              << "ChangeState(statein,true);" << std::endl
              << "(*this)(Variables, VariablesTemp);" << std::endl;
        Print_Switch_Begin("State", guard);
        for (const std::string& s : eom.state_names) {
            Print_Case_Begin(s, guard);
            if (row_of(s, c) < 0)
                guard << "result=guard_" << c << "_tt();" << std::endl;
            else
                guard << "result=0.0;" << std::endl;
            Print_Case_End(s, guard);
        }
        Print_Switch_End("State", guard);
        guard << "ChangeState(savedstate,true);" << std::endl << "return(result);" << std::endl;
        eom.Add_Function_Printable<char const*>("inline double", "guard_" + c + "_tt",
                                                "StateList statein", guard.str().c_str());
    }

    // Energies: KE = 1/2 q_t^T M_r q_t, the model's potential, their sum.
    const GiNaC::ex ke = GiNaC::numeric(1, 2) *
                         GiNaC::ex(eom.q_t.transpose() * eom.M_r * eom.q_t).evalm().op(0);
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "KE", "", ke);
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "PE", "", eom.potential_energy);
    eom.Add_Function_Printable<char const*>("inline double", "TE", "", "return( KE()+PE() );\n");

    // Centre of mass: body b owns rows 6b..6b+5 of M_ne ne_coords, its mass is M_ne(6b,6b).
    const GiNaC::matrix E = matsimp(eom.M_ne * eom.ne_coords);
    GiNaC::ex total = 0, sx = 0, sy = 0, sz = 0;
    for (unsigned b = 0; b < E.rows(); b += 6) {
        total += eom.M_ne(b, b);
        sx += E(b, 0);
        sy += E(b + 1, 0);
        sz += E(b + 2, 0);
    }
    // a model of massless bodies has no centre of mass: 0 rather than GiNaC's division by zero
    auto com = [&total](const GiNaC::ex& s) { return total.is_zero() ? GiNaC::ex(0) : s / total; };
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "COMx", "", com(sx));
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "COMy", "", com(sy));
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "COMz", "", com(sz));

    eom.Add_Function<GiNaC::matrix>("inline dgematrix", "Mr_BaseSystem", "", eom.M_r);
    eom.Add_Function<char const*>("inline dgematrix", "Get_MAT", "",
                                  "(*this)(Variables, VariablesTemp);\t\t\t return MAT;");
    eom.Add_Function<char const*>("inline dcovector", "Get_Accelerations", "",
                                  "(*this)(Variables, VariablesTemp);\t\t\t return LHS_EOM;");
    eom.Add_Function_EOM<char const*>("inline dcovector", "Velocities", "const dcovector& InVec",
                                      "\t\t\t     dcovector result(DOF);"
                                      "\t\t\t     for(uint i=0; i<DOF; ++i){ result(i)=InVec(DOF+i); }"
                                      "\t\t\t     return result;"
                                      "\t\t\t     ");
    eom.Add_Function<char const*>("inline dcovector", "Velocities", "", "return Velocities(Variables);");

    // Run-time figures of every state record.
    struct figure {
        const char* type;
        const char* name;
        const char* body;
    };
    static const figure figures[] = {
        {"inline int", "HybState", "return( State );\n"},
        {"inline int", "HybImpact", "return( Impact );\n"},
        {"inline int", "HybCount", "return( Counter );\n"},
        {"inline double", "HybClock", "return( GetTime() );\n"},
        {"inline double", "HybCondNum", "return( CurrentCondNum );\n"},
        {"inline double", "IntError", "return( RKIntegrator.IntegrationError );\n"},
        {"inline double", "IntError_log10", "return( log10(fabs(RKIntegrator.IntegrationError)) );\n"},
        {"inline double", "IntTStep", "return( RKIntegrator.TimeStep );\n"},
        {"inline int", "IntFails", "return( RKIntegrator.FailCounter );\n"},
        {"inline int", "IntSteps", "return( RKIntegrator.StepCounter );\n"},
        {"inline int", "IntSings", "return( RKIntegrator.SingCounter );\n"},
    };
    for (const figure& f : figures)
        eom.Add_Function_Printable<char const*>(f.type, f.name, "", f.body);

    // Event handler: per state every edge in declaration order; an edge locates its root,
    // runs its action, then its branch.
    std::ostringstream buf;
    buf << GiNaC::csrc_double;
    Print_Switch_Begin("State", buf);
    for (const std::string& s : eom.state_names) {
        Log_Progress("Generate_All_Code: events.c: state " + s);
        Print_Case_Begin(s, buf);
        const auto it = eom.events.find(s);
        if (it != eom.events.end()) {
            for (const outgoing_edge& e : it->second) {
                buf << "if(" << e.condition << "){" << std::endl;
                if (!e.rootfunctions.empty()) {
                    std::string roots = e.rootfunctions;
                    const auto comma = roots.find(',');
                    if (comma != std::string::npos)
                        roots.insert(comma + 1, "&Hybrid::");
                    buf << "FindRoot(&Hybrid::" << roots << ");" << std::endl;
                }
                buf << e.action << std::endl;
                if (!e.branch_condition.empty()) {
                    buf << "if(" << e.branch_condition << "){" << std::endl
                        << e.branch_then << std::endl
                        << "}" << std::endl
                        << "else{" << std::endl
                        << e.branch_else << std::endl
                        << "}" << std::endl;
                }
                buf << "}" << std::endl;
            }
        }
        Print_Case_End(s, buf);
    }
    Print_Switch_End("State", buf);
    eom.Add_Function<char const*>("inline void", "EventsDo", "", buf.str().c_str());

    // Event test: true when a condition of an edge of the current state holds (in edge
    // order); false in a state without edges.
    buf.str("");
    Print_Switch_Begin("State", buf);
    for (const std::string& s : eom.state_names) {
        Log_Progress("Generate_All_Code: events.c: state " + s);
        Print_Case_Begin(s, buf);
        const auto it = eom.events.find(s);
        const std::size_t edges = it == eom.events.end() ? 0 : it->second.size();
        if (edges == 0) {
            buf << "return(false);" << std::endl;
        } else if (edges == 1) {
            buf << "return(" << it->second.front().condition << ");" << std::endl;
        } else {
            buf << "return(";
            for (std::size_t k = 0; k < edges; ++k)
                buf << (k ? " || " : "") << "(" << it->second[k].condition << ")";
            buf << ");" << std::endl;
        }
        Print_Case_End(s, buf);
    }
    Print_Switch_End("State", buf);
    eom.Add_Function<char const*>("inline bool", "EventsCheck", "", buf.str().c_str());
}
