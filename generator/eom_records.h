// Value records of a model that are not algebra: a registered simulator function, a named
// constraint, the constraints of one contact state and an event edge out of a state.
#pragma once

#include <string>
#include <vector>

#include <ginac/ginac.h>

// One member function that the generated code gives the simulator class.
struct function_spec {
    std::string type;      // return-type text ("inline double"), or the file of a source entry
    std::string name;      // function name; the whole call text for an on-the-fly force
    std::string args;      // parameter-list text, empty for none
    GiNaC::ex expr;        // returned expression or matrix; 0 when the body is text
    std::string source;    // body as source text; empty when an expression is given
    std::string placement; // "norm", "eom" or "eom_onthefly_force"
    bool printable;        // value written as a column of every state record

    // Text form: the body is source text.
    function_spec(const std::string& type_, const std::string& name_, const std::string& args_,
                  const std::string& source_, const std::string& placement_, bool printable_)
        : type(type_), name(name_), args(args_), expr(0), source(source_), placement(placement_),
          printable(false)
    {
        set_printable(printable_);
    }

    // Expression form: the body is an expression or a matrix.
    function_spec(const std::string& type_, const std::string& name_, const std::string& args_,
                  const GiNaC::ex& expr_, const std::string& placement_, bool printable_)
        : type(type_), name(name_), args(args_), expr(expr_), source(), placement(placement_),
          printable(false)
    {
        set_printable(printable_);
    }

    // Printable only for a scalar type, no arguments and placement "norm" (exact comparisons).
    void set_printable(bool asked)
    {
        static const char* const scalar_types[] = {"double",      "inline double", "bool",
                                                   "inline bool", "int",           "inline int"};
        bool scalar = false;
        for (const char* t : scalar_types)
            if (type == t)
                scalar = true;
        printable = scalar && args.empty() && placement == "norm" && asked;
    }
};

// One named constraint: zero while it holds.
struct constraint_elem {
    std::string name; // names the guard and constraint-force functions ("footz")
    GiNaC::ex expr;   // in the coordinates (position) or linear in the velocities (velocity)
    std::string type; // "position" or "velocity"

    constraint_elem(const std::string& name_, const GiNaC::ex& expr_, const std::string& type_)
        : name(name_), expr(expr_), type(type_)
    {
    }
};

// The constraints of one contact state, each kind in declaration order.
struct constraint_state_elem {
    std::vector<constraint_elem> poscst; // position constraints
    std::vector<constraint_elem> velcst; // velocity constraints

    void add_poscst(const std::string& name, const GiNaC::ex& e, const std::string& type)
    {
        poscst.push_back(constraint_elem(name, e, type));
    }

    void add_velcst(const std::string& name, const GiNaC::ex& e, const std::string& type)
    {
        velcst.push_back(constraint_elem(name, e, type));
    }

    GiNaC::lst poscst_list() const
    {
        GiNaC::lst result;
        for (const auto& c : poscst)
            result.append(c.expr);
        return result;
    }

    GiNaC::lst velcst_list() const
    {
        GiNaC::lst result;
        for (const auto& c : velcst)
            result.append(c.expr);
        return result;
    }

    // Row of the named constraint's multiplier after the acceleration rows: position
    // constraints first, then velocity constraints; -1 when the state has no such constraint.
    int find_cstname(const std::string& name) const
    {
        for (size_t i = 0; i < poscst.size(); ++i)
            if (poscst[i].name == name)
                return static_cast<int>(i);
        for (size_t k = 0; k < velcst.size(); ++k)
            if (velcst[k].name == name)
                return static_cast<int>(poscst.size() + k);
        return -1;
    }
};

// One event edge out of a contact state; all fields are source text.
struct outgoing_edge {
    std::string condition;        // fires the event ("guard_footz()<0 && guard_footz_t()<0")
    std::string rootfunctions;    // "", "g" or "g,g_t": zero located before the action
    std::string action;           // statements run when the event fires
    std::string branch_condition; // tested after the action; empty for no branch
    std::string branch_then;      // run when branch_condition holds
    std::string branch_else;      // run otherwise

    outgoing_edge(const std::string& condition_, const std::string& rootfunctions_,
                  const std::string& action_, const std::string& branch_condition_,
                  const std::string& branch_then_, const std::string& branch_else_)
        : condition(condition_), rootfunctions(rootfunctions_), action(action_),
          branch_condition(branch_condition_), branch_then(branch_then_), branch_else(branch_else_)
    {
    }
};
