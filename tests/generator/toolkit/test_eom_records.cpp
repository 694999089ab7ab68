// Model records: printable rule, multiplier rows, value semantics.
#include "eom_records.h"
#include "symbols.h"

#include "test_support.h"

using namespace GiNaC;

TEST(FunctionSpec, PrintableRule)
{
    const struct {
        const char* type;
        const char* args;
        const char* placement;
        bool asked, expected;
    } rows[] = {
        {"inline double", "", "norm", true, true},
        {"double", "", "norm", true, true},
        {"bool", "", "norm", true, true},
        {"inline bool", "", "norm", true, true},
        {"int", "", "norm", true, true},
        {"inline int", "", "norm", true, true},
        {"inline double", "", "norm", false, false},
        {"inline double", "StateList statein", "norm", true, false},
        {"inline double ", "", "norm", true, false},
        {"inline double", "", "eom", true, false},
        {"inline double", "", "eom_onthefly_force", true, false},
        {"inline dgematrix", "", "norm", true, false},
        {"function_DeltaTE.c", "", "norm", true, false},
        {"Inline double", "", "norm", true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.type) + "|" + r.args + "|" + r.placement);
        const function_spec text(r.type, "f", r.args, std::string("return 1;"), r.placement,
                                 r.asked);
        EXPECT_EQ(text.printable, r.expected);
        const function_spec expr(r.type, "f", r.args, ex(q0), r.placement, r.asked);
        EXPECT_EQ(expr.printable, r.expected);
    }
}

TEST(FunctionSpec, TextAndExpressionForms)
{
    const function_spec text("inline void", "g", "double d", std::string("x=d;"), "norm", false);
    EXPECT_TRUE(text.expr.is_zero());
    EXPECT_EQ(text.source, "x=d;");
    const matrix M(2, 1, lst{q0, q1});
    const function_spec mat("inline dgematrix", "h", "", ex(M), "eom", false);
    EXPECT_TRUE(mat.source.empty());
    EXPECT_TRUE(is_a<matrix>(mat.expr));
    EXPECT_EQ(mat.placement, "eom");

    function_spec s = text;
    s.type = "inline double";
    s.args = "";
    s.set_printable(true);
    EXPECT_TRUE(s.printable);
    s.set_printable(false);
    EXPECT_FALSE(s.printable);
}

TEST(ConstraintState, MultiplierRows)
{
    constraint_state_elem st;
    st.add_poscst("footz", q2, "position");
    st.add_poscst("slot", q1 - q4, "position");
    st.add_velcst("footx", q1_t - q0_t, "velocity");
    EXPECT_EQ(st.find_cstname("footz"), 0);
    EXPECT_EQ(st.find_cstname("slot"), 1);
    EXPECT_EQ(st.find_cstname("footx"), 2);
    EXPECT_EQ(st.find_cstname("nothing"), -1);

    constraint_state_elem both;
    both.add_velcst("c", q0_t, "velocity");
    both.add_poscst("c", q0, "position");
    EXPECT_EQ(both.find_cstname("c"), 0);

    constraint_state_elem twice;
    twice.add_poscst("p", q0, "position");
    twice.add_velcst("v", q0_t, "velocity");
    twice.add_velcst("v", q1_t, "velocity");
    EXPECT_EQ(twice.find_cstname("v"), 1);
}

TEST(ConstraintState, ListsAndCopies)
{
    constraint_state_elem st;
    EXPECT_EQ(st.poscst_list().nops(), 0u);
    st.add_velcst("footx", q1_t, "velocity");
    const lst v = st.velcst_list();
    ASSERT_EQ(v.nops(), 1u);
    EXPECT_TRUE(v.op(0).is_equal(q1_t));

    constraint_state_elem copy = st;
    copy.add_poscst("z", q2, "position");
    copy.add_velcst("w", q3_t, "velocity");
    EXPECT_EQ(st.poscst.size(), 0u);
    EXPECT_EQ(st.velcst.size(), 1u);
    EXPECT_EQ(copy.velcst.size(), 2u);
    EXPECT_EQ(copy.poscst_list().nops(), 1u);
}

TEST(OutgoingEdge, FieldsInOrder)
{
    const outgoing_edge e("guard_footz()<0 && guard_footz_t()<0", "guard_footz,guard_footz_t",
                          "DoImpact(stance);", "cst_force_footz(stance)>0", "ChangeState(stance);",
                          "ChangeState(freefall);");
    EXPECT_EQ(e.condition, "guard_footz()<0 && guard_footz_t()<0");
    EXPECT_EQ(e.rootfunctions, "guard_footz,guard_footz_t");
    EXPECT_EQ(e.action, "DoImpact(stance);");
    EXPECT_EQ(e.branch_condition, "cst_force_footz(stance)>0");
    EXPECT_EQ(e.branch_then, "ChangeState(stance);");
    EXPECT_EQ(e.branch_else, "ChangeState(freefall);");
}
