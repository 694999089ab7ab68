// Writes one declared model out as the source fragments, function files, initialisation
// files, column keys and shell script from which a simulation tool is built, into "cfiles/",
// and installs them into the project tree. A model program constructs one code generator on
// its finished EOM_Generator and calls Generate_All_Code once.
//
// Every generated file is written in GiNaC's csrc_double print mode; model symbols keep their
// names and the macro headers map them onto the simulator's storage (Variables, InVec,
// LHS_EOM, Parameters). Expression blocks go through the common-subexpression printer opt.
//
// The members that write the function files and register the built-in functions are defined
// in hcg_functions.h; those that write the init files, column keys and script and run the
// installation in hcg_install.h. Both are included at the end of this header.
#pragma once

#include "EOM_Generator.h"
#include "optimizer.h"
#include "program_help.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <ginac/ginac.h>

class Hybrid_Code_Generator {
public:
    /// Derives the unconstrained equations of eom, builds the macro maps and opens the log
    /// "hybrid_code_generator_log.tex". eom must outlive the code generator.
    explicit Hybrid_Code_Generator(EOM_Generator& eom);
    ~Hybrid_Code_Generator() = default;

    /// Self check, the installation directories, all 23 files in their fixed order, the
    /// built-in functions, the installation. A failed self check or a missing installation
    /// directory ends the process with status 1 before any file is written.
    void Generate_All_Code();

    // ---- frame: files, macro headers, switch blocks, log ----

    /// Opens output_dir + name (truncating), logs the outcome, switches the stream to
    /// csrc_double and, for a non-empty include, writes its #include line. A file that cannot
    /// be opened is logged and remembered in unopened_files; everything written to it is lost.
    void SourceFile_Begin(std::ofstream& file, const std::string& name, const std::string& include);
    /// The #include line of a non-empty include, then close. A file whose writing or close
    /// failed is named with the reason on standard error and remembered in unwritten_files.
    void SourceFile_End(std::ofstream& file, const std::string& include);
    /// "#define key value" (define true) or "#undef key", one line per entry, in map order.
    void Print_Macro_Defs(GiNaC::exmap& macros, std::ostream& os, bool define);
    void Print_Macro_Undefs(GiNaC::exmap& macros, std::ostream& os);
    void Print_Switch_Begin(const std::string& s, std::ostream& os); // switch(s){
    void Print_Case_Begin(const std::string& s, std::ostream& os);   // case s:
    void Print_Case_End(const std::string& s, std::ostream& os);     // break; // end case s
    void Print_Switch_End(const std::string& s, std::ostream& os);   // } // end switch(s)
    /// A progress entry of the log: "\verb@" text "@", a line end and an empty line.
    void Log_Progress(const std::string& text);

    // ---- macro headers, declarations and equation fragments ----

    /// "macro_defs_normal.h", "macro_undefs_normal.h", "macro_defs_eom.h", "macro_undefs_eom.h".
    void Write_Macro_Headers();
    /// "vars_static.c": NumStates, DOF, IntTimeStepMax, MapDim, ParamDim.
    void Write_Vars_Static();
    /// "vars_declare.c": enum StateList and the StateNames member.
    void Write_Vars_Declare();
    /// The seven per-state files, filled state by state after each Generate_System:
    /// "eom_accel_solver.c", "eom_impact_solver.c", "csterr_pos.c", "csterr_vel.c",
    /// "cstjac_pos.c", "cstjac_vel.c", "vars_assign.c".
    void Write_State_Files();
    /// The entry of state s (number k) in "vars_assign.c", from the fields Generate_System
    /// left for s; the same holds for the six case writers below.
    void Write_Vars_Assign_Entry(std::ostream& os, const std::string& s, unsigned k);
    void Write_Eom_Accel_Case(std::ostream& os, const std::string& s);
    void Write_Eom_Impact_Case(std::ostream& os, const std::string& s);
    void Write_CstErr_Pos_Case(std::ostream& os, const std::string& s);
    void Write_CstErr_Vel_Case(std::ostream& os, const std::string& s);
    void Write_CstJac_Pos_Case(std::ostream& os, const std::string& s);
    void Write_CstJac_Vel_Case(std::ostream& os, const std::string& s);
    /// "print_necoords.c": one output line per Newton-Euler coordinate.
    void Write_Print_Necoords();

    // ---- function files and built-in functions (hcg_functions.h) ----

    /// Appends the built-in functions to eom.functions, ending with EventsDo and EventsCheck
    /// (logging one events line per state for each of the two).
    void Add_Builtin_Functions();
    void Write_Functions_File();        // "functions.c": entries placed "norm"
    void Write_ContactFunctions_File(); // "contactfunctions.c": entries placed "eom*"
    void Write_PrintFunctions_File();   // "print_functions.c": printable entries
    /// Source text of one registry entry (a matrix body also logs "returnval is matrix:").
    std::string Function_Declaration_Str(const function_spec& entry);
    /// Call text of one registry entry: the name itself when it holds "(", else name(arguments).
    std::string Function_Execution_Str(const function_spec& entry, const std::string& arguments);

    // ---- init files, column keys, script and installation (hcg_install.h) ----

    void Write_Mapindex_Init(); // "mapindex.init"
    void Write_Vars_Init();     // "vars.init"
    void Write_Pars_Init();     // "pars.init"
    /// Column keys of a state record, numbered from base.
    void Print_Data_Keys(std::ostream& os, int base);
    void Write_Data_Keys_Py();  // "data_keys.py", base 0
    void Write_Data_Keys_Gp();  // "data_keys.gp", base 1
    void Write_Shellinit();     // "shellinit.sh"
    /// The directories the installation writes into: each must exist and be writable, and
    /// auto_temporary_declares.h readable; otherwise each fault is named on standard error
    /// and the process ends with status 1.
    void Check_Installation_Directories();
    /// Moves the generated files into ~/cpp/Trevolt and ~/py/Pirouel, all or nothing.
    void Install();
    /// A LaTeX log or the listing lost: named on standard error, status 3.
    void Report_Lost_Outputs();

    EOM_Generator& eom;          // the model written out; its registry gains the built-ins
    optimizer opt;               // common-subexpression printer, "HybTemp*", debug off
    GiNaC::exmap normal_macros;  // model symbol -> Variables(i), LHS_EOM(i), Parameters(j)
    GiNaC::exmap eom_macros;     // the same with InVec(i) for coordinates and velocities
    std::ofstream log_file;      // "hybrid_code_generator_log.tex", LaTeX print mode
    std::string output_dir;      // "cfiles/": prefix of every generated file
    std::vector<std::string> unopened_files; // paths SourceFile_Begin could not open, in order
    std::vector<std::string> unwritten_files; // paths whose writing or close failed, in order
    std::map<const std::ofstream*, std::string> open_paths; // path of each open file
};

// ============================================================================================

inline Hybrid_Code_Generator::Hybrid_Code_Generator(EOM_Generator& eom_)
    : eom(eom_), opt("HybTemp*", "\\Upsilon_{*}", false)
{
    eom.Generate_Base_System();

    // Keys: coordinates, velocities, accelerations, parameters (3n + P). Values are new
    // symbols that print as the simulator's storage.
    const unsigned n = eom.dof;
    const unsigned P = static_cast<unsigned>(eom.parameter_symbols.nops());
    const GiNaC::lst keys = concat_lists(vector_to_list(eom.q), vector_to_list(eom.q_t),
                                         vector_to_list(eom.q_tt), eom.parameter_symbols);
    const GiNaC::lst normal_values =
        concat_lists(generate_symbol_list(2 * n, "Variables(*)", "\\eta_{*}", 0),
                     generate_symbol_list(n, "LHS_EOM(*)", "\\zeta_{*}", 0),
                     generate_symbol_list(P, "Parameters(*)", "\\beta_{*}", 0));
    const GiNaC::lst eom_values =
        concat_lists(generate_symbol_list(2 * n, "InVec(*)", "\\eta_{*}", 0),
                     generate_symbol_list(n, "LHS_EOM(*)", "\\zeta_{*}", 0),
                     generate_symbol_list(P, "Parameters(*)", "\\beta_{*}", 0));
    normal_macros = generate_exmap(keys, normal_values);
    eom_macros = generate_exmap(keys, eom_values);

    output_dir = "cfiles/";

    log_file.open("hybrid_code_generator_log.tex", std::ios::out | std::ios::trunc);
    log_file << GiNaC::latex;
    log_file << "\\textbf{************ Hybrid Code Generator output ************************}"
             << std::endl
             << std::endl;
}

inline void Hybrid_Code_Generator::Generate_All_Code()
{
    Log_Progress("Generate_All_Code: begin");
    if (!eom.Self_Check()) {
        Log_Progress("ERROR: Hybrid_Code_Generator: Generate_All_Code: EOM failed self check");
        std::exit(1);
    }
    Check_Installation_Directories();

    Write_Macro_Headers();
    Write_Vars_Static();
    Write_Vars_Declare();
    Write_State_Files();
    Write_Print_Necoords();

    Write_Mapindex_Init();
    Write_Vars_Init();
    Write_Pars_Init();

    Add_Builtin_Functions();
    Write_Functions_File();
    Write_ContactFunctions_File();
    Write_PrintFunctions_File();

    Write_Data_Keys_Py();
    Write_Data_Keys_Gp();
    Write_Shellinit();

    Install();
    Log_Progress("Generate_All_Code: all done.");
    Report_Lost_Outputs();
}

// ---- frame ---------------------------------------------------------------------------------

inline void Hybrid_Code_Generator::SourceFile_Begin(std::ofstream& file, const std::string& name,
                                                    const std::string& include)
{
    const std::string path = output_dir + name;
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    if (file.is_open()) {
        open_paths[&file] = path;
        Log_Progress("Generate_All_Code: SourceFile_Begin: " + name);
    } else {
        log_file << "SourceFile_Begin: could not open " << path << std::endl;
        unopened_files.push_back(path);
    }
    file << GiNaC::csrc_double;
    if (!include.empty())
        file << "#include \"" << include << "\"" << std::endl;
}

inline void Hybrid_Code_Generator::SourceFile_End(std::ofstream& file, const std::string& include)
{
    if (!include.empty())
        file << "#include \"" << include << "\"" << std::endl;
    if (!file.is_open())
        return; // logged and remembered when the open failed
    // The writers end their lines with std::endl, which flushes: a failed write (full disk,
    // file-size limit) sets the stream's state when it happens, and errno still tells why.
    // Close catches a failed last flush.
    int reason = file.fail() ? errno : 0;
    file.close();
    if (!file.fail() && reason == 0) {
        open_paths.erase(&file);
        return;
    }
    if (reason == 0)
        reason = errno;
    const auto it = open_paths.find(&file);
    const std::string path = it == open_paths.end() ? output_dir : it->second;
    if (it != open_paths.end())
        open_paths.erase(it);
    unwritten_files.push_back(path);
    const std::string why = "ERROR: Hybrid_Code_Generator: could not write " + path + ": " +
                            (reason ? std::strerror(reason) : "write error");
    Log_Progress(why);
    std::cout << std::flush;
    std::cerr << why << std::endl;
}

inline void Hybrid_Code_Generator::Print_Macro_Defs(GiNaC::exmap& macros, std::ostream& os,
                                                    bool define)
{
    for (const auto& entry : macros) {
        if (define)
            os << "#define " << entry.first << " " << entry.second << std::endl;
        else
            os << "#undef " << entry.first << std::endl;
    }
}

inline void Hybrid_Code_Generator::Print_Macro_Undefs(GiNaC::exmap& macros, std::ostream& os)
{
    Print_Macro_Defs(macros, os, false);
}

inline void Hybrid_Code_Generator::Print_Switch_Begin(const std::string& s, std::ostream& os)
{
    os << "switch(" << s << "){" << std::endl;
}

inline void Hybrid_Code_Generator::Print_Case_Begin(const std::string& s, std::ostream& os)
{
    os << "case " << s << ":" << std::endl;
}

inline void Hybrid_Code_Generator::Print_Case_End(const std::string& s, std::ostream& os)
{
    os << "break; // end case " << s << std::endl;
}

inline void Hybrid_Code_Generator::Print_Switch_End(const std::string& s, std::ostream& os)
{
    os << "} // end switch(" << s << ")" << std::endl;
}

inline void Hybrid_Code_Generator::Log_Progress(const std::string& text)
{
    log_file << "\\verb@" << text << "@" << std::endl << std::endl;
}

// ---- macro headers and declarations ----------------------------------------------------

inline void Hybrid_Code_Generator::Write_Macro_Headers()
{
    struct header {
        const char* name;
        GiNaC::exmap* macros;
        bool define;
    };
    const header headers[] = {{"macro_defs_normal.h", &normal_macros, true},
                              {"macro_undefs_normal.h", &normal_macros, false},
                              {"macro_defs_eom.h", &eom_macros, true},
                              {"macro_undefs_eom.h", &eom_macros, false}};
    for (const header& h : headers) {
        std::ofstream file;
        SourceFile_Begin(file, h.name, "");
        if (h.define)
            Print_Macro_Defs(*h.macros, file, true);
        else
            Print_Macro_Undefs(*h.macros, file);
        SourceFile_End(file, "");
    }
}

inline void Hybrid_Code_Generator::Write_Vars_Static()
{
    std::ofstream file;
    SourceFile_Begin(file, "vars_static.c", "macro_defs_normal.h");
    file << "static const uint NumStates=" << static_cast<unsigned>(eom.state_names.size()) << ";"
         << std::endl;
    file << "static const uint DOF=" << eom.dof << ";" << std::endl;
    file << "static const double IntTimeStepMax=" << eom.max_time_step << ";" << std::endl;
    file << "static const uint MapDim=" << static_cast<unsigned>(eom.poincare_map.nops()) << ";"
         << std::endl;
    file << "static const uint ParamDim=" << static_cast<unsigned>(eom.parameter_symbols.nops())
         << ";" << std::endl;
    SourceFile_End(file, "macro_undefs_normal.h");
}

inline void Hybrid_Code_Generator::Write_Vars_Declare()
{
    std::ofstream file;
    SourceFile_Begin(file, "vars_declare.c", "macro_defs_normal.h");
    file << "enum StateList{" << std::endl;
    const size_t S = eom.state_names.size();
    for (size_t k = 0; k < S; ++k)
        file << eom.state_names[k] << "=" << k << (k + 1 < S ? "," : "") << std::endl;
    file << "};" << std::endl;
    file << "vector<string> StateNames;" << std::endl;
    SourceFile_End(file, "macro_undefs_normal.h");
}

// ---- equation fragments ----------------------------------------------------------------

inline void Hybrid_Code_Generator::Write_State_Files()
{
    std::ofstream accel, impact, err_pos, err_vel, jac_pos, jac_vel, assign;
    SourceFile_Begin(accel, "eom_accel_solver.c", "macro_defs_eom.h");
    SourceFile_Begin(impact, "eom_impact_solver.c", "macro_defs_normal.h");
    SourceFile_Begin(err_pos, "csterr_pos.c", "macro_defs_normal.h");
    SourceFile_Begin(err_vel, "csterr_vel.c", "macro_defs_normal.h");
    SourceFile_Begin(jac_pos, "cstjac_pos.c", "macro_defs_normal.h");
    SourceFile_Begin(jac_vel, "cstjac_vel.c", "macro_defs_normal.h");
    SourceFile_Begin(assign, "vars_assign.c", "macro_defs_normal.h");

    Print_Switch_Begin("State", accel);
    Print_Switch_Begin("impacttype", impact);
    Print_Switch_Begin("State", err_pos);
    Print_Switch_Begin("State", err_vel);
    Print_Switch_Begin("State", jac_pos);
    Print_Switch_Begin("State", jac_vel);

    unsigned k = 0;
    for (const std::string& s : eom.state_names) {
        Log_Progress("Generate_All_Code: eom,error,jacobian,vars_assign files: state " + s);
        eom.Generate_System(s);
        Write_Vars_Assign_Entry(assign, s, k);
        Write_Eom_Accel_Case(accel, s);
        Write_Eom_Impact_Case(impact, s);
        Write_CstErr_Pos_Case(err_pos, s);
        Write_CstErr_Vel_Case(err_vel, s);
        Write_CstJac_Pos_Case(jac_pos, s);
        Write_CstJac_Vel_Case(jac_vel, s);
        ++k;
    }

    Print_Switch_End("State", accel);
    Print_Switch_End("impacttype", impact);
    Print_Switch_End("State", err_pos);
    Print_Switch_End("State", err_vel);
    Print_Switch_End("State", jac_pos);
    Print_Switch_End("State", jac_vel);
    assign << "State_Init=" << eom.state_init << ";" << std::endl;

    SourceFile_End(accel, "macro_undefs_eom.h");
    SourceFile_End(impact, "macro_undefs_normal.h");
    SourceFile_End(err_pos, "macro_undefs_normal.h");
    SourceFile_End(err_vel, "macro_undefs_normal.h");
    SourceFile_End(jac_pos, "macro_undefs_normal.h");
    SourceFile_End(jac_vel, "macro_undefs_normal.h");
    SourceFile_End(assign, "macro_undefs_normal.h");
}

inline void Hybrid_Code_Generator::Write_Vars_Assign_Entry(std::ostream& os, const std::string& s,
                                                           unsigned k)
{
    os << "StatePosDOCs[" << k << "]=" << static_cast<unsigned>(eom.poscst_local.nops()) << ";"
       << std::endl;
    os << "StateVelDOCs[" << k << "]=" << static_cast<unsigned>(eom.velcst_local.nops()) << ";"
       << std::endl;
    os << "StateNames.push_back(string(\"" << s << "\"));" << std::endl;
}

inline void Hybrid_Code_Generator::Write_Eom_Accel_Case(std::ostream& os, const std::string& s)
{
    const unsigned n = eom.dof;
    Print_Case_Begin(s, os);
    opt.optimize(eom.constrained_matrix, "MAT(*,*)", os);
    opt.optimize(eom.constrained_rhs, "RHS(*)", os);
    os << "MATTemp=MAT;" << std::endl;
    for (const function_spec& f : eom.functions)
        if (f.placement == "eom_onthefly_force")
            os << Function_Execution_Str(f, "") << ";" << std::endl;
    os << "LHS_EOM=RHS;" << std::endl;
    os << "MATTemp=MAT;" << std::endl;
    os << "MATTemp.dgesv(LHS_EOM);" << std::endl;
    for (unsigned i = 0; i < n; ++i)
        os << "OutVec(" << i << ")=InVec(" << n + i << "); // q = integral(q_t,t)" << std::endl;
    for (unsigned i = 0; i < n; ++i)
        os << "OutVec(" << n + i << ")=LHS_EOM(" << i << "); // q_t = integral(q_tt,t)"
           << std::endl;
    Print_Case_End(s, os);
}

inline void Hybrid_Code_Generator::Write_Eom_Impact_Case(std::ostream& os, const std::string& s)
{
    const unsigned n = eom.dof;
    Print_Case_Begin(s, os);
    opt.optimize(eom.constrained_matrix, "MAT(*,*)", os);
    opt.optimize(eom.impact_rhs, "RHS(*)", os);
    os << "LHS_IMP=RHS;" << std::endl;
    os << "MATTemp=MAT;" << std::endl;
    os << "MATTemp.dgesv(LHS_IMP);" << std::endl;
    for (unsigned i = 0; i < n; ++i)
        os << "Variables(" << n + i << ")=LHS_IMP(" << i
           << "); // new q_t = impact_operator( old q_t ) " << std::endl;
    Print_Case_End(s, os);
}

namespace hcg_detail {

// The entries of a list as a column.
inline GiNaC::matrix column_of(const GiNaC::lst& entries)
{
    GiNaC::matrix c(static_cast<unsigned>(entries.nops()), 1);
    for (unsigned i = 0; i < entries.nops(); ++i)
        c(i, 0) = entries.op(i);
    return c;
}

} // namespace hcg_detail

// A state without constraints of a kind gets an empty case (its case and break lines only),
// whatever shape the derivation leaves in the Jacobian fields then.

inline void Hybrid_Code_Generator::Write_CstErr_Pos_Case(std::ostream& os, const std::string& s)
{
    Print_Case_Begin(s, os);
    if (eom.poscst_local.nops() > 0)
        opt.optimize(hcg_detail::column_of(eom.poscst_local), "CstErr_Pos(*)", os);
    Print_Case_End(s, os);
}

inline void Hybrid_Code_Generator::Write_CstErr_Vel_Case(std::ostream& os, const std::string& s)
{
    Print_Case_Begin(s, os);
    if (eom.velcst_local.nops() > 0)
        opt.optimize(hcg_detail::column_of(eom.velcst_local), "CstErr_Vel(*)", os);
    Print_Case_End(s, os);
}

inline void Hybrid_Code_Generator::Write_CstJac_Pos_Case(std::ostream& os, const std::string& s)
{
    Print_Case_Begin(s, os);
    if (eom.poscst_local.nops() > 0)
        opt.optimize(eom.Dc_pos, "CstJac_Pos(*,*)", os);
    Print_Case_End(s, os);
}

inline void Hybrid_Code_Generator::Write_CstJac_Vel_Case(std::ostream& os, const std::string& s)
{
    Print_Case_Begin(s, os);
    if (eom.velcst_local.nops() > 0)
        opt.optimize(eom.Dc_vel, "CstJac_Vel(*,*)", os);
    Print_Case_End(s, os);
}

inline void Hybrid_Code_Generator::Write_Print_Necoords()
{
    std::ofstream file;
    SourceFile_Begin(file, "print_necoords.c", "macro_defs_normal.h");
    for (size_t i = 0; i < eom.ne_coords.nops(); ++i)
        file << "outstream<<" << eom.ne_coords.op(i) << "<<sep;" << std::endl;
    SourceFile_End(file, "macro_undefs_normal.h");
}

#include "hcg_functions.h"
#include "hcg_install.h"
