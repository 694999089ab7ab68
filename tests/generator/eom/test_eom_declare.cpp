// EOM_Generator: construction, declarations, bodies and force elements, constraints, events,
// the function registry, and what each writes to "eom_generator_log.tex".
#include "EOM_Generator.h"

#include <sys/stat.h>

#include <sstream>

#include "test_support.h"

using namespace GiNaC;
using test_support::col;
using test_support::exactly_equal;
using test_support::read_file;
using test_support::run_in_child;

namespace {

// The name is relative, so the generator and the tests must run in the same current directory for
// read_file to find the log.
const char* const log_name = "eom_generator_log.tex";
// The text a log holds straight after construction. Comparing the whole file with it shows that
// the calls in between logged nothing.
const std::string header =
    "\\textbf{************ EOM Generator output ********************************}\n\n";

// Expected log texts are built with GiNaC's own latex printer, not typed out. GiNaC chooses the
// order of terms itself, so a hand-written sum could differ from the log although the expressions
// are the same.
std::string tex(const ex& e)
{
    std::ostringstream os;
    os << latex << e;
    return os.str();
}

bool file_exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Returns what follows the header. If the log does not start with the header, the whole text comes
// back behind a "<no header>" mark, so a comparison fails and shows what was found. The
// generator's stream is still open when this runs, so the caller must flush log_file first.
std::string log_after_header()
{
    const std::string s = read_file(log_name);
    return s.compare(0, header.size(), header) == 0 ? s.substr(header.size()) : "<no header>" + s;
}

// Serves as a zero position, zero angles and, as a 3 x 1 column, a zero inertia diagonal.
const matrix zero3 = col({0, 0, 0});
// GiNaC fills a matrix given only its dimensions with zeros. These are the six load entries of an
// unloaded body, three forces and three moments.
const matrix zero6 = matrix(6, 1);

class Declare : public test_support::ScratchDir {};

} // namespace

// ---- construction --------------------------------------------------------------------------

TEST_F(Declare, ConstructionBindsTheGlobalSymbols)
{
    EOM_Generator eom(6, 2, 0.005);
    ASSERT_EQ(eom.q.rows(), 6u);
    // GiNaC compares symbols by identity and not by name, so these checks pass only if the
    // generator uses the global symbols themselves. A new symbol that also prints as q0 would
    // fail.
    const symbol* expected[] = {&q0, &q1, &q2, &q3, &q4, &q5};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_TRUE(eom.q(i, 0).is_equal(*expected[i]));
        // In each row of the family table, columns 1, 2 and 3 hold the velocity, the acceleration
        // and the virtual velocity of coordinate i.
        EXPECT_TRUE(eom.q_t(i, 0).is_equal(*toolkit_coordinate_family[i][1]));
        EXPECT_TRUE(eom.q_tt(i, 0).is_equal(*toolkit_coordinate_family[i][2]));
        EXPECT_TRUE(eom.delta_q_t(i, 0).is_equal(*toolkit_coordinate_family[i][3]));
    }
    // The state vector holds the positions first and then the velocities: with 6 coordinates it
    // has 2 * 6 = 12 rows, and row 7 = 6 + 1 is q1_t.
    EXPECT_EQ(eom.state_vector.rows(), 12u);
    EXPECT_TRUE(eom.state_vector(7, 0).is_equal(q1_t));
    EXPECT_TRUE(eom.ImplicitDiff(q3).is_equal(q3_t));
    EXPECT_TRUE(eom.ImplicitDiff(q3_t).is_equal(q3_tt));
    // The chain of time derivatives ends at the acceleration. Differentiating q3_tt gives zero, as
    // there is no symbol for a third derivative.
    EXPECT_TRUE(eom.ImplicitDiff(q3_tt).is_zero());
    // The Newton-Euler matrices start with no rows, although two bodies were announced to the
    // constructor. Rows come only with Add_Body.
    EXPECT_EQ(eom.M_ne.rows(), 0u);
    EXPECT_EQ(eom.M_ne.cols(), 0u);
    EXPECT_EQ(eom.F_ne.rows(), 0u);
    EXPECT_EQ(eom.ne_coords.rows(), 0u);
    // A default GiNaC matrix is 1 x 1 and zero, not empty, so a matrix that has not been computed
    // yet shows up as one row here. M_ne above really has no rows.
    EXPECT_EQ(eom.M_r.rows(), 1u);
    EXPECT_TRUE(eom.M_r(0, 0).is_zero());
    EXPECT_TRUE(eom.constrained_matrix(0, 0).is_zero());
    EXPECT_FALSE(eom.base_system_valid);
    EXPECT_EQ(eom.dof, 6u);
    EXPECT_EQ(eom.num_bodies, 2u);
    EXPECT_DOUBLE_EQ(eom.max_time_step, 0.005);
    EXPECT_TRUE(eom.virtual_power.is_zero());
    EXPECT_TRUE(eom.potential_energy.is_zero());
    EXPECT_TRUE(eom.state_init.empty());
    // The fourth constructor argument was left out, so this pins its default: the current form for
    // both the script and the sources.
    EXPECT_TRUE(eom.form.script == shell_script::current);
    EXPECT_TRUE(eom.form.sources == source_registration::current);

    // The table covers all 33 coordinate families, q0 to q32, with four symbols each: 33 * 4 =
    // 132. It does not shrink to the 6 coordinates in use. Symbol j of family i is at 4 * i + j,
    // so delta_q32_t is at 4 * 32 + 3 = 131.
    ASSERT_EQ(eom.symbol_table.nops(), 132u);
    EXPECT_TRUE(eom.symbol_table.op(0).is_equal(q0));
    EXPECT_TRUE(eom.symbol_table.op(1).is_equal(q0_t));
    EXPECT_TRUE(eom.symbol_table.op(2).is_equal(q0_tt));
    EXPECT_TRUE(eom.symbol_table.op(3).is_equal(delta_q0_t));
    EXPECT_TRUE(eom.symbol_table.op(4).is_equal(q1));
    EXPECT_TRUE(eom.symbol_table.op(131).is_equal(delta_q32_t));

    // The log stream is still open and may hold text in its buffer, so it is flushed before the
    // file is read back by name.
    eom.log_file.flush();
    EXPECT_EQ(read_file(log_name), header);
}

TEST_F(Declare, ConstructionTruncatesAnOldLog)
{
    {
        // The inner scope ends the first generator, which writes a body entry and closes its log
        // before the second one opens the same file. If the second appended, that entry would
        // still be there and the comparison with the bare header would fail.
        EOM_Generator first(2, 1, 0.01);
        first.Add_Body(1, zero3, col({q0, 0, q1}), zero3, zero6);
    }
    EOM_Generator second(2, 1, 0.01);
    second.log_file.flush();
    EXPECT_EQ(read_file(log_name), header);
}

TEST_F(Declare, SixteenCoordinatesAreTheLimit)
{
    EOM_Generator eom(16, 1, 0.005);
    EXPECT_TRUE(eom.q(15, 0).is_equal(q15));
    EXPECT_TRUE(eom.ImplicitDiff(q15_t).is_equal(q15_tt));
    // Sixteen positions and sixteen velocities make 32 mapped variables. Accelerations are not
    // among them.
    EXPECT_EQ(eom.var_to_function_map.size(), 32u);
    EXPECT_EQ(eom.function_to_var_map.size(), 64u);
    // Positions take the functions 0..15, velocities 16..31; 32 stays unused.
    EXPECT_TRUE(
        eom.var_to_function_map.at(q0).is_equal(implicit_diff_function0(implicit_diff_var)));
    // The velocity of coordinate i takes function 16 + i at this size, so q15_t has function 16 +
    // 15 = 31, the last one used.
    EXPECT_TRUE(
        eom.var_to_function_map.at(q15_t).is_equal(implicit_diff_function31(implicit_diff_var)));
    for (const auto& kv : eom.var_to_function_map)
        EXPECT_FALSE(kv.second.is_equal(implicit_diff_function32(implicit_diff_var)));
}

TEST_F(Declare, CoordinateCountOutsideTheLimitIsRefusedBeforeTheLog)
{
    // The values are zero, the first count above the limit, the full number of coordinate families
    // (33), and one far outside.
    for (unsigned n : {0u, 17u, 33u, 1000u}) {
        SCOPED_TRACE(n);
        // A refusal ends the process with status 1, so the constructor runs in a child. In this
        // process it would end the whole test run.
        const auto r = run_in_child([n] { EOM_Generator eom(n, 1, 0.005); });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "EOM_Generator: the number of coordinates must be between 1 and 16, got " +
                             std::to_string(n) + "\n");
        EXPECT_EQ(r.out, "");
        // Opening the log truncates it. A refusal that came after that point would leave a new
        // file here, or wipe the log of an earlier run.
        EXPECT_FALSE(file_exists(log_name));
    }
}

// ---- parameters and initial values ---------------------------------------------------------

TEST_F(Declare, ParametersAndVariables)
{
    EOM_Generator eom(6, 2, 0.005);
    const symbol m0("m0"), g("g"), k("k");
    // With a GiNaC symbol on the left, == builds a relation object and compares nothing. The
    // parameter travels as one expression, with the symbol on its left side and the value on its
    // right.
    eom.Add_Parameter(m0 == 1.0);
    eom.Add_Parameter(g == 1.0);
    ASSERT_EQ(eom.parameters.nops(), 2u);
    EXPECT_TRUE(eom.parameters.op(0).is_equal(m0 == 1.0));
    EXPECT_TRUE(eom.parameters.op(1).is_equal(g == 1.0));
    // parameter_symbols runs parallel to parameters: entry i is the left side of relation i. Every
    // call that changes one list must change the other in the same order.
    ASSERT_EQ(eom.parameter_symbols.nops(), 2u);
    EXPECT_TRUE(eom.parameter_symbols.op(0).is_equal(m0));
    EXPECT_TRUE(eom.parameter_symbols.op(1).is_equal(g));

    // Set_Parameters replaces the list and does not merge into it. After these two calls only g
    // and m0 of the second remain, in the order given there. The earlier m0 and g and the value k
    // == 3 are gone, so the count is 2.
    eom.Set_Parameters(lst{k == 3, g == 2.0});
    eom.Set_Parameters(lst{g == 9.81, m0 == 2.0});
    ASSERT_EQ(eom.parameters.nops(), 2u);
    EXPECT_TRUE(eom.parameter_symbols.op(0).is_equal(g));
    EXPECT_TRUE(eom.parameter_symbols.op(1).is_equal(m0));
    // Add_Parameter after a Set appends at the end. A value of zero is kept as a relation like any
    // other, which the check of the right side shows.
    eom.Add_Parameter(k == 0);
    ASSERT_EQ(eom.parameter_symbols.nops(), 3u);
    EXPECT_TRUE(eom.parameter_symbols.op(2).is_equal(k));
    EXPECT_TRUE(eom.parameters.op(2).rhs().is_zero());

    eom.Add_Variable(q1 == 0.5);
    // This drops q1 == 0.5 from the line above, so the two entries here and the one appended next
    // make 3.
    eom.Set_Variables(lst{q0 == 0.1, q0_t == 0.2});
    eom.Add_Variable(q5_t == 0); // order is not checked
    ASSERT_EQ(eom.variables.nops(), 3u);
    EXPECT_TRUE(eom.variables.op(0).is_equal(q0 == 0.1));
    EXPECT_TRUE(eom.variables.op(2).is_equal(q5_t == 0));

    eom.Set_Poincare_Map(lst{q0, q0_t, q2});
    // The second call replaces the first map, leaving one entry and not four.
    eom.Set_Poincare_Map(lst{q1});
    ASSERT_EQ(eom.poincare_map.nops(), 1u);
    eom.Set_State_Init("stance");
    EXPECT_EQ(eom.state_init, "stance");

    eom.log_file.flush();
    EXPECT_EQ(read_file(log_name), header); // none of these logs
}

TEST_F(Declare, BulkAndSingleDeclarationsGiveTheSameFields)
{
    const symbol m0("m0"), g("g");
    // The bulk generator also uses another library form than the single one, so equal fields show
    // that neither the way of declaring nor the form changes what is stored.
    EOM_Generator bulk(2, 1, 0.005, library_form{shell_script::older, source_registration::none});
    bulk.Set_Parameters(concat_lists(lst{m0 == 1.0}, lst{g == 9.81}));
    bulk.Set_Variables(lst{q0 == 0.1, q1 == 0, q0_t == 0.5, q1_t == 0});
    EOM_Generator single(2, 1, 0.005);
    single.Add_Parameter(m0 == 1.0);
    single.Add_Parameter(g == 9.81);
    const lst initial{q0 == 0.1, q1 == 0, q0_t == 0.5, q1_t == 0};
    for (const auto& rel : initial)
        single.Add_Variable(rel);
    // The sizes are asserted first because the loop indexes both lists with the count of one of
    // them.
    ASSERT_EQ(bulk.parameters.nops(), single.parameters.nops());
    for (size_t i = 0; i < bulk.parameters.nops(); ++i) {
        EXPECT_TRUE(bulk.parameters.op(i).is_equal(single.parameters.op(i)));
        EXPECT_TRUE(bulk.parameter_symbols.op(i).is_equal(single.parameter_symbols.op(i)));
    }
    ASSERT_EQ(bulk.variables.nops(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(bulk.variables.op(i).is_equal(single.variables.op(i)));
}

// ---- bodies and force elements -------------------------------------------------------------

TEST_F(Declare, BodiesGrowTheNewtonEulerModel)
{
    EOM_Generator eom(6, 2, 0.005);
    const symbol m0("m0"), m1("m1"), i0("i0"), i1("i1");
    // An inertia given as a 3 x 1 column is the diagonal of the rotational block, so only the
    // moment about y is nonzero here.
    eom.Add_Body(m0, col({0, i0, 0}), col({q1, 0, q2}), col({0, q0, 0}), zero6);
    ASSERT_EQ(eom.M_ne.rows(), 6u);
    ASSERT_EQ(eom.M_ne.cols(), 6u);
    // The diagonal of one body's 6 x 6 block: the mass for the three translations, then the three
    // moments of inertia.
    const ex diag0[] = {m0, m0, m0, 0, i0, 0};
    for (unsigned i = 0; i < 6; ++i)
        for (unsigned j = 0; j < 6; ++j)
            EXPECT_TRUE(eom.M_ne(i, j).is_equal(i == j ? diag0[i] : ex(0)));

    // A 3 x 3 inertia goes into the rotational block whole, with its off-diagonal entries.
    matrix I1(3, 3, lst{1, 2, 3, 2, i1, 4, 3, 4, 5});
    const symbol fx("fx");
    matrix F1(6, 1);
    F1(0, 0) = fx;
    eom.Add_Body(m1, I1, col({q4, 0, q5}), col({0, q3, 0}), F1);
    ASSERT_EQ(eom.M_ne.rows(), 12u);
    for (unsigned i = 0; i < 12; ++i)
        for (unsigned j = 0; j < 12; ++j) {
            // The mass matrix is block diagonal. Body b has rows and columns 6b to 6b + 5, so body
            // 1 has its mass at 6 to 8 and its inertia at 9 to 11. Entries that couple the two
            // bodies, or translation with rotation, must stay zero.
            ex expected = 0;
            if (i < 6 && j < 6)
                expected = i == j ? diag0[i] : ex(0);
            else if (i >= 6 && j >= 6 && i < 9 && j < 9)
                expected = i == j ? ex(m1) : ex(0);
            else if (i >= 9 && j >= 9)
                expected = I1(i - 9, j - 9);
            EXPECT_TRUE(eom.M_ne(i, j).is_equal(expected)) << i << "," << j;
        }
    ASSERT_EQ(eom.F_ne.rows(), 12u);
    // The load column is stacked like the mass matrix: the first entry of body 1's load lands in
    // row 6 * 1 + 0 = 6.
    EXPECT_TRUE(eom.F_ne(6, 0).is_equal(fx));
    ASSERT_EQ(eom.ne_coords.rows(), 12u);
    // For each body the three position coordinates come first and then the three angles, the same
    // order as the rows of M_ne and F_ne.
    const ex ne[] = {q1, 0, q2, 0, q0, 0, q4, 0, q5, 0, q3, 0};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_TRUE(eom.ne_coords(i, 0).is_equal(ne[i]));

    const matrix r1 = eom.RCM_Body(1);
    ASSERT_EQ(r1.rows(), 3u);
    EXPECT_TRUE(r1(0, 0).is_equal(q4) && r1(2, 0).is_equal(q5));

    // The log line shows the inertia as passed, not the 3 x 3 block.
    eom.log_file.flush();
    const std::string expected_line =
        "added body: \\[mass=" + tex(m0) + ", inertia=" + tex(col({0, i0, 0})) +
        ", rcm=" + tex(col({q1, 0, q2})) + ", orient=" + tex(col({0, q0, 0})) + "\\]\n\n";
    // Only the start of the log is compared, because the second body adds an entry of its own
    // after it.
    EXPECT_EQ(log_after_header().substr(0, expected_line.size()), expected_line);
}

TEST_F(Declare, InertiaOfOtherShapesGivesAZeroBlock)
{
    EOM_Generator eom(1, 1, 0.005);
    // A 2 x 2 inertia is neither a 3 x 1 diagonal nor a 3 x 3 block. The body is still added, its
    // rotational block stays zero, and the log gets no error line.
    eom.Add_Body(2, matrix(2, 2, lst{1, 2, 3, 4}), col({q0, 0, 0}), zero3, zero6);
    for (unsigned i = 3; i < 6; ++i)
        for (unsigned j = 3; j < 6; ++j)
            EXPECT_TRUE(eom.M_ne(i, j).is_zero());
    eom.log_file.flush();
    EXPECT_EQ(log_after_header().find("ERROR"), std::string::npos);
}

TEST_F(Declare, LeafSpringAddsItsPotentialAndTenEntries)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol k("k"), k1("k1"), k2("k2"), k12("k12");
    eom.Add_LeafSpring(col({q0}), matrix(1, 1, lst{k}));
    // GiNaC's is_equal compares the structure of two expressions. Results that may be arranged
    // differently from the hand-written formula are therefore checked with exactly_equal.
    EXPECT_TRUE(exactly_equal(eom.potential_energy, k * q0 * q0 / 2));

    // A two-coordinate spring: (v^T K v) / 2 written out by hand.
    const ex v0 = q0 - q1, v1 = 2 * q1;
    // The potential accumulates, so the term of the first spring must still be in the sum below.
    // The off-diagonal stiffness is met twice in the product, once from each side, which gives 2 *
    // k12 * v0 * v1 before the halving.
    eom.Add_LeafSpring(col({v0, v1}), matrix(2, 2, lst{k1, k12, k12, k2}));
    EXPECT_TRUE(
        exactly_equal(eom.potential_energy,
                      k * q0 * q0 / 2 + (k1 * v0 * v0 + 2 * k12 * v0 * v1 + k2 * v1 * v1) / 2));

    eom.log_file.flush();
    const std::string log = log_after_header();
    const std::string first =
        "mag c: \\[0\\]\n\nmag t: \\[0\\]\n\nmag vec: \\[" + tex(col({q0})) + "\\]\n\n";
    EXPECT_EQ(log.substr(0, first.size()), first);
    // The order matters, as "temp" occurs twice and can be told apart only by its place.
    const char* labels[] = {"mag c: \\[",
                            "mag t: \\[",
                            "mag vec: \\[",
                            "mag jac: \\[",
                            "mag jac * transpose(mag jac): \\[",
                            "kmat: \\[",
                            "temp: \\[",
                            "K: \\[",
                            "temp: \\[",
                            "added leaf spring potential: \\["};
    // Two springs, ten entries each, labels in this order, each entry ending in "\\]".
    const std::vector<std::string> entries = test_support::split_entries(log);
    ASSERT_EQ(entries.size(), 20u);
    for (size_t e = 0; e < entries.size(); ++e) {
        // The list of labels repeats for each spring: entry 13 belongs to the second spring and
        // has label 13 % 10 = 3, "mag jac".
        const std::string label = labels[e % 10];
        EXPECT_EQ(entries[e].substr(0, label.size()), label) << entries[e];
        EXPECT_EQ(entries[e].substr(entries[e].size() - 2), "\\]") << entries[e];
    }
    // K has one row for each deflection and one column for each coordinate. The single deflection
    // q0 has the Jacobian (1 0), so its stiffness row is (k 0).
    EXPECT_EQ(entries[7], "K: \\[" + tex(matrix(1, 2, lst{k, 0})) + "\\]");
    // For the first spring the added term and the running total are the same expression, so this
    // line does not tell which of the two is logged.
    EXPECT_EQ(entries[9], "added leaf spring potential: \\[" + tex(k * q0 * q0 / 2) + "\\]");
}

TEST_F(Declare, DamperAddsItsVirtualPower)
{
    EOM_Generator eom(2, 1, 0.005);
    const symbol c("c");
    eom.Add_DampingMatrix(col({q1}), matrix(1, 1, lst{c}));
    // The power is negative because the damper force opposes the motion. The caller passes the
    // deflection only; its rate and its virtual rate are derived from it.
    EXPECT_TRUE(exactly_equal(eom.virtual_power, -c * q1_t * delta_q1_t));

    // Two deflections with a full damping matrix: -(C v_t) . delta v.
    const symbol c1("c1"), c2("c2"), c12("c12");
    const ex v0 = q0 - q1, v1 = q1;
    // The virtual rates have the form of the real rates, with each q_t replaced by its delta_q_t.
    const ex v0t = q0_t - q1_t, v1t = q1_t, dv0 = delta_q0_t - delta_q1_t, dv1 = delta_q1_t;
    eom.Add_DampingMatrix(col({v0, v1}), matrix(2, 2, lst{c1, c12, c12, c2}));
    EXPECT_TRUE(exactly_equal(eom.virtual_power, -c * q1_t * delta_q1_t -
                                                     (c1 * v0t + c12 * v1t) * dv0 -
                                                     (c12 * v0t + c2 * v1t) * dv1));

    eom.log_file.flush();
    const std::string log = log_after_header();
    // The two factors of the first damper's power: the damping matrix times the deflection rate,
    // and the virtual deflection rate. With one deflection both are 1 x 1.
    const std::string A = tex(matrix(1, 1, lst{c * q1_t}));
    const std::string D = tex(matrix(1, 1, lst{delta_q1_t}));
    const std::string expected = "1: \\[" + A + " r,c=1,1\\]\n\n1: \\[ r,c=1,1\\]\n\n2: \\[" + D +
                                 " r,c=1,1\\]\n\n2: \\[ r,c=1,1\\]\n\n"
                                 "added damper matrix virtual power: \\[" +
                                 tex(-c * q1_t * delta_q1_t) + "\\]\n\n";
    EXPECT_EQ(log.substr(0, expected.size()), expected);
    // The second damper has two deflections, so its force factor is a 2 x 1 column and the logged
    // size changes with it.
    EXPECT_NE(log.find("1: \\[ r,c=2,1\\]\n\n"), std::string::npos);
}

TEST_F(Declare, AccelerationFieldAddsMinusMassTimesFieldDotPosition)
{
    EOM_Generator eom(3, 2, 0.005);
    const symbol m("m"), M("M"), g("g"), gx("gx");
    eom.Add_Body(m, zero3, col({0, 0, q2}), zero3, zero6);
    eom.Add_Body(M, zero3, col({q0, 0, q1}), zero3, zero6);
    eom.Add_Acceleration_Field(lst{gx, 0, -g});
    // Each body adds minus its mass times the field dotted with its position. For the second body
    // that is -M * (gx * q0 + (-g) * q1) = -M * gx * q0 + M * g * q1.
    EXPECT_TRUE(exactly_equal(eom.potential_energy, m * g * q2 - M * gx * q0 + M * g * q1));
    eom.log_file.flush();
    EXPECT_EQ(log_after_header().find("ERROR"), std::string::npos);
}

TEST_F(Declare, AccelerationFieldOfWrongSizeIsReportedPerBody)
{
    EOM_Generator eom(3, 2, 0.005);
    const symbol m("m"), g("g");
    eom.Add_Body(m, zero3, col({0, q2, 0}), zero3, zero6);
    eom.Add_Body(m, zero3, col({q0, 0, q1}), zero3, zero6);
    // The field has two entries where three are needed.
    eom.Add_Acceleration_Field(lst{0, -g});
    eom.log_file.flush();
    const std::string log = log_after_header();
    const std::string line = "ERROR: Set_Acceleration_Field(): wrong size input vector\n\n";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    const size_t second = log.find(line, first + line.size());
    ASSERT_NE(second, std::string::npos);
    // The message appears once for each of the two bodies, so a third search finds nothing.
    EXPECT_EQ(log.find(line, second + line.size()), std::string::npos);
    // The entries are laid out as given and padded with zeros to 12 rows: (0, -g, 0, -g, 0, ...),
    // so only body 0's y coordinate meets the field.
    EXPECT_TRUE(exactly_equal(eom.potential_energy, m * g * q2));
}

TEST_F(Declare, BodyForceTransformAndT)
{
    EOM_Generator eom(6, 2, 0.005);
    const symbol rx("rx"), rz("rz"), l("l");
    eom.Add_Body(1, zero3, col({q1, 0, q2}), col({0, q0, 0}), zero6);
    eom.Add_Body(1, zero3, col({q4 + l * sin(q3), 0, q5}), col({0, q3, 0}), zero6);
    const matrix r = col({rx, 0, rz});
    // The transform maps a force at r on one body to the stacked loads of the whole model, hence 2
    // * 6 = 12 rows and 3 columns. The body's first three rows pass the force on as an identity,
    // its next three give the moment through the cross product matrix of r, and the other body's
    // rows are zero.
    const matrix X0 = eom.Body_Force_XForm(0, r);
    ASSERT_EQ(X0.rows(), 12u);
    ASSERT_EQ(X0.cols(), 3u);
    const matrix C = cross_mat(r);
    for (unsigned i = 0; i < 12; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            ex expected = 0;
            if (i < 3)
                expected = i == j ? 1 : 0;
            else if (i < 6)
                expected = C(i - 3, j);
            EXPECT_TRUE(X0(i, j).is_equal(expected)) << i << "," << j;
        }
    const matrix X1 = eom.Body_Force_XForm(1, r);
    ASSERT_EQ(X1.rows(), 12u);
    EXPECT_TRUE(X1(6, 0).is_equal(1));
    EXPECT_TRUE(X1(0, 0).is_zero());
    // Row 10 is in the moment part of body 1, which starts at row 6 + 3 = 9, so it holds row 1 of
    // the cross product matrix.
    EXPECT_TRUE(X1(10, 0).is_equal(C(1, 0)));

    // Get_T: the Jacobian of ne_coords by the coordinates, by partial derivatives.
    const matrix T = eom.Get_T();
    // One row for each Newton-Euler coordinate and one column for each generalized one. The x
    // position of the second body, q4 + l * sin(q3), is the entry with more than a constant
    // derivative: T(6, 3) = l * cos(q3).
    ASSERT_EQ(T.rows(), 12u);
    ASSERT_EQ(T.cols(), 6u);
    for (unsigned i = 0; i < 12; ++i)
        for (unsigned j = 0; j < 6; ++j)
            EXPECT_TRUE(
                exactly_equal(T(i, j), eom.ne_coords(i, 0).diff(ex_to<symbol>(eom.q(j, 0)))));
}

TEST_F(Declare, BodyIndexOutsideTheModelIsRefused)
{
    // Each row has a call that must end the process and the exact text expected on standard error.
    const struct {
        const char* what;
        std::function<void(EOM_Generator&)> call;
        const char* line;
    } rows[] = {
        {"RCM_Body past the last body", [](EOM_Generator& e) { e.RCM_Body(1); },
         "RCM_Body: body index 1 outside 0 to 0\n"},
        {"RCM_Body negative", [](EOM_Generator& e) { e.RCM_Body(-1); },
         "RCM_Body: body index -1 outside 0 to 0\n"},
        {"Body_Force_XForm past num_bodies", [](EOM_Generator& e) { e.Body_Force_XForm(2, zero3); },
         "Body_Force_XForm: body index 2 outside 0 to 1\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto res = run_in_child([&r] {
            // Two bodies are announced but one is added, which separates the two limits. RCM_Body
            // counts the bodies added, so its range is 0 to 0. Body_Force_XForm goes by
            // num_bodies, so its range is 0 to 1 and index 2 is the first refused.
            EOM_Generator eom(2, 2, 0.005);
            eom.Add_Body(1, zero3, col({q0, 0, q1}), zero3, zero6);
            r.call(eom);
        });
        EXPECT_TRUE(res.exited);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, r.line);
    }
}

// ---- constraints and events ----------------------------------------------------------------

TEST_F(Declare, TolbinConstraintSequence)
{
    EOM_Generator eom(6, 2, 0.005);
    const symbol r("r");
    const ex footx = q4_t + r * q3_t, footz = q5 - r * cos(q3), slot = q1 - q4;
    eom.Add_Constraint("stance", "velocity", "footx", footx);
    eom.Add_Constraint("stance", "position", "footz", footz);
    eom.Add_Constraint("stance", "position", "slot", slot);
    eom.Add_Constraint("freefall", "position", "slot", slot);
    eom.Add_Constraint("sliding", "position", "slot", slot);

    // The states come out sorted and without duplicates, although stance was declared first and
    // three times.
    EXPECT_EQ(eom.state_names, (std::vector<std::string>{"freefall", "sliding", "stance"}));
    EXPECT_EQ(eom.constraint_names, (std::vector<std::string>{"footx", "footz", "slot"}));
    // A velocity constraint has no position level, so footx gets two guards, the expression itself
    // as _t and its derivative as _tt. The position constraints get three each: 2 + 3 + 3 = 8.
    // Declaring slot again in two more states adds none.
    const std::vector<std::string> guards = {"guard_footx_t", "guard_footx_tt", "guard_footz",
                                             "guard_footz_t", "guard_footz_tt", "guard_slot",
                                             "guard_slot_t",  "guard_slot_tt"};
    ASSERT_EQ(eom.functions.size(), guards.size());
    for (size_t i = 0; i < guards.size(); ++i) {
        EXPECT_EQ(eom.functions[i].name, guards[i]);
        EXPECT_EQ(eom.functions[i].type, "inline double");
        EXPECT_EQ(eom.functions[i].args, "");
        EXPECT_EQ(eom.functions[i].placement, "norm");
        EXPECT_TRUE(eom.functions[i].printable);
    }
    // Guard values: the expression and its time derivatives.
    EXPECT_TRUE(eom.functions[0].expr.is_equal(footx));
    EXPECT_TRUE(exactly_equal(eom.functions[1].expr, q4_tt + r * q3_tt));
    EXPECT_TRUE(eom.functions[2].expr.is_equal(footz));
    EXPECT_TRUE(exactly_equal(eom.functions[3].expr, q5_t - r * -sin(q3) * q3_t));
    // The product rule on r * sin(q3) * q3_t gives the term with q3_t squared and the one with
    // q3_tt.
    EXPECT_TRUE(exactly_equal(eom.functions[4].expr,
                              q5_tt + r * cos(q3) * q3_t * q3_t + r * sin(q3) * q3_tt));

    const constraint_state_elem& st = eom.constraints.at("stance");
    ASSERT_EQ(st.poscst.size(), 2u);
    EXPECT_EQ(st.poscst[0].name, "footz");
    EXPECT_EQ(st.poscst[1].name, "slot");
    ASSERT_EQ(st.velcst.size(), 1u);
    EXPECT_EQ(st.velcst[0].name, "footx");
    // The index runs over the position constraints first and then the velocity ones: footz is 0,
    // slot is 1 and footx is 2, although footx was declared first.
    EXPECT_EQ(st.find_cstname("footx"), 2);
    for (const char* s : {"freefall", "sliding"}) {
        ASSERT_EQ(eom.constraints.at(s).poscst.size(), 1u);
        EXPECT_EQ(eom.constraints.at(s).poscst[0].name, "slot");
        EXPECT_TRUE(eom.constraints.at(s).velcst.empty());
    }

    eom.log_file.flush();
    EXPECT_NE(log_after_header().find("added constraint: stance: position: footz: $" + tex(footz) +
                                      "$\n\n"),
              std::string::npos);
}

TEST_F(Declare, ConstraintOddCases)
{
    EOM_Generator eom(2, 1, 0.005);
    // A type with a capital letter stores nothing, lists state and name, registers no guard.
    eom.Add_Constraint("stance", "Position", "footz", q1);
    EXPECT_TRUE(eom.constraints.empty());
    EXPECT_EQ(eom.state_names, (std::vector<std::string>{"stance"}));
    EXPECT_EQ(eom.constraint_names, (std::vector<std::string>{"footz"}));
    EXPECT_TRUE(eom.functions.empty());
    // The name is now known: a later proper declaration registers no guards either.
    eom.Add_Constraint("stance", "position", "footz", q1);
    EXPECT_TRUE(eom.functions.empty());
    // The count is 1 because the call with "Position" stored nothing, while this one did.
    EXPECT_EQ(eom.constraints.at("stance").poscst.size(), 1u);

    // An empty name stores the constraint without guards or name.
    eom.Add_Constraint("Zeta", "position", "", q0);
    EXPECT_EQ(eom.constraints.at("Zeta").poscst.size(), 1u);
    EXPECT_EQ(eom.constraint_names, (std::vector<std::string>{"footz"}));
    EXPECT_TRUE(eom.functions.empty());
    // Byte order: capitals first.
    EXPECT_EQ(eom.state_names, (std::vector<std::string>{"Zeta", "stance"}));

    // The same constraint twice in one state: two rows, guards once.
    eom.Add_Constraint("fly", "position", "slot", q0 - q1);
    eom.Add_Constraint("fly", "position", "slot", q0 - q1);
    EXPECT_EQ(eom.constraints.at("fly").poscst.size(), 2u);
    // The three guards are slot, slot_t and slot_tt from the first of the two calls. The earlier
    // declarations in this test registered none.
    EXPECT_EQ(eom.functions.size(), 3u);

    eom.log_file.flush();
    // The log entry is written even for a type that is not stored, so the log alone does not show
    // that a constraint exists.
    EXPECT_NE(log_after_header().find("added constraint: stance: Position: footz: $"),
              std::string::npos);
    EXPECT_NE(log_after_header().find("added constraint: Zeta: position: : $"), std::string::npos);
}

TEST_F(Declare, EventsKeepOrderAndLogTheirBranches)
{
    EOM_Generator eom(2, 1, 0.005);
    eom.Add_Event("freefall", "guard_footz()<0 && guard_footz_t()<0", "guard_footz,guard_footz_t",
                  "DoImpact(stance);", "cst_force_footz(stance)>0", "ChangeState(stance);",
                  "ChangeState(freefall);");
    eom.Add_Event("freefall", "x>0", "", "a();", "", "", "");
    eom.Add_Event("nowhere", "y>0", "", "b();", "", "", "");
    // Events are grouped by their state and stay in call order within it.
    ASSERT_EQ(eom.events.at("freefall").size(), 2u);
    EXPECT_EQ(eom.events.at("freefall")[0].rootfunctions, "guard_footz,guard_footz_t");
    EXPECT_EQ(eom.events.at("freefall")[1].condition, "x>0");
    EXPECT_EQ(eom.events.at("nowhere").size(), 1u);
    EXPECT_TRUE(eom.state_names.empty()); // events declare no state

    eom.log_file.flush();
    // An entry shows the state and the last two arguments only. The conditions, the root functions
    // and the action are stored but not logged, and two empty branches leave "( or )".
    EXPECT_EQ(log_after_header(), "event definition: \\verb@\tfreefall -> (ChangeState(stance); or "
                                  "ChangeState(freefall);)@\n\n"
                                  "event definition: \\verb@\tfreefall -> ( or )@\n\n"
                                  "event definition: \\verb@\tnowhere -> ( or )@\n\n");
}

// ---- function registry ---------------------------------------------------------------------

TEST_F(Declare, RegistryKeepsOrderAndLogsEachEntry)
{
    EOM_Generator eom(2, 1, 0.005);
    // The template argument decides how the body is kept: text goes to the source field, and an
    // expression or matrix goes to expr.
    eom.Add_Function<char const*>("inline bool", "A", "", "return(true);");
    eom.Add_Function_Printable<char const*>("inline double", "B", "", "\treturn q0;\n");
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "C", "", q0 * q1);
    ASSERT_EQ(eom.functions.size(), 3u);
    EXPECT_EQ(eom.functions[0].name, "A");
    EXPECT_EQ(eom.functions[1].name, "B");
    EXPECT_EQ(eom.functions[2].name, "C");
    eom.log_file.flush();
    // Text bodies appear in the log as they were passed, tab and newline included, while an
    // expression is printed as LaTeX. The entry does not say whether a function is printable.
    EXPECT_EQ(
        log_after_header(),
        "function definition:\\begin{verbatim}placement: norm: inline bool A (){return(true);} "
        "\\end{verbatim}\n\n"
        "function definition:\\begin{verbatim}placement: norm: inline double B (){\treturn q0;\n} "
        "\\end{verbatim}\n\n"
        "function definition:\\begin{verbatim}placement: norm: inline double C (){" +
            tex(q0 * q1) + "} \\end{verbatim}\n\n");
}

TEST_F(Declare, RegistrationForms)
{
    EOM_Generator eom(2, 1, 0.005);
    const matrix M(2, 1, lst{q0, q1_t});
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "Foot_x", "", q0);
    // Asking for a printable function is not enough. This one takes an argument and the next
    // returns a matrix, and both end up with printable false. The double functions without
    // arguments keep it, whether their body is an expression or text.
    eom.Add_Function_Printable<GiNaC::ex>("inline double", "Foot_x2", "dcovector InVec", q0);
    eom.Add_Function_Printable<char const*>("inline dgematrix", "D", "", "return MAT;");
    eom.Add_Function_EOM<GiNaC::matrix>("inline dgematrix", "lsjac", "dcovector InVec", M);
    eom.Add_Function<char const*>("inline void", "set_flag", "double d", "ISFFlag=d;");
    eom.Add_Function<GiNaC::matrix>("inline dgematrix", "Kx", "", M);
    eom.Add_Function_EOM<GiNaC::ex>("inline double", "e1", "", q1);
    eom.Add_Function_EOM<char const*>("inline double", "e2", "", "return 1;");
    eom.Add_Function_Printable<std::string>("inline double", "cst_force_x", "",
                                            std::string("return(cst_force_x(State));"));
    eom.Add_OnTheFly_Force<char const*>("inline void", "add_isf(InVec,MATTemp)",
                                        "dcovector InVec, dgematrix MATTemp", "RHS(0)+=1;");
    // For a source file, the file name goes into the type field. The name field holds the
    // function's name if one is given and is empty otherwise.
    eom.Add_Function_Source("function_Controller.c");
    eom.Add_Function_Printable_Source("function_DeltaTE.c", "DeltaTE");
    eom.Add_Function_EOM_Source("function_nmdamp.c");
    eom.Add_OnTheFly_Force_Source("function_isf.c", "add_isf(InVec,MATTemp)");

    const auto& f = eom.functions;
    ASSERT_EQ(f.size(), 14u);
    // The rows follow the order of the calls above, since the loop pairs them with the registry by
    // index. The text flag marks entries without an expression, whose expr must stay zero; for the
    // others the source must be empty.
    const struct {
        const char *type, *name, *args, *placement;
        bool printable, text;
    } rows[] = {
        {"inline double", "Foot_x", "", "norm", true, false},
        {"inline double", "Foot_x2", "dcovector InVec", "norm", false, false},
        {"inline dgematrix", "D", "", "norm", false, true},
        {"inline dgematrix", "lsjac", "dcovector InVec", "eom", false, false},
        {"inline void", "set_flag", "double d", "norm", false, true},
        {"inline dgematrix", "Kx", "", "norm", false, false},
        {"inline double", "e1", "", "eom", false, false},
        {"inline double", "e2", "", "eom", false, true},
        {"inline double", "cst_force_x", "", "norm", true, true},
        {"inline void", "add_isf(InVec,MATTemp)", "dcovector InVec, dgematrix MATTemp",
         "eom_onthefly_force", false, true},
        {"function_Controller.c", "", "", "norm", false, true},
        {"function_DeltaTE.c", "DeltaTE", "", "norm", false, true},
        {"function_nmdamp.c", "", "", "eom", false, true},
        {"function_isf.c", "add_isf(InVec,MATTemp)", "", "eom_onthefly_force", false, true},
    };
    for (size_t i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(f[i].type, rows[i].type);
        EXPECT_EQ(f[i].name, rows[i].name);
        EXPECT_EQ(f[i].args, rows[i].args);
        EXPECT_EQ(f[i].placement, rows[i].placement);
        EXPECT_EQ(f[i].printable, rows[i].printable);
        if (rows[i].text)
            EXPECT_TRUE(f[i].expr.is_zero());
        else
            EXPECT_TRUE(f[i].source.empty());
    }
    EXPECT_EQ(f[2].source, "return MAT;");
    EXPECT_TRUE(is_a<matrix>(f[3].expr));
    // Entry 10 is function_Controller.c. Its source stays empty, so registering a file records its
    // name and does not read in its text.
    EXPECT_TRUE(f[10].source.empty());

    eom.log_file.flush();
    const std::string log = log_after_header();
    // The empty name leaves two spaces between the file name and the parentheses.
    EXPECT_NE(
        log.find("function definition:\\begin{verbatim}placement: norm: function_Controller.c "
                 " (){} \\end{verbatim}\n\n"),
        std::string::npos);
    EXPECT_NE(log.find("placement: eom: inline dgematrix lsjac (dcovector InVec){" + tex(M) + "} "),
              std::string::npos);
    EXPECT_NE(log.find("placement: eom_onthefly_force: inline void add_isf(InVec,MATTemp) "
                       "(dcovector InVec, dgematrix MATTemp){RHS(0)+=1;} "),
              std::string::npos);
}

TEST_F(Declare, OlderSourceRegistration)
{
    // In the older form the type is the word "source" and the file name moves to the name field.
    // Code that reads the registry must know which form is in use to find the file.
    EOM_Generator eom(2, 1, 0.005, library_form{shell_script::current, source_registration::older});
    eom.Add_Function_Source("function_donothing.c");
    ASSERT_EQ(eom.functions.size(), 1u);
    EXPECT_EQ(eom.functions[0].type, "source");
    EXPECT_EQ(eom.functions[0].name, "function_donothing.c");
    EXPECT_EQ(eom.functions[0].args, "");
    EXPECT_EQ(eom.functions[0].placement, "norm");
    EXPECT_FALSE(eom.functions[0].printable);
    eom.log_file.flush();
    EXPECT_EQ(log_after_header(), "function definition:\\begin{verbatim}placement: norm: source "
                                  "function_donothing.c (){} \\end{verbatim}\n\n");
}

TEST_F(Declare, LibraryFormCreatesNoSymbol)
{
    // A symbol made after construction gets the next serial whatever the form: compare the
    // print order of a sum across two forms by building the same expression.
    std::string printed[2];
    int k = 0;
    for (library_form f : {library_form{}, library_form{shell_script::older, source_registration::none}}) {
        // GiNaC takes symbol serials from a counter shared by the whole process. Each form
        // therefore runs in its own child, so that both start from the same count and the second
        // is not shifted by the symbols of the first.
        const auto r = run_in_child([f] {
            EOM_Generator eom(2, 1, 0.005, f);
            const symbol a("a"), b("b");
            std::cout << (b + a + q0);
        });
        printed[k++] = r.out;
    }
    EXPECT_EQ(printed[0], printed[1]);
}
