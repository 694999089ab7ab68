// The model store of a model program: declaration of parameters, initial values, bodies,
// force elements, constraints per contact state, events and user functions, and the symbolic
// derivation of the unconstrained equations M_r q_tt = F_r and of each state's constrained
// system and impact equations. Every declaration and derivation step is logged, in LaTeX, to
// "eom_generator_log.tex" in the working directory.
#pragma once

#include "eom_records.h"
#include "implicit_diff.h"
#include "toolkit.h"
#include "workdir_lock.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <ginac/ginac.h>

// The shell script that installs the generated files. older: line 2 "PATH=$PATH:`pwd`" and the
// script moved into ~/cpp/Trevolt itself; current: "export PATH=$PATH:`pwd`:`pwd`/scripts" and
// the script moved into ~/cpp/Trevolt/scripts.
enum class shell_script { older, current };

// How hand-written source files are registered and declared. none: the declaration writer has
// no source-file form, every registry entry is written as a function; older: Add_Function_Source
// stores the type "source" and the file in name, and an entry whose type contains "source"
// is declared by an include of name; current: the file is stored in type, and an entry whose
// type contains ".c" is declared by an include of type.
enum class source_registration { none, older, current };

// The forms of the library services a model program is built with. Parameters and initial
// values may be declared in bulk (Set_Parameters, Set_Variables) or one by one (Add_Parameter,
// Add_Variable) with any form. Choosing a form creates no algebra symbol.
struct library_form {
    shell_script script = shell_script::current;
    source_registration sources = source_registration::current;
};

class EOM_Generator : public Implicit_Differentiator {
public:
    // dof coordinates (1 to 16), nbodies rigid bodies, largest integration step. Opens the log.
    EOM_Generator(unsigned dof, unsigned nbodies, double max_step,
                  library_form form = library_form{});

    // ---- parameters, initial values, map, initial state (none of these logs or checks) ----
    void Add_Parameter(const GiNaC::ex& rel);
    void Add_Variable(const GiNaC::ex& rel);
    void Set_Parameters(const GiNaC::lst& rels);
    void Set_Variables(const GiNaC::lst& rels);
    void Set_Poincare_Map(const GiNaC::lst& syms);
    void Set_State_Init(const std::string& state);

    // ---- bodies and force elements ----
    void Add_Body(const GiNaC::ex& m, const GiNaC::matrix& inertia, const GiNaC::matrix& rcm,
                  const GiNaC::matrix& orient, const GiNaC::matrix& F);
    void Add_LeafSpring(const GiNaC::matrix& v, const GiNaC::matrix& K);
    void Add_DampingMatrix(const GiNaC::matrix& v, const GiNaC::matrix& C);
    void Add_Acceleration_Field(const GiNaC::ex& g);
    GiNaC::matrix RCM_Body(int i) const;
    GiNaC::matrix Body_Force_XForm(int i, const GiNaC::ex& r) const;
    GiNaC::matrix Get_T() const;

    // ---- constraints and events ----
    void Add_Constraint(const std::string& state, const std::string& type, const std::string& name,
                        const GiNaC::ex& e);
    void Add_Event(const std::string& state, const std::string& condition,
                   const std::string& rootfunctions, const std::string& action,
                   const std::string& branch_condition, const std::string& branch_then,
                   const std::string& branch_else);

    // ---- function registry (Body: std::string or char const* text, GiNaC::ex, GiNaC::matrix) ----
    template <class Body>
    void _Add_Function(std::vector<function_spec>& registry, const std::string& type,
                       const std::string& name, const std::string& args, Body body,
                       const std::string& placement, bool printable);
    template <class Body>
    void Add_Function(const std::string& type, const std::string& name, const std::string& args,
                      Body body);
    template <class Body>
    void Add_Function_Printable(const std::string& type, const std::string& name,
                                const std::string& args, Body body);
    template <class Body>
    void Add_Function_EOM(const std::string& type, const std::string& name, const std::string& args,
                          Body body);
    template <class Body>
    void Add_OnTheFly_Force(const std::string& type, const std::string& call,
                            const std::string& args, Body body);
    void Add_Function_Source(const std::string& file);
    void Add_Function_Printable_Source(const std::string& file, const std::string& name);
    void Add_Function_EOM_Source(const std::string& file);
    void Add_OnTheFly_Force_Source(const std::string& file, const std::string& call);

    // ---- derivation ----
    void Generate_Base_System();
    bool Self_Check();
    void Generate_System(const std::string& state);

    bool base_system_valid;       // set by Generate_Base_System: M_r, F_r and q are non-empty
    unsigned dof;                 // n, number of generalised coordinates
    double max_time_step;         // largest integration step (IntTimeStepMax)
    unsigned num_bodies;          // B, number of rigid bodies
    GiNaC::lst symbol_table;      // the 132 global coordinate-family symbols, index by index
    GiNaC::lst variables;         // initial values: relations coordinate/velocity == value
    GiNaC::lst poincare_map;      // symbols forming the Poincare map state, in map order
    GiNaC::lst parameter_symbols; // parameter symbols; parameter j is entry j
    GiNaC::lst parameters;        // relations parameter == value, same order
    GiNaC::ex virtual_power;      // virtual power of non-conservative forces, linear in delta_q_t
    GiNaC::ex potential_energy;   // potential of spring and acceleration field
    GiNaC::matrix state_vector;   // [q; q_t], 2n x 1
    GiNaC::matrix q;              // coordinates, n x 1
    GiNaC::matrix q_t;            // velocities, n x 1
    GiNaC::matrix q_tt;           // accelerations, n x 1
    GiNaC::matrix delta_q_t;      // velocity variations, n x 1
    GiNaC::matrix M_ne;           // block-diagonal Newton-Euler mass matrix, 6B x 6B
    GiNaC::matrix F_ne;           // applied Newton-Euler forces and torques, 6B x 1
    GiNaC::matrix ne_coords;      // per body: centre of mass (3), orientation angles (3); 6B x 1
    GiNaC::matrix T;              // Jacobian of ne_coords by the coordinates, 6B x n
    GiNaC::matrix M_r;            // reduced mass matrix, n x n
    GiNaC::matrix F_r;            // reduced generalised force, n x 1
    GiNaC::matrix F_power;        // generalised force of the virtual power, n x 1
    GiNaC::matrix F_potential;    // generalised force of the potential, n x 1
    GiNaC::matrix h;              // velocity part of the Newton-Euler accelerations, 6B x 1
    GiNaC::matrix C_r;            // velocity-coefficient matrix (logged only), n x n
    GiNaC::matrix K_r;            // stiffness matrix (logged only), n x n
    GiNaC::matrix Dc_pos;         // Jacobian of the state's position constraints, p x n
    GiNaC::matrix Dc_vel;         // Jacobian of the state's velocity-level constraints, m x n
    GiNaC::matrix hc;             // velocity term of the constraint accelerations, m x 1
    GiNaC::matrix constrained_matrix;     // [[M_r, Dc_vel^T], [Dc_vel, 0]], (n+m) x (n+m)
    GiNaC::matrix constrained_rhs;        // [F_r; -hc], (n+m) x 1
    GiNaC::matrix impact_rhs;             // [M_r q_t; 0], (n+m) x 1
    std::vector<function_spec> functions; // function registry, registration order
    std::map<std::string, constraint_state_elem> constraints; // constraints per state name
    std::vector<std::string> state_names; // contact states, sorted, no repeats (StateList order)
    std::string state_init;               // initial contact state
    std::vector<std::string> constraint_names; // declared constraint names, sorted, no repeats
    GiNaC::lst poscst_local; // position constraints of the state last passed to Generate_System
    GiNaC::lst
        velcst_local; // its velocity-level constraints: d/dt of poscst_local, then velocity ones
    std::map<std::string, std::vector<outgoing_edge>> events; // event edges per state, in order
    std::ofstream log_file;  // "eom_generator_log.tex", LaTeX print mode
    library_form form;       // the shell script and the source registration of the build

private:
    // "\[", label, value, "\]" and an empty line.
    void log_entry(const std::string& label, const GiNaC::ex& value);
    static void sort_unique(std::vector<std::string>& names);
};

// ============================================================================================

namespace eom_detail {

inline GiNaC::matrix zeros(unsigned r, unsigned c)
{
    return GiNaC::matrix(r, c);
}

inline GiNaC::matrix unit3()
{
    return GiNaC::matrix(3, 3, GiNaC::lst{1, 0, 0, 0, 1, 0, 0, 0, 1});
}

inline GiNaC::matrix to_matrix(const GiNaC::ex& e)
{
    return toolkit_detail::as_matrix(e);
}

// Evaluated and expanded, entry by entry.
inline GiNaC::matrix expanded(const GiNaC::matrix& M)
{
    GiNaC::matrix R(M.rows(), M.cols());
    for (unsigned i = 0; i < M.rows(); ++i)
        for (unsigned j = 0; j < M.cols(); ++j)
            R(i, j) = GiNaC::expand(M(i, j));
    return R;
}

inline GiNaC::matrix diagonal3(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c)
{
    return GiNaC::matrix(3, 3, GiNaC::lst{a, 0, 0, 0, b, 0, 0, 0, c});
}

// A body index outside the model would read outside ne_coords or size a zero block by a
// wrapped-around count.
[[noreturn]] inline void bad_body_index(const char* who, int i, int bodies)
{
    std::cerr << who << ": body index " << i << " outside 0 to " << bodies - 1 << std::endl;
    std::exit(1);
}

} // namespace eom_detail

inline EOM_Generator::EOM_Generator(unsigned dof_, unsigned nbodies, double max_step,
                                    library_form form_)
    : Implicit_Differentiator(), base_system_valid(false), dof(dof_), max_time_step(max_step),
      num_bodies(nbodies), virtual_power(0), potential_energy(0), form(form_)
{
    // Two implicit-differentiation functions per coordinate, 33 in the table.
    if (dof < 1 || dof > toolkit_max_coordinates) {
        std::cerr << "EOM_Generator: the number of coordinates must be between 1 and "
                  << toolkit_max_coordinates << ", got " << dof << std::endl;
        std::exit(1);
    }

    for (unsigned i = 0; i < toolkit_symbol_count; ++i)
        for (unsigned k = 0; k < 4; ++k)
            symbol_table.append(*toolkit_coordinate_family[i][k]);

    q = generate_ex_vector(dof, "q*", symbol_table);
    q_t = generate_ex_vector(dof, "q*_t", symbol_table);
    q_tt = generate_ex_vector(dof, "q*_tt", symbol_table);
    delta_q_t = generate_ex_vector(dof, "delta_q*_t", symbol_table);

    state_vector = concat_vectors(q, q_t);
    Implicit_Set_Variables(concat_vectors(q, q_t), concat_vectors(q_t, q_tt));

    F_ne = eom_detail::zeros(0, 0);
    M_ne = eom_detail::zeros(0, 0);
    ne_coords = eom_detail::zeros(0, 0);

    generator_detail::lock_working_directory();
    log_file.open("eom_generator_log.tex", std::ios::out | std::ios::trunc);
    log_file << GiNaC::latex;
    log_file << "\\textbf{************ EOM Generator output ********************************}"
             << "\n"
             << std::endl;
}

inline void EOM_Generator::log_entry(const std::string& label, const GiNaC::ex& value)
{
    log_file << "\\[" << label << value << "\\]"
             << "\n"
             << std::endl;
}

inline void EOM_Generator::sort_unique(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// ---- parameters, initial values, map, initial state ----------------------------------------

inline void EOM_Generator::Add_Parameter(const GiNaC::ex& rel)
{
    parameters.append(rel);
    parameter_symbols.append(rel.lhs());
}

inline void EOM_Generator::Add_Variable(const GiNaC::ex& rel)
{
    variables.append(rel);
}

inline void EOM_Generator::Set_Parameters(const GiNaC::lst& rels)
{
    parameters = rels;
    parameter_symbols = lhs_list(rels);
}

inline void EOM_Generator::Set_Variables(const GiNaC::lst& rels)
{
    variables = rels;
}

inline void EOM_Generator::Set_Poincare_Map(const GiNaC::lst& syms)
{
    poincare_map = syms;
}

inline void EOM_Generator::Set_State_Init(const std::string& state)
{
    state_init = state;
}

// ---- bodies and force elements -------------------------------------------------------------

inline void EOM_Generator::Add_Body(const GiNaC::ex& m, const GiNaC::matrix& inertia,
                                    const GiNaC::matrix& rcm, const GiNaC::matrix& orient,
                                    const GiNaC::matrix& F)
{
    using eom_detail::zeros;
    const GiNaC::matrix mass_block = eom_detail::diagonal3(m, m, m);

    // 3 entries: the diagonal; 9 entries: the full matrix, read row-major; otherwise zero.
    GiNaC::matrix inertia_block = zeros(3, 3);
    if (inertia.nops() == 3)
        inertia_block = eom_detail::diagonal3(inertia.op(0), inertia.op(1), inertia.op(2));
    else if (inertia.nops() == 9)
        inertia_block = GiNaC::matrix(3, 3, matrix_to_lst(inertia));

    const GiNaC::matrix body = blockmatrix_to_matrix(
        2, 2, GiNaC::lst{mass_block, zeros(3, 3), zeros(3, 3), inertia_block});
    M_ne = blockmatrix_to_matrix(
        2, 2, GiNaC::lst{M_ne, zeros(M_ne.rows(), 6), zeros(6, M_ne.cols()), body});

    log_file << "added body: "
             << "\\["
             << "mass=" << m << ", inertia=" << inertia << ", rcm=" << rcm << ", orient=" << orient
             << "\\]"
             << "\n"
             << std::endl;

    F_ne = concat_vectors(F_ne, F);
    ne_coords = concat_vectors(ne_coords, rcm, orient);
}

inline void EOM_Generator::Add_LeafSpring(const GiNaC::matrix& v, const GiNaC::matrix& K)
{
    const GiNaC::matrix J = ImplicitJacobian(v, q_t);
    auto entry = [this](const char* label, const GiNaC::ex& value) {
        log_file << label << value << "\\]"
                 << "\n"
                 << std::endl;
    };
    entry("mag c: \\[", 0);
    entry("mag t: \\[", 0);
    entry("mag vec: \\[", v);
    entry("mag jac: \\[", J);
    entry("mag jac * transpose(mag jac): \\[", J.mul(J.transpose()));
    entry("kmat: \\[", K);
    const GiNaC::matrix Kv = K.mul(v);
    entry("temp: \\[", Kv);
    entry("K: \\[", coeff_matrix(Kv, q, false));
    const GiNaC::ex P = v.transpose().mul(Kv)(0, 0) / 2;
    entry("temp: \\[", P);
    entry("added leaf spring potential: \\[", P);
    potential_energy += P;
}

inline void EOM_Generator::Add_DampingMatrix(const GiNaC::matrix& v, const GiNaC::matrix& C)
{
    const GiNaC::matrix J = ImplicitJacobian(v, q_t);
    const GiNaC::matrix A = C.mul(J.mul(q_t));
    const GiNaC::matrix D = J.mul(delta_q_t);
    auto sizes = [this](const char* label, const GiNaC::matrix& X) {
        log_file << label << X << " r,c=" << X.rows() << "," << X.cols() << "\\]"
                 << "\n"
                 << std::endl;
        log_file << label << " r,c=" << X.rows() << "," << X.cols() << "\\]"
                 << "\n"
                 << std::endl;
    };
    sizes("1: \\[", A);
    sizes("2: \\[", D);
    const GiNaC::ex P = -A.transpose().mul(D)(0, 0);
    virtual_power += P;
    log_file << "added damper matrix virtual power: \\[" << P << "\\]"
             << "\n"
             << std::endl;
}

inline void EOM_Generator::Add_Acceleration_Field(const GiNaC::ex& g)
{
    GiNaC::lst G;
    for (unsigned b = 0; b < num_bodies; ++b) {
        for (size_t i = 0; i < g.nops(); ++i)
            G.append(g.op(i));
        if (g.nops() == 3) {
            G.append(0);
            G.append(0);
            G.append(0);
        } else {
            log_file << "ERROR: Set_Acceleration_Field(): wrong size input vector"
                     << "\n"
                     << std::endl;
        }
    }
    // A field of the wrong size is laid out body after body as given, cut or padded with
    // zeros to 6B rows.
    const unsigned rows = 6 * num_bodies;
    GiNaC::matrix Gm(rows, 1);
    for (unsigned i = 0; i < rows && i < G.nops(); ++i)
        Gm(i, 0) = G.op(i);
    const GiNaC::ex P = -M_ne.mul(Gm).transpose().mul(ne_coords)(0, 0);
    potential_energy += P;
}

inline GiNaC::matrix EOM_Generator::RCM_Body(int i) const
{
    const int declared = static_cast<int>(ne_coords.rows() / 6);
    if (i < 0 || i >= declared)
        eom_detail::bad_body_index("RCM_Body", i, declared);
    const unsigned b = 6 * static_cast<unsigned>(i);
    return GiNaC::matrix(3, 1,
                         GiNaC::lst{ne_coords(b, 0), ne_coords(b + 1, 0), ne_coords(b + 2, 0)});
}

inline GiNaC::matrix EOM_Generator::Body_Force_XForm(int i, const GiNaC::ex& r) const
{
    if (i < 0 || i >= static_cast<int>(num_bodies))
        eom_detail::bad_body_index("Body_Force_XForm", i, static_cast<int>(num_bodies));
    const unsigned before = 6 * static_cast<unsigned>(i);
    const unsigned after = 6 * (num_bodies - static_cast<unsigned>(i) - 1);
    return blockmatrix_to_matrix(4, 1,
                                 GiNaC::lst{eom_detail::zeros(before, 3), eom_detail::unit3(),
                                            cross_mat(r), eom_detail::zeros(after, 3)});
}

inline GiNaC::matrix EOM_Generator::Get_T() const
{
    return ImplicitJacobian(ne_coords, q_t);
}

// ---- constraints and events ----------------------------------------------------------------

inline void EOM_Generator::Add_Constraint(const std::string& state, const std::string& type,
                                          const std::string& name, const GiNaC::ex& e)
{
    if (type == "position")
        constraints[state].add_poscst(name, e, type);
    else if (type == "velocity")
        constraints[state].add_velcst(name, e, type);

    state_names.push_back(state);
    sort_unique(state_names);

    if (!name.empty() && std::find(constraint_names.begin(), constraint_names.end(), name) ==
                             constraint_names.end()) {
        if (type == "position") {
            Add_Function_Printable<GiNaC::ex>("inline double", "guard_" + name, "", e);
            Add_Function_Printable<GiNaC::ex>("inline double", "guard_" + name + "_t", "",
                                              ImplicitDiff(e));
            Add_Function_Printable<GiNaC::ex>("inline double", "guard_" + name + "_tt", "",
                                              ImplicitDiff(e, 2));
        } else if (type == "velocity") {
            Add_Function_Printable<GiNaC::ex>("inline double", "guard_" + name + "_t", "", e);
            Add_Function_Printable<GiNaC::ex>("inline double", "guard_" + name + "_tt", "",
                                              ImplicitDiff(e));
        }
        constraint_names.push_back(name);
        sort_unique(constraint_names);
    }

    log_file << "added constraint: " << state << ": " << type << ": " << name << ": $" << e << "$"
             << "\n"
             << std::endl;
}

inline void EOM_Generator::Add_Event(const std::string& state, const std::string& condition,
                                     const std::string& rootfunctions, const std::string& action,
                                     const std::string& branch_condition,
                                     const std::string& branch_then, const std::string& branch_else)
{
    events[state].push_back(outgoing_edge(condition, rootfunctions, action, branch_condition,
                                          branch_then, branch_else));
    log_file << "event definition: "
             << "\\verb@"
             << "\t" << state << " -> "
             << "(" << branch_then << " or " << branch_else << ")"
             << "@"
             << "\n"
             << std::endl;
}

// ---- function registry ---------------------------------------------------------------------

template <class Body>
void EOM_Generator::_Add_Function(std::vector<function_spec>& registry, const std::string& type,
                                  const std::string& name, const std::string& args, Body body,
                                  const std::string& placement, bool printable)
{
    log_file << "function definition:"
             << "\\begin{verbatim}"
             << "placement: " << placement << ": " << type << " " << name << " (" << args << "){";
    if constexpr (std::is_convertible_v<Body, std::string>) {
        const std::string text(body);
        registry.push_back(function_spec(type, name, args, text, placement, printable));
        log_file << text;
    } else {
        const GiNaC::ex e(body);
        registry.push_back(function_spec(type, name, args, e, placement, printable));
        log_file << e;
    }
    log_file << "} "
             << "\\end{verbatim}"
             << "\n"
             << std::endl;
}

template <class Body>
void EOM_Generator::Add_Function(const std::string& type, const std::string& name,
                                 const std::string& args, Body body)
{
    _Add_Function<Body>(functions, type, name, args, body, "norm", false);
}

template <class Body>
void EOM_Generator::Add_Function_Printable(const std::string& type, const std::string& name,
                                           const std::string& args, Body body)
{
    _Add_Function<Body>(functions, type, name, args, body, "norm", true);
}

template <class Body>
void EOM_Generator::Add_Function_EOM(const std::string& type, const std::string& name,
                                     const std::string& args, Body body)
{
    _Add_Function<Body>(functions, type, name, args, body, "eom", false);
}

template <class Body>
void EOM_Generator::Add_OnTheFly_Force(const std::string& type, const std::string& call,
                                       const std::string& args, Body body)
{
    _Add_Function<Body>(functions, type, call, args, body, "eom_onthefly_force", false);
}

inline void EOM_Generator::Add_Function_Source(const std::string& file)
{
    if (form.sources == source_registration::older)
        _Add_Function<std::string>(functions, "source", file, "", "", "norm", false);
    else
        _Add_Function<std::string>(functions, file, "", "", "", "norm", false);
}

inline void EOM_Generator::Add_Function_Printable_Source(const std::string& file,
                                                         const std::string& name)
{
    _Add_Function<std::string>(functions, file, name, "", "", "norm", true);
}

inline void EOM_Generator::Add_Function_EOM_Source(const std::string& file)
{
    _Add_Function<std::string>(functions, file, "", "", "", "eom", false);
}

inline void EOM_Generator::Add_OnTheFly_Force_Source(const std::string& file,
                                                     const std::string& call)
{
    _Add_Function<std::string>(functions, file, call, "", "", "eom_onthefly_force", false);
}

// ---- derivation ----------------------------------------------------------------------------

inline void EOM_Generator::Generate_Base_System()
{
    using eom_detail::expanded;
    using eom_detail::to_matrix;

    log_file << "Generate Base System: "
             << "\n"
             << std::endl;
    log_entry("M_{ne}=", M_ne);
    log_entry("F_{ne}=", F_ne);
    log_entry("Trans=", ne_coords);

    T = ImplicitJacobian(ne_coords, q_t);
    log_entry("T=", T);

    const GiNaC::matrix Tt = T.transpose();
    M_r = trigsimp(Tt.mul(M_ne).mul(T));
    log_entry("M_r=", M_r);

    const GiNaC::matrix ne_tt = to_matrix(ImplicitDiff(ne_coords, 2));
    h = expanded(ne_tt.sub(T.mul(q_tt)));
    log_entry("h=", h);

    F_power = gradient_vector(virtual_power, delta_q_t);
    log_entry("F_{power}=", F_power);

    F_potential = gradient_vector(-potential_energy, q);
    log_entry("F_{potential}=", F_potential);

    F_r = Tt.mul(F_ne.sub(M_ne.mul(h))).add(F_power).add(F_potential);
    log_entry("F_r=", F_r);

    K_r = coeff_matrix(F_r, q, true).mul_scalar(-1);
    log_file << "\\["
             << "K_r(" << K_r.rows() << "," << K_r.cols() << ")=" << K_r << "\\]"
             << "\n"
             << std::endl;

    log_entry("K_r symmetric?", GiNaC::ex(K_r) - GiNaC::ex(K_r.transpose()));

    const GiNaC::matrix T_t = to_matrix(ImplicitDiff(T));
    C_r = Tt.mul(M_ne.mul(T_t).sub(coeff_matrix(F_ne, q_t, false)))
              .sub(coeff_matrix(F_power.add(F_potential), q_t, false));
    log_file << "\\["
             << "C_r(" << C_r.rows() << "," << C_r.cols() << ")=" << C_r << "\\]"
             << "\n"
             << std::endl;

    // Consistency residuals: written for the reader, never tested.
    log_entry("h:CHECKZERO=", expanded(T_t.mul(q_t).sub(h)));
    log_file << "Cr matrix check does not work because coefficient matrix is not uniquely "
                "definied for quadratic form."
             << "\n"
             << std::endl;
    log_entry("Cr:matrixCHECKZERO=", expanded(coeff_matrix(F_r, q_t, false).add(C_r)));
    log_file << "Cr product check works only if coeff matrix is allowed to factor squared terms "
                "(hence bool flag)."
             << "\n"
             << std::endl;
    log_file << "In general it will fail if for some reason higher powers of state variables "
                "appear."
             << "\n"
             << std::endl;
    log_entry("Cr:productCHECKZERO=",
              expanded(coeff_matrix(F_r, q_t, true).mul(q_t).add(C_r.mul(q_t))));
    log_entry("Kr:CHECKZERO=", expanded(coeff_matrix(F_r, q, true).add(K_r)));
    log_entry("Kr:CHECKZERO=", expanded(expanded(K_r.mul(q)).add(F_potential)));

    base_system_valid = M_r.nops() > 0 && F_r.nops() > 0 && q.nops() > 0;
}

inline bool EOM_Generator::Self_Check()
{
    if (base_system_valid && state_names.empty()) {
        state_names.push_back("alive");
        Set_State_Init("alive");
    }
    return base_system_valid;
}

inline void EOM_Generator::Generate_System(const std::string& state)
{
    using eom_detail::expanded;
    using eom_detail::to_matrix;
    using eom_detail::zeros;

    log_file << "Generate System: state "
             << "\\verb@" << state << "@"
             << "\n"
             << std::endl;

    if (!Self_Check()) {
        log_file << "\\verb@"
                 << "ERROR: Generate_Constrained_System: failed self check"
                 << "@" << std::endl;
        std::exit(1);
    }

    if (!constraints.empty()) {
        poscst_local = constraints[state].poscst_list();
        velcst_local = constraints[state].velcst_list();
    } else {
        log_file << "Generate System: no constraints"
                 << "\n"
                 << std::endl;
        poscst_local = GiNaC::lst{};
        velcst_local = GiNaC::lst{};
    }
    log_entry("poscst_{local}=", poscst_local);
    log_entry("velcst_{local}=", velcst_local);

    velcst_local = concat_lists(ImplicitDiff(poscst_local), velcst_local);
    log_entry("velcst_{local}=", velcst_local);

    const unsigned m = static_cast<unsigned>(velcst_local.nops());

    Dc_pos = trigsimp(ImplicitJacobian(poscst_local, q_t));
    Dc_vel = trigsimp(ImplicitJacobian(velcst_local, q_tt));
    log_entry("Dc_{pos}=", Dc_pos);
    log_entry("Dc_{vel}=", Dc_vel);

    const GiNaC::matrix hc_raw = to_matrix(ImplicitDiff(Dc_vel.mul(q_t))).sub(Dc_vel.mul(q_tt));
    hc = trigsimp(expanded(hc_raw));
    log_entry("hc=", hc);

    constrained_matrix =
        blockmatrix_to_matrix(2, 2, GiNaC::lst{M_r, Dc_vel.transpose(), Dc_vel, zeros(m, m)});
    constrained_rhs = blockmatrix_to_matrix(2, 1, GiNaC::lst{F_r, hc.mul_scalar(-1)});
    impact_rhs = blockmatrix_to_matrix(2, 1, GiNaC::lst{M_r.mul(q_t), zeros(m, 1)});
}
