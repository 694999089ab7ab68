// The simulator built from tolbin2's own output: the runtime's Hybrid compiled with the
// fragments, function files and source texts that tolbin2 installed in its sandbox and
// simmodels/tolbin2/model_extras.h, constructed from tolbin2's own init files.
//
// The equations of motion, constraint terms, energies and modal damping are checked by value
// at random points against an independent SymPy derivation of the same geometry (the planar
// model's oracle, tests/planar/planar_oracle.py: tolbin2's parameters 0 to 16 are the planar
// model's, with its damping matrix switched off); the sliding force, the impact map and the
// controller against the properties they are built to have; the map iteration, energy
// between events and the pontrel tool on tolbin2's own data.

#include "core/Hybrid.h"

#include "../planar/planar_oracle.h"
#include "files.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "tolbin2_expected.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using planar_oracle::Case;
using planar_oracle::Reference;
using planar_oracle::StateRef;
using S = Hybrid::StateList;
using std::string;
using std::vector;

// tolbin2's states and the oracle's index of each (stance 0, freefall 1, sliding 2)
struct StatePair {
    S state;
    int oracle;
};
const StatePair kStates[3] = {{Hybrid::freefall, 1}, {Hybrid::sliding, 2}, {Hybrid::stance, 0}};

// Each test runs in a scratch directory holding tolbin2's installed init files.
class Tolbin2Dir : public support::ScratchDir {
protected:
    Tolbin2Dir() : support::ScratchDir("tolbin2_sim_") {}
    void SetUp() override
    {
        support::ScratchDir::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directory("files_init");
        fs::create_directory("files_out");
        for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
            fs::copy_file(fs::path(TOLBIN2_FILES_INIT) / f, fs::path("files_init") / f);
    }
};

// ... with a simulator constructed there.
class Tolbin2Sim : public Tolbin2Dir {
protected:
    void SetUp() override
    {
        Tolbin2Dir::SetUp();
        if (HasFatalFailure())
            return;
        h_ = std::make_unique<Hybrid>(false);
    }
    void TearDown() override
    {
        h_.reset();
        Tolbin2Dir::TearDown();
    }
    Hybrid& h() { return *h_; }

    std::unique_ptr<Hybrid> h_;
};

// Values of order one computed along different routes: rounding only.
constexpr double kTol = 1e-10;
void ExpectNear(double got, double want, const string& what)
{
    EXPECT_NEAR(got, want, kTol * (1.0 + std::fabs(want))) << what;
}

// ---- construction ---------------------------------------------------------------------------

TEST_F(Tolbin2Sim, ConstructedFromItsOwnInitFiles)
{
    EXPECT_EQ(+Hybrid::NumStates, 3u);
    EXPECT_EQ(+Hybrid::DOF, 6u);
    EXPECT_EQ(+Hybrid::ParamDim, 25u);
    EXPECT_EQ(+Hybrid::MapDim, 6u);
    EXPECT_EQ(Hybrid::IntTimeStepMax, 0.005);
    EXPECT_EQ(h().StateNames, (vector<string>{"freefall", "sliding", "stance"}));
    EXPECT_EQ(h().State_Init, Hybrid::freefall);
    EXPECT_EQ(h().State, Hybrid::freefall);
    EXPECT_EQ(h().CurrentSysDim, 7u);
    const unsigned acc[3] = {1, 1, 3};
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(h().StateAccDOCs[k], acc[k]);
    // the declared values of set 10, read through the simulator's own reading
    for (size_t j = 0; j < tolbin2_expected::set10_parameters.size(); ++j)
        EXPECT_EQ(h().ParametersInit(j), tolbin2_expected::set10_parameters[j].value) << tolbin2_expected::set10_parameters[j].name;
    for (size_t i = 0; i < tolbin2_expected::set10_initial_values.size(); ++i)
        EXPECT_EQ(h().VariablesInit(i), tolbin2_expected::set10_initial_values[i].value)
            << tolbin2_expected::set10_initial_values[i].name;
    const double map[6] = {0, 6, 2, 8, 3, 9};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(h().MapIndex(k), map[k]);
    // set 10's initial state is a section state: on the stance constraints already, so the
    // projection onto the slot of freefall hardly moves it
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(h().Variables(i), h().VariablesInit(i), 1e-12) << i;
    h().Get_CstErr_Pos();
    EXPECT_LE(std::fabs(h().CstErr_Pos(0)), 1e-12);
}

// ---- against the oracle ---------------------------------------------------------------------

// Parameters around set 10 with every geometric term switched on (r1x, alpha) and modal
// damping on; the state near set 10's. The planar case carries them in its first 17 entries,
// its damping matrix (17 to 19) at zero; FootMu (27) only shapes the oracle's cslide system.
struct Tolbin2Case {
    vector<double> pars; // tolbin2's 25
    Case planar;
};

vector<Tolbin2Case> RandomCases(const Hybrid& h, int count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> scale(0.7, 1.3), unit(-1.0, 1.0);
    vector<Tolbin2Case> cases;
    for (int c = 0; c < count; ++c) {
        Tolbin2Case k;
        for (int j = 0; j < tolbin2_expected::NPar; ++j)
            k.pars.push_back(h.ParametersInit(j));
        for (int j = 0; j <= tolbin2_expected::SD; ++j)
            k.pars[j] *= scale(gen);
        k.pars[tolbin2_expected::r1x] = 0.05 * unit(gen);
        k.pars[tolbin2_expected::alpha] = 0.1 * unit(gen);
        k.planar.pars.assign(38, 0.0);
        for (int j = 0; j <= tolbin2_expected::SD; ++j)
            k.planar.pars[j] = k.pars[j];
        k.planar.pars[27] = 1.0;
        for (int i = 0; i < 6; ++i)
            k.planar.vars.push_back(h.VariablesInit(i) + 0.3 * unit(gen));
        for (int i = 0; i < 6; ++i)
            k.planar.vars.push_back(unit(gen));
        cases.push_back(k);
    }
    return cases;
}

void Load(Hybrid& h, const Tolbin2Case& c)
{
    for (int j = 0; j < tolbin2_expected::NPar; ++j)
        h.Parameters(j) = c.pars[j];
    for (int i = 0; i < 12; ++i)
        h.Variables(i) = c.planar.vars[i];
}

// Evaluates the equations of motion at Variables in state s, leaving State = s.
void EvaluateIn(Hybrid& h, S s)
{
    h.ChangeState(s, true);
    h(h.Variables, h.Time, h.VariablesTemp);
}

class Tolbin2Oracle : public Tolbin2Sim {
protected:
    void SetUp() override
    {
        Tolbin2Sim::SetUp();
        if (HasFatalFailure())
            return;
        cases_ = RandomCases(h(), 6, 20260115u);
        vector<Case> planar;
        for (const auto& c : cases_)
            planar.push_back(c.planar);
        refs_ = planar_oracle::Run(planar, dir_.string(), ORACLE_PYTHON, ORACLE_SCRIPT);
    }
    vector<Tolbin2Case> cases_;
    vector<Reference> refs_;
};

// MAT = [[M, G^T], [G, 0]], RHS = [F with the modal damping force; -hc] and the solution, in
// every state. The modal damping enters through the registered add_nmdamp and nmdamp texts.
TEST_F(Tolbin2Oracle, SystemMatrixRightHandSideAndSolutionOfEveryState)
{
    for (size_t c = 0; c < cases_.size(); ++c) {
        for (const StatePair& sp : kStates) {
            SCOPED_TRACE("case " + std::to_string(c) + " state " + h().StateNames[sp.state]);
            Load(h(), cases_[c]);
            EvaluateIn(h(), sp.state);
            const StateRef& r = refs_[c].st[sp.oracle];
            ASSERT_EQ(h().MAT.m, r.n);
            ASSERT_EQ(h().RHS.l, r.n);
            for (int j = 0; j < r.n; ++j) {
                for (int l = 0; l < r.n; ++l)
                    ExpectNear(h().MAT(j, l), r.mat[j * r.n + l],
                               "MAT(" + std::to_string(j) + "," + std::to_string(l) + ")");
                ExpectNear(h().RHS(j), r.rhs[j], "RHS(" + std::to_string(j) + ")");
                ExpectNear(h().LHS_EOM(j), r.sol[j], "LHS_EOM(" + std::to_string(j) + ")");
            }
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(h().VariablesTemp(i), cases_[c].planar.vars[6 + i]);
                ExpectNear(h().VariablesTemp(6 + i), r.sol[i], "OutVec");
            }
        }
    }
}

TEST_F(Tolbin2Oracle, ConstraintErrorsAndJacobiansOfEveryState)
{
    for (size_t c = 0; c < cases_.size(); ++c) {
        for (const StatePair& sp : kStates) {
            SCOPED_TRACE("case " + std::to_string(c) + " state " + h().StateNames[sp.state]);
            Load(h(), cases_[c]);
            h().ChangeState(sp.state, true);
            h().Get_CstErr_Pos();
            h().Get_CstJac_Pos();
            h().Get_CstErr_Vel();
            h().Get_CstJac_Vel();
            const StateRef& r = refs_[c].st[sp.oracle];
            ASSERT_EQ(h().CstErr_Pos.l, r.p);
            ASSERT_EQ(h().CstErr_Vel.l, r.m);
            for (int k = 0; k < r.p; ++k) {
                ExpectNear(h().CstErr_Pos(k), r.errpos[k], "CstErr_Pos");
                for (int l = 0; l < 6; ++l)
                    ExpectNear(h().CstJac_Pos(k, l), r.jacpos[k * 6 + l], "CstJac_Pos");
            }
            for (int k = 0; k < r.m; ++k) {
                ExpectNear(h().CstErr_Vel(k), r.errvel[k], "CstErr_Vel");
                for (int l = 0; l < 6; ++l)
                    ExpectNear(h().CstJac_Vel(k, l), r.jacvel[k * 6 + l], "CstJac_Vel");
            }
        }
    }
}

TEST_F(Tolbin2Oracle, EnergiesGuardsForcesAndModalDamping)
{
    for (size_t c = 0; c < cases_.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const Reference& r = refs_[c];
        const vector<double>& p = cases_[c].pars;
        const vector<double>& x = cases_[c].planar.vars;
        Load(h(), cases_[c]);
        ExpectNear(h().KE(), r.ke, "KE");
        ExpectNear(h().PE(), r.pe, "PE");
        ExpectNear(h().TE(), r.ke + r.pe, "TE");
        const double downhill = (p[tolbin2_expected::m0] + p[tolbin2_expected::m1]) * p[tolbin2_expected::g] * x[1] * std::sin(p[tolbin2_expected::gamma_]);
        ExpectNear(h().PEmod(), r.pe + downhill, "PEmod");
        ExpectNear(h().TEmod(), r.pe + downhill + r.ke, "TEmod");
        ExpectNear(h().COMx(), r.comx, "COMx");
        ExpectNear(h().COMz(), r.comz, "COMz");
        ExpectNear(h().guard_footz(), r.footz, "guard_footz");
        ExpectNear(h().guard_footz_t(), r.footz_t, "guard_footz_t");
        ExpectNear(h().guard_slot(), r.slot, "guard_slot");
        ExpectNear(h().guard_slot_t(), r.slot_t, "guard_slot_t");
        ExpectNear(h().guard_footx_t(), r.footx, "guard_footx_t");
        // the cantilever stiffness Kx
        const double ei = p[tolbin2_expected::EI], ls = p[tolbin2_expected::LSpring], od = p[tolbin2_expected::ODMult];
        const dgematrix K = h().Kx();
        ExpectNear(K(0, 0), 12.0 * ei / (ls * ls * ls), "K00");
        ExpectNear(K(0, 1), -od * 6.0 * ei / (ls * ls), "K01");
        ExpectNear(K(1, 0), -od * 6.0 * ei / (ls * ls), "K10");
        ExpectNear(K(1, 1), 4.0 * ei / ls, "K11");
        // nmdamp reads the mass block of the last assembled system, whatever its size
        for (const StatePair& sp : kStates) {
            EvaluateIn(h(), sp.state);
            const dcovector d = h().nmdamp();
            ASSERT_EQ(d.l, 6);
            for (int i = 0; i < 6; ++i)
                ExpectNear(d(i), r.damp[i], "nmdamp(" + std::to_string(i) + ") in " + h().StateNames[sp.state]);
        }
        // a unit horizontal force at the foot does the virtual work of the foot's x position
        const dgematrix fx = h().rcontact_force(h().Variables);
        for (int i = 0; i < 6; ++i)
            ExpectNear(fx(i, 0), r.fx[i], "rcontact_force(" + std::to_string(i) + ")");
        // the constraint forces are the negated multipliers, in the state asked for
        h().ChangeState(Hybrid::freefall, true);
        const StateRef& st = r.st[0];
        ExpectNear(h().cst_force_footz(Hybrid::stance), -st.sol[6], "cst_force_footz(stance)");
        ExpectNear(h().cst_force_slot(Hybrid::stance), -st.sol[7], "cst_force_slot(stance)");
        ExpectNear(h().cst_force_footx(Hybrid::stance), -st.sol[8], "cst_force_footx(stance)");
        EXPECT_EQ(h().cst_force_footz(Hybrid::freefall), 0.0);
        ExpectNear(h().cst_force_slot(), -r.st[1].sol[6], "cst_force_slot(freefall)");
        EXPECT_EQ(h().State, Hybrid::freefall);
        // the foot's x acceleration in flight
        ExpectNear(h().guard_footx_tt(Hybrid::freefall), r.st[1].footx_t, "guard_footx_tt(freefall)");
    }
}

// Into stance: the new speeds meet the stance constraints, the speed jump is the impulse of
// the constraints, M (w - u) = -G^T L, and kinetic energy is lost.
TEST_F(Tolbin2Oracle, ImpactMapRemovesTheConstraintSpeeds)
{
    for (size_t c = 0; c < cases_.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        Load(h(), cases_[c]);
        h().ChangeState(Hybrid::freefall, true);
        const StateRef& st = refs_[c].st[0];
        const vector<double>& u = cases_[c].planar.vars;
        const double ke_before = h().KE();
        h().DoImpact(Hybrid::stance);
        EXPECT_EQ(h().State, Hybrid::stance);
        for (int k = 0; k < 3; ++k) {
            double gw = 0.0;
            for (int i = 0; i < 6; ++i)
                gw += st.jacvel[k * 6 + i] * h().Variables(6 + i);
            EXPECT_NEAR(gw, 0.0, 1e-10) << "constraint row " << k;
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(h().Variables(i), u[i]) << "positions do not jump";
            double r = 0.0;
            for (int j = 0; j < 6; ++j)
                r += st.mat[i * st.n + j] * (h().Variables(6 + j) - u[6 + j]);
            for (int k = 0; k < 3; ++k)
                r += st.jacvel[k * 6 + i] * h().LHS_IMP(6 + k);
            EXPECT_NEAR(r, 0.0, 1e-10) << "row " << i;
        }
        EXPECT_LE(h().KE(), ke_before);
    }
}

// In sliding with ISFFlag set, the registered rcontact_isf text finds the horizontal foot
// force that holds the contact point's vertical acceleration at zero, and add_isf adds its
// generalised force. The oracle's sliding accelerations (no sliding force) give the velocity
// term of that acceleration: footz_tt = g_z . a + h_z.
TEST_F(Tolbin2Oracle, SlidingForceHoldsTheFootOnTheGround)
{
    for (size_t c = 0; c < cases_.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const Reference& r = refs_[c];
        const StateRef& sl = r.st[2];
        const double* gz = r.st[0].jacpos.data(); // footz row of stance
        double hz = sl.footz_tt;
        for (int i = 0; i < 6; ++i)
            hz -= gz[i] * sl.sol[i];
        Load(h(), cases_[c]);
        h().Parameters(tolbin2_expected::ISFFlag) = 1.0;
        EvaluateIn(h(), Hybrid::sliding);
        const double isf = h().Parameters(tolbin2_expected::ISF);
        EXPECT_NE(isf, 0.0);
        EXPECT_EQ(h().Parameters(tolbin2_expected::ISFFlag), 1.0);
        ExpectNear(isf, h().Parameters(tolbin2_expected::ISFNumer) / h().Parameters(tolbin2_expected::ISFDenom), "ISF");
        for (int i = 0; i < 6; ++i)
            ExpectNear(h().RHS(i), sl.rhs[i] + isf * r.fx[i], "RHS(" + std::to_string(i) + ")");
        double az = hz;
        for (int i = 0; i < 6; ++i)
            az += gz[i] * h().LHS_EOM(i);
        EXPECT_NEAR(az, 0.0, 1e-9) << "vertical acceleration of the sliding foot";
        // the same force through get_ISFForce at the current state
        ExpectNear(h().get_ISFForce(), isf, "get_ISFForce");
        // its power terms: minus force times foot x speed, force times foot x acceleration in flight
        ExpectNear(h().neg_slide_power(), -isf * r.footx, "neg_slide_power");
        ExpectNear(h().slide_dpower(), isf * r.st[1].footx_t, "slide_dpower");
    }
    // outside sliding the hook only clears ISF
    for (S s : {Hybrid::freefall, Hybrid::stance}) {
        Load(h(), cases_[0]);
        h().Parameters(tolbin2_expected::ISFFlag) = 1.0;
        h().Parameters(tolbin2_expected::ISF) = 5.0;
        EvaluateIn(h(), s);
        EXPECT_EQ(h().Parameters(tolbin2_expected::ISF), 0.0);
        const StateRef& r = refs_[0].st[s == Hybrid::stance ? 0 : 1];
        for (int i = 0; i < 6; ++i)
            ExpectNear(h().RHS(i), r.rhs[i], "RHS(" + std::to_string(i) + ")");
    }
}

// ---- controller and bookkeeping functions ---------------------------------------------------

TEST_F(Tolbin2Sim, ControllerSetsTheSlopeFromTheKineticEnergyAtAnImpact)
{
    const double gamma0 = h().Parameters(tolbin2_expected::gamma_);
    h().Impact = true;
    EXPECT_TRUE(h().Controller()); // CtrlFlag 0 in set 10: nothing changes
    EXPECT_EQ(h().Parameters(tolbin2_expected::gamma_), gamma0);
    h().Parameters(tolbin2_expected::CtrlFlag) = 1.0;
    h().Impact = false;
    EXPECT_TRUE(h().Controller()); // no impact: nothing changes
    EXPECT_EQ(h().Parameters(tolbin2_expected::gamma_), gamma0);
    h().Impact = true;
    const double ke = h().KE();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(h().Controller());
    const string out = testing::internal::GetCapturedStdout();
    std::ostringstream line;
    line << "KE=" << ke << "\n";
    EXPECT_EQ(out, line.str());
    EXPECT_NEAR(h().Parameters(tolbin2_expected::gamma_), 0.045 + 10.0 * (0.09 - ke), 1e-15);
}

TEST_F(Tolbin2Sim, SectionTestSlidingFlagAndEnergyChange)
{
    h().Impact = true;
    h().ChangeState(Hybrid::stance, true);
    EXPECT_TRUE(h().Map_Function());
    h().ChangeState(Hybrid::freefall, true);
    EXPECT_FALSE(h().Map_Function());
    h().Impact = false;
    h().ChangeState(Hybrid::stance, true);
    EXPECT_FALSE(h().Map_Function());

    h().set_sliding_flag(0.25);
    EXPECT_EQ(h().Parameters(tolbin2_expected::ISFFlag), 0.25);

    // DeltaTE: the change of TE since its previous call
    h().DeltaTE();
    const double te0 = h().TE();
    h().Variables(7) += 0.3;
    const double te1 = h().TE();
    EXPECT_NEAR(h().DeltaTE(), te1 - te0, 1e-15);
    EXPECT_EQ(h().DeltaTE(), 0.0);
}

// ---- map iterations on tolbin2's own data ---------------------------------------------------

// The first map iteration from set 10's initial state is a single step: that state lies on the
// ground (a section state of stance), but a reset puts the model into its initial state
// freefall, so it touches down at once and the impact into stance is the section event. The
// iteration after it is a whole hop: stance, lift-off, flight, touch-down.
TEST_F(Tolbin2Sim, OneMapIterationFromItsOwnInitialStateThenAWholeHop)
{
    const dcovector start = h().GetMapState();
    const dcovector first = h().IterateMap();
    EXPECT_FALSE(h().Error);
    EXPECT_TRUE(h().Map_Function());
    EXPECT_EQ(h().State, Hybrid::stance);
    EXPECT_EQ(h().ImpactCounter, 1u);
    EXPECT_EQ(h().MapCounter, 1u);
    EXPECT_EQ(h().Counter, 1u);
    EXPECT_LT(h().GetTime(), h().IntTimeStep);
    // it ends in stance, not in the initial state freefall: logged, and nothing reads it
    const string log = support::read_file("files_out/hyb.log");
    EXPECT_NE(log.find(":IterateMap: did not return to initial state"), string::npos);
    double moved = 0.0;
    for (int k = 0; k < 6; ++k)
        moved = std::max(moved, std::fabs(first(k) - start(k)));
    EXPECT_LT(moved, 1e-4);

    const double t1 = h().GetTime();
    const dcovector second = h().IterateMap();
    EXPECT_FALSE(h().Error);
    EXPECT_EQ(h().State, Hybrid::stance);
    EXPECT_EQ(h().ImpactCounter, 2u);
    const double hop = h().GetTime() - t1;
    EXPECT_GT(hop, 0.3);
    EXPECT_LT(hop, 1.0);
    const string log2 = support::read_file("files_out/hyb.log");
    EXPECT_NE(log2.find(":ChangeState: from 'stance' to 'freefall'"), string::npos) << "lift-off";
    // near a fixed point: the hop returns close to where it began
    double change = 0.0;
    for (int k = 0; k < 6; ++k)
        change = std::max(change, std::fabs(second(k) - first(k)));
    EXPECT_LT(change, 1e-2);
    // after the touch-down the state is on the stance constraints
    h().Get_CstErr_Pos();
    h().Get_CstErr_Vel();
    for (int k = 0; k < 2; ++k)
        EXPECT_LT(std::fabs(h().CstErr_Pos(k)), 1e-10);
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(std::fabs(h().CstErr_Vel(k)), 1e-10);
}

string sci(double v)
{
    std::ostringstream s;
    s.precision(3);
    s << std::scientific << v;
    return s.str();
}

// Steps through n section events; returns the largest relative change of TE between events
// (impacts close a segment; a lift-off keeps the energy) and the largest rise.
struct Drift {
    double change = 0.0, rise = 0.0;
    int segments = 0;
};
Drift EnergyBetweenImpacts(Hybrid& h, int sections)
{
    Drift d;
    double te0 = h.TE();
    int seen = 0, steps = 0;
    while (seen < sections && steps < 5000) {
        EXPECT_TRUE(h.Step()) << "step " << steps;
        ++steps;
        if (h.Impact) {
            ++d.segments;
            te0 = h.TE();
            if (h.Map_Function())
                ++seen;
            continue;
        }
        const double rel = (h.TE() - te0) / std::fabs(te0);
        d.change = std::max(d.change, std::fabs(rel));
        d.rise = std::max(d.rise, rel);
    }
    EXPECT_EQ(seen, sections);
    return d;
}

TEST_F(Tolbin2Sim, EnergyIsKeptBetweenImpactsWithoutDamping)
{
    h().Parameters(tolbin2_expected::SD) = 0.0;
    const Drift d = EnergyBetweenImpacts(h(), 3);
    EXPECT_GE(d.segments, 3);
    EXPECT_LT(d.change, 1e-9);
    RecordProperty("worst_relative_energy_change", sci(d.change));
}

TEST_F(Tolbin2Sim, ModalDampingTakesEnergyAwayBetweenImpacts)
{
    const Drift d = EnergyBetweenImpacts(h(), 3);
    EXPECT_GT(d.change, 1e-6) << "SD 10 of set 10 damps the spring";
    EXPECT_LE(d.rise, 1e-12) << "and energy only falls";
    RecordProperty("worst_relative_energy_change", sci(d.change));
    RecordProperty("worst_relative_energy_rise", sci(d.rise));
}

// ---- the tool ----------------------------------------------------------------------------

// pontrel built from tolbin2's output, on tolbin2's own init files: one map iteration.
TEST_F(Tolbin2Dir, PontrelRunsOneMapIteration)
{
    const int status = support::run_program(TOOL, {TOOL, "1"}, dir_, dir_ / "stdout.txt",
                                            dir_ / "stderr.txt");
    ASSERT_EQ(status, 0) << support::read_file(dir_ / "stderr.txt");
    EXPECT_EQ(support::read_lines("files_out/hyb_maps.txt").size(), 1u);
    EXPECT_EQ(support::read_lines("files_out/hyb_postimpacts.txt").size(), 1u);
    EXPECT_EQ(support::read_file("files_out/hyb_errors.txt"), "");
    EXPECT_EQ(support::read_file("files_out/mon.log").rfind("WalkToFixedPoint: ", 0), 0u);
    EXPECT_TRUE(fs::exists("files_init/Hyb_Variables.init"));
    EXPECT_TRUE(fs::exists("files_init/Hyb_Parameters.init"));
}

} // namespace
