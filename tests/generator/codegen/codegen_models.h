// Small models for the code generator's tests, each with equations that are known by hand:
//   pendulum  one body on a rod of length l turning about y by q0, gravity g along -z; no
//             constraint, so the single state "alive".
//   mass      a point mass at (q0, 0, q1) under gravity; state "stance" holds it on z = 0 by
//             the position constraint footz = q1, state "freefall" has no constraint.
//   rolling   a wheel of radius r at (q0, 0, r), turned by q1, driven by a field a along x and
//             an on-the-fly force add_push; state "rolling" has the velocity constraint
//             roll = q0_t - r q1_t, state "sliding" none.
//   bare      a mass 2 at (0, 0, q0) under a unit field along -z, declared without any
//             parameter.
#pragma once

#include "EOM_Generator.h"

#include <memory>
#include <string>

namespace codegen_models {

inline GiNaC::matrix col(const GiNaC::lst& entries)
{
    return GiNaC::matrix(static_cast<unsigned>(entries.nops()), 1, entries);
}

// Parameter order (the index of each in Parameters):
//   pendulum: m l i0 g; mass: m g; rolling: m i0 r a g push
inline std::unique_ptr<EOM_Generator> make_model(const std::string& name)
{
    using GiNaC::lst;
    const GiNaC::matrix zero3 = col(lst{0, 0, 0}), zero6 = col(lst{0, 0, 0, 0, 0, 0});
    std::unique_ptr<EOM_Generator> eom;
    if (name == "pendulum") {
        eom.reset(new EOM_Generator(1, 1, 0.005));
        GiNaC::symbol m("m"), l("l"), i0("i0"), g("g");
        eom->Add_Parameter(m == 2.0);
        eom->Add_Parameter(l == 0.5);
        eom->Add_Parameter(i0 == 0.1);
        eom->Add_Parameter(g == 9.81);
        eom->Add_Variable(q0 == 0.3);
        eom->Add_Variable(q0_t == 0.0);
        eom->Set_Poincare_Map(lst{q0, q0_t});
        eom->Add_Body(m, col(lst{0, i0, 0}), col(lst{l * GiNaC::sin(q0), 0, l * GiNaC::cos(q0)}),
                      col(lst{0, q0, 0}), zero6);
        eom->Add_Acceleration_Field(lst{0, 0, -g});
    } else if (name == "mass") {
        eom.reset(new EOM_Generator(2, 1, 0.001));
        GiNaC::symbol m("m"), g("g");
        eom->Add_Parameter(m == 1.5);
        eom->Add_Parameter(g == 9.81);
        eom->Add_Variable(q0 == 0.0);
        eom->Add_Variable(q1 == 1.0);
        eom->Add_Variable(q0_t == 0.5);
        eom->Add_Variable(q1_t == 0.0);
        eom->Set_Poincare_Map(lst{q0, q1, q0_t, q1_t});
        eom->Add_Body(m, zero3, col(lst{q0, 0, q1}), zero3, zero6);
        eom->Add_Acceleration_Field(lst{0, 0, -g});
        eom->Add_Constraint("stance", "position", "footz", q1);
        eom->Add_Constraint("freefall", "none", "", 0);
        eom->Set_State_Init("freefall");
        eom->Add_Event("freefall", "guard_footz()<0 && guard_footz_t()<0", "guard_footz,guard_footz_t",
                       "DoImpact(stance);", "", "", "");
        eom->Add_Event("stance", "cst_force_footz()<0", "cst_force_footz", "ChangeState(freefall);",
                       "", "", "");
    } else if (name == "rolling") {
        eom.reset(new EOM_Generator(2, 1, 0.005));
        GiNaC::symbol m("m"), i0("i0"), r("r"), a("a"), g("g"), push("push");
        eom->Add_Parameter(m == 1.0);
        eom->Add_Parameter(i0 == 0.02);
        eom->Add_Parameter(r == 0.2);
        eom->Add_Parameter(a == 0.5);
        eom->Add_Parameter(g == 9.81);
        eom->Add_Parameter(push == 0.0);
        eom->Add_Variable(q0 == 0.0);
        eom->Add_Variable(q1 == 0.0);
        eom->Add_Variable(q0_t == 1.0);
        eom->Add_Variable(q1_t == 5.0);
        eom->Set_Poincare_Map(lst{q0_t, q1_t});
        eom->Add_Body(m, col(lst{0, i0, 0}), col(lst{q0, 0, r}), col(lst{0, q1, 0}), zero6);
        eom->Add_Acceleration_Field(lst{a, 0, -g});
        eom->Add_Constraint("rolling", "velocity", "roll", q0_t - r * q1_t);
        eom->Add_Constraint("sliding", "none", "", 0);
        eom->Set_State_Init("rolling");
        eom->Add_OnTheFly_Force<char const*>("inline void", "add_push(InVec,MATTemp)",
                                             "dcovector InVec, dgematrix MAT", "RHS(0)+=push;");
    } else if (name == "bare") {
        eom.reset(new EOM_Generator(1, 1, 0.005));
        eom->Add_Variable(q0 == 0);
        eom->Add_Variable(q0_t == 0);
        eom->Set_Poincare_Map(lst{q0});
        eom->Add_Body(2, zero3, col(lst{0, 0, q0}), zero3, zero6);
        eom->Add_Acceleration_Field(lst{0, 0, -1});
    }
    return eom;
}

} // namespace codegen_models
