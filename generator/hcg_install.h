// Members of Hybrid_Code_Generator that write the init files, column keys and shell script,
// and install the output: "mapindex.init", "vars.init", "pars.init", "data_keys.py",
// "data_keys.gp", "shellinit.sh", and the nine shell commands that move the generated files
// into ~/cpp/Trevolt and ~/py/Pirouel.
// Included at the end of Hybrid_Code_Generator.h.
#pragma once

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace hcg_detail {

// The value of an init-file entry. The simulator reads a number after the "=", so a value
// that prints as anything but a number (an exact rational prints as "(1.0/2.0)", a constant
// such as Pi by its name) is written as its floating-point value. Exact integers and
// floating-point numbers are written as they are.
inline GiNaC::ex init_value(const GiNaC::ex& value)
{
    if (GiNaC::is_a<GiNaC::numeric>(value)) {
        const GiNaC::numeric& x = GiNaC::ex_to<GiNaC::numeric>(value);
        if (x.is_integer() || !x.is_rational())
            return value;
    }
    const GiNaC::ex f = GiNaC::evalf(value);
    if (GiNaC::is_a<GiNaC::numeric>(f) && GiNaC::ex_to<GiNaC::numeric>(f).is_real())
        return GiNaC::numeric(GiNaC::ex_to<GiNaC::numeric>(f).to_double());
    return value; // not a number at all: left as declared
}

// The name of the left-hand symbol of a declaration.
inline std::string lhs_name(const GiNaC::ex& rel)
{
    const GiNaC::ex l = rel.lhs();
    if (GiNaC::is_a<GiNaC::symbol>(l))
        return GiNaC::ex_to<GiNaC::symbol>(l).get_name();
    std::ostringstream os;
    os << l;
    return os.str();
}

// The older shell script and its place in the project directory itself.
inline bool older_script(const library_form& form)
{
    return form.script == shell_script::older;
}

} // namespace hcg_detail

// ---- init files -----------------------------------------------------------------------------

inline void Hybrid_Code_Generator::Write_Mapindex_Init()
{
    std::ofstream file;
    SourceFile_Begin(file, "mapindex.init", "");
    for (std::size_t k = 0; k < eom.poincare_map.nops(); ++k)
        file << "mapindx[" << k << "]=" << position(eom.poincare_map.op(k), eom.state_vector) << ";"
             << std::endl;
    SourceFile_End(file, "");
}

namespace hcg_detail {

// name = value, one relation per line, " , " after every line but the last
inline void write_init_lines(std::ostream& os, const GiNaC::lst& rels)
{
    for (std::size_t i = 0; i < rels.nops(); ++i) {
        os << rels.op(i).lhs() << " = " << init_value(rels.op(i).rhs()) << " ";
        if (i + 1 < rels.nops())
            os << " , ";
        os << std::endl;
    }
}

} // namespace hcg_detail

inline void Hybrid_Code_Generator::Write_Vars_Init()
{
    std::ofstream file;
    SourceFile_Begin(file, "vars.init", "");
    hcg_detail::write_init_lines(file, eom.variables);
    SourceFile_End(file, "");
}

inline void Hybrid_Code_Generator::Write_Pars_Init()
{
    std::ofstream file;
    SourceFile_Begin(file, "pars.init", "");
    hcg_detail::write_init_lines(file, eom.parameters);
    SourceFile_End(file, "");
}

// ---- column keys ----------------------------------------------------------------------------

// Columns of a state record: the variables, the Newton-Euler coordinates, the parameters,
// then the printable functions in registry order.
inline void Hybrid_Code_Generator::Print_Data_Keys(std::ostream& os, int base)
{
    const unsigned V = eom.variables.nops();
    const unsigned E = eom.ne_coords.rows();
    const unsigned P = eom.parameters.nops();
    const unsigned b = static_cast<unsigned>(base);
    os << "NUMBODIES" << "=" << eom.num_bodies << std::endl;
    os << "DOF" << "=" << eom.dof << std::endl;
    for (unsigned i = 0; i < V; ++i)
        os << hcg_detail::lhs_name(eom.variables.op(i)) << "=" << i + b << std::endl;
    for (unsigned j = 0; j < E; ++j)
        os << "NE_" << j << "=" << V + j + b << std::endl;
    for (unsigned k = 0; k < P; ++k)
        os << hcg_detail::lhs_name(eom.parameters.op(k)) << "=" << V + E + k + b << std::endl;
    unsigned r = 0;
    for (const function_spec& f : eom.functions)
        if (f.printable)
            os << f.name << "=" << V + E + P + r++ + b << std::endl;
}

inline void Hybrid_Code_Generator::Write_Data_Keys_Py()
{
    std::ofstream file;
    SourceFile_Begin(file, "data_keys.py", "");
    Print_Data_Keys(file, 0);
    SourceFile_End(file, "");
}

inline void Hybrid_Code_Generator::Write_Data_Keys_Gp()
{
    std::ofstream file;
    SourceFile_Begin(file, "data_keys.gp", "");
    Print_Data_Keys(file, 1);
    SourceFile_End(file, "");
}

// ---- shell script ---------------------------------------------------------------------------

// Exports the map coordinates (by map position) and the parameters (by index), runs the
// project's make targets clean and startup, and opens a shell that inherits the variables.
inline void Hybrid_Code_Generator::Write_Shellinit()
{
    std::ofstream file;
    SourceFile_Begin(file, "shellinit.sh", "");
    file << "#!/bin/bash" << std::endl;
    if (hcg_detail::older_script(eom.form))
        file << "PATH=$PATH:`pwd`" << std::endl;
    else
        file << "export PATH=$PATH:`pwd`:`pwd`/scripts" << std::endl;
    for (std::size_t k = 0; k < eom.poincare_map.nops(); ++k)
        file << "export " << eom.poincare_map.op(k) << "=" << k << std::endl;
    file << "echo 'exported variable names.'" << std::endl;
    for (std::size_t k = 0; k < eom.parameters.nops(); ++k)
        file << "export " << hcg_detail::lhs_name(eom.parameters.op(k)) << "=" << k << std::endl;
    file << "echo 'exported parameter names.'" << std::endl;
    file << "echo 'make clean'" << std::endl;
    file << "make clean" << std::endl;
    file << "echo 'backgrounding make process...'" << std::endl;
    file << "make startup" << std::endl;
    file << "echo 'Starting new shell...'" << std::endl;
    file << "bash" << std::endl;
    SourceFile_End(file, "");
}

// ---- installation ---------------------------------------------------------------------------

// Moves the output into the project tree. The saved state Hyb*.init goes before the new init
// files arrive, so that the next tool run starts from them. Directory targets end in "/":
// when a directory is missing, mv then fails instead of renaming the file to its name.
// When any generated file could not be opened the output is incomplete: nothing is moved or
// deleted, the reason is logged and the program ends with status 1.
inline void Hybrid_Code_Generator::Install()
{
    if (!unopened_files.empty()) {
        std::string list;
        for (const std::string& f : unopened_files)
            list += (list.empty() ? "" : " ") + f;
        const std::string why = "ERROR: Hybrid_Code_Generator: Install: installation skipped, " +
                                std::to_string(unopened_files.size()) +
                                " generated file(s) could not be opened: " + list;
        Log_Progress(why);
        std::cout << std::flush;
        std::cerr << why << std::endl;
        std::exit(1);
    }

    const char* const script_target = hcg_detail::older_script(eom.form)
                                          ? "mv -v cfiles/shellinit.sh ~/cpp/Trevolt/"
                                          : "mv -v cfiles/shellinit.sh ~/cpp/Trevolt/scripts/";
    const char* const commands[] = {
        "mv -v cfiles/*.c ~/cpp/Trevolt/cfiles/",
        "mv -v cfiles/*.h ~/cpp/Trevolt/cfiles/",
        "cp -v auto_temporary_declares.h ~/cpp/Trevolt/cfiles/init_declare_temporaries.c",
        "rm -v ~/cpp/Trevolt/files_init/Hyb*.init",
        "mv -v cfiles/*.init ~/cpp/Trevolt/files_init/",
        "mv -v cfiles/*.py ~/py/Pirouel/",
        "mv -v cfiles/*.gp ~/cpp/Trevolt/files_out/",
        "chmod +x cfiles/shellinit.sh",
        script_target,
    };

    std::cout << "\\begin{verbatim}" << std::endl;
    for (const char* command : commands) {
        // the commands' own messages are the report; their status is not examined
        const int status = std::system(command);
        (void)status;
    }
    std::cout << "\\end{verbatim}" << std::endl << std::endl;
}
