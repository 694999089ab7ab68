// The whole of a branch tool's main (branch, branch_tolbinN, branch_quastel):
// follow the fixed point of the compiled-in model's Poincare map (or of its
// k-th iterate) while one parameter moves from FROM towards TO, report the
// multipliers and the crossings of the unit circle, label points and keep
// their state, restart from a label, switch at a flip to the period-doubled
// branch, and follow a fold or flip in two parameters.
//
//   branch [options] NAME FROM TO STEPS [TOL]     (branch_args.h, --help)
//
// Outputs in files_out/ (branch_output.h): branch.tsv, branch_events.tsv,
// branch_curve.tsv, the label files branch_L<N>_Hyb_*.init, branch.png,
// branch_diagram.png, branch_curve.png and their scripts, branch.log, and the
// simulator's final state in branch_Hyb_Variables.init and
// branch_Hyb_Parameters.init. files_init/ is read as the other tools read it
// (the saved state first) and left as it was.
//
// Exit status (run_status.h): 0 when the branch ended at a bound or after its
// number of points, 1 for a refused command line or input, 2 when it ended
// early, 3 when an output was lost (a file not opened or not fully written, a
// picture not drawn, a state not saved), each named on standard error at the
// end.
#ifndef BRANCH_MAIN_H
#define BRANCH_MAIN_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/branch.h"
#include "analysis/branch_curve.h"
#include "branch_args.h"
#include "branch_output.h"
#include "core/frame_records.h"
#include "core/init_files.h"
#include "core/run_status.h"
#include "run_summary.h"

namespace branch_main_detail {

using branch_output::Entry;

// The model's check of a parameter vector, where the simulator has one.
template <class System>
auto parameters_ok(System& sys, const dcovector& p, std::string& why, int)
    -> decltype(sys.Model_ParametersOk(p, why))
{
    // Callers pass the literal 0 as last argument. It matches this overload's int exactly and the
    // other's long only by conversion, so this one wins wherever Model_ParametersOk(p, why)
    // compiles. For a simulator without that member, the return type can't be formed and the
    // overload drops out.
    return sys.Model_ParametersOk(p, why);
}
template <class System>
bool parameters_ok(System&, const dcovector&, std::string&, long)
{
    // A model without a check accepts every vector, and why keeps its old text, so callers read
    // why only after a false.
    return true;
}

// Each multiplier brings its own leading space, so the text can follow "multipliers:" directly and
// is empty for a point that has none.
inline std::string multiplier_text(const BranchPoint& p)
{
    std::ostringstream s;
    s.precision(8);
    for (long i = 0; i < p.multipliers.l; ++i) s << " " << p.multipliers(i);
    return s.str();
}

// Empty cells between tabs are kept, but one after a final tab is not: "a\t\tb" gives three cells,
// "a\tb\t" only two. find_label relies on the cell count to tell whether a row fits its header.
inline std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream s(line);
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    return cells;
}

// A label of an earlier run: its row in DIR/branch.tsv or DIR/branch_curve.tsv
// and its state pair.
struct Label {
    long number = 0;
    std::string type;      // start, point, end, or a crossing's name
    // Number of map iterations after which the labelled orbit closes. A restart takes it over as
    // its own period, and a switch at a flip doubles it.
    int period = 1;
    std::string parameter; // the parameter of its branch (a curve's: the crossing's own)
    std::string table, vars, pars;
};

// Looks columns up by their header names, so their order is free except for the first, which is
// taken as the parameter. Returns at the first matching row; on false, why says what was missing.
// The state files are only named here, and load_label finds out whether they can be read.
inline bool find_label(const std::string& dir, long n, Label& label, std::string& why)
{
    for (const char* name : {"branch.tsv", "branch_curve.tsv"}) {
        const std::string table = dir + "/" + name;
        std::ifstream in(table.c_str());
        std::string line;
        // A table that can't be opened or is empty is passed over without a message; only when
        // neither table has the label does the search fail.
        if (!in || !std::getline(in, line)) continue;
        const std::vector<std::string> head = split_tabs(line);
        const auto column = [&](const char* c) {
            const auto it = std::find(head.begin(), head.end(), c);
            return it == head.end() ? -1L : static_cast<long>(it - head.begin());
        };
        // orbit_point may be missing: oc is then -1 and the first row with the label is taken. The
        // other three are required, and a table without them is skipped.
        const long lc = column("label"), tc = column("type"), pc = column("period"), oc = column("orbit_point");
        if (lc < 0 || tc < 0 || pc < 0 || head.empty()) continue;
        while (std::getline(in, line)) {
            const std::vector<std::string> row = split_tabs(line);
            // Keeps the indexing below in range: a row cut short, or with a cell too many, is
            // ignored rather than read with shifted columns.
            if (static_cast<long>(row.size()) != static_cast<long>(head.size())) continue;
            // The label is compared as text. Where the table has orbit points, only the row of the
            // first one counts, so an orbit written over several rows gives one match.
            if (row[lc] != std::to_string(n) || (oc >= 0 && row[oc] != "1")) continue;
            label.number = n;
            label.type = row[tc];
            label.period = std::atoi(row[pc].c_str());
            label.parameter = head[0];
            label.table = table;
            label.vars = dir + "/branch_L" + std::to_string(n) + "_Hyb_Variables.init";
            label.pars = dir + "/branch_L" + std::to_string(n) + "_Hyb_Parameters.init";
            // atoi returns 0 for a cell that doesn't start with a number, so this test catches
            // unreadable periods as well as zero and negative ones.
            if (label.period < 1) {
                why = "label " + std::to_string(n) + " in " + table + " has no period";
                return false;
            }
            return true;
        }
    }
    why = "no label " + std::to_string(n) + " in " + dir + "/branch.tsv or " + dir + "/branch_curve.tsv";
    return false;
}

// Puts the system on the label's state: its full state and parameters,
// also as the start that setting a map state resets to; x is its map state.
template <class System>
bool load_label(System& sys, const Label& label, dcovector& x, std::string& why)
{
    // Both files are read into local vectors first. If the second one fails, the system still has
    // its old state and not the variables of one state with the parameters of another.
    dcovector vars(sys.Variables.l), pars(sys.Parameters.l);
    std::ifstream in;
    for (const auto& f : {std::make_pair(&vars, label.vars), std::make_pair(&pars, label.pars)}) {
        std::string reason;
        const int r = read_init_vector(in, *f.first, f.second, reason);
        if (r != 0) {
            why = f.second + (r == 1 ? ": couldn't open it for reading" : ": " + reason);
            return false;
        }
    }
    sys.VariablesInit = vars;
    sys.Variables = vars;
    sys.ParametersInit = pars;
    sys.Parameters = pars;
    // Read only after Variables and Parameters are in place, since it is the label's map state
    // that the caller needs as the start of its search.
    x = sys.GetMapState();
    return true;
}

// The rows of a run, written one point late so that the last one gets the
// type "end"; labels numbered in the order of the rows, each with its state
// pair saved.
class Writer {
public:
    // The streams and the columns are kept by reference, so they must outlive the writer. With
    // every = 0 only the first and last converged points and the events get labels.
    Writer(std::ostream& table, std::ostream& events, const branch_output::Columns& c, long every,
           std::function<void(const Entry&)> save)
        : table_(table), events_(events), c_(c), every_(every), save_(std::move(save))
    {
    }

    // Writes out the point held so far and then holds this one. A point that did not converge is
    // written at once, with label 0 and no saved state, and does not count towards the label
    // interval.
    void point(const BranchPoint& p, double second = 0.0)
    {
        flush();
        Entry e{p, second, 0, "point"};
        if (!p.converged) {
            write(e);
            return;
        }
        ++converged_;
        // With every_ = 5 the converged points 1, 6, 11 and so on are labelled. The decision is
        // made here, but the number is given in flush, when the row is written.
        wants_label_ = converged_ == 1 || (every_ > 0 && (converged_ - 1) % every_ == 0);
        if (converged_ == 1) e.type = "start";
        held_ = e;
        pending_ = true;
    }

    void event(const BranchEvent& ev)
    {
        // The held point comes before the event on the branch, so it has to be written and take
        // its number first; otherwise rows and labels would run out of order.
        flush();
        Entry e{ev.at, 0.0, next_++, crossing_name(ev.type)};
        write(e);
        save_(e);
        branch_output::event_row(events_, c_, ev, e.label);
        events_list.push_back({ev, e.label});
    }

    // To be called once the run is over and before the tables are closed, because the last
    // converged point may still be held. That point is labelled whatever the interval. A run with
    // a single converged point keeps "start", and a second call does nothing.
    void finish()
    {
        if (!pending_) return;
        if (held_.type != "start") held_.type = "end";
        wants_label_ = true;
        flush();
    }

    // Every row written, in table order, converged or not; the pictures and last_converged work
    // from it.
    std::vector<Entry> entries;
    std::vector<std::pair<BranchEvent, long>> events_list;
    // Points into entries, so the result is valid only until the next row is added. Null when no
    // point converged.
    const Entry* last_converged() const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->point.converged) return &*it;
        return nullptr;
    }

private:
    void flush()
    {
        if (!pending_) return;
        pending_ = false;
        // held_ came in with label 0, which means no label; numbering starts at 1 so that the test
        // below can tell the two apart.
        if (wants_label_) held_.label = next_++;
        write(held_);
        if (held_.label) save_(held_);
    }
    void write(const Entry& e)
    {
        branch_output::point_rows(table_, c_, e);
        entries.push_back(e);
    }

    std::ostream& table_;
    std::ostream& events_;
    const branch_output::Columns& c_;
    long every_;
    std::function<void(const Entry&)> save_;
    bool pending_ = false, wants_label_ = false;
    Entry held_;
    long converged_ = 0, next_ = 1;
};

// The console's line of a point.
inline void print_point(const std::string& name, const BranchPoint& p, const std::string& second = "",
                        double second_value = 0.0)
{
    std::cout << name << " = " << p.value;
    if (!second.empty()) std::cout << "  " << second << " = " << second_value;
    std::cout << "  " << status_name(p.status);
    if (p.converged)
        std::cout << "  max |m| = " << p.max_modulus << "  " << branch_output::stability(p)
                  << "  multipliers:" << multiplier_text(p);
    std::cout << std::endl;
}

} // namespace branch_main_detail

// Runs in stages: options, parameter names and the label's row are checked before a simulator
// exists; then the simulator is built, put on its start state and the values to be set are
// checked; only then are old outputs replaced and one of the run modes started. All modes report
// through the same Writer, which fills the tables, label files and pictures. A refusal returns 1
// directly, while a run that got going ends through run_status.
template <class System>
int branch_main(int argc, char** argv)
{
    using namespace branch_main_detail;
    const std::string tool = branch_tool_name(argc > 0 ? argv[0] : nullptr);
    BranchOptions o;
    std::string why;
    if (!parse_branch_args(argc, argv, o, why)) {
        branch_usage(std::cout, tool);
        std::cerr << why << std::endl;
        return 1;
    }
    if (o.help) {
        branch_help(std::cout, tool);
        return 0;
    }
    const std::string name = o.name;
    const bool curve_mode = !o.curve.empty();

    const std::string parfile = "files_init/pars.init";
    std::vector<std::string> names;
    if (!read_init_names(parfile, names)) {
        std::cerr << tool << ": couldn't open " << parfile << " for reading" << std::endl;
        return 1;
    }
    // Position of a name in pars.init, which is used as the index into sys.Parameters. If a name
    // occurs twice, the later one wins. On failure it prints the known names itself, so callers
    // just return.
    const auto index_of = [&](const std::string& n) {
        long index = -1;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == n) index = static_cast<long>(i);
        if (index < 0) {
            std::cerr << tool << ": no parameter named \"" << shown_text(n) << "\" in " << parfile
                      << "; the parameters are:";
            for (const std::string& m : names) std::cerr << " " << m;
            std::cerr << std::endl;
        }
        return index;
    };
    const long index = index_of(name);
    if (index < 0) return 1;
    // In curve mode NAME is the second parameter, stepped from FROM to TO, and o.curve is the one
    // in which the crossing is solved for. Outside curve mode this stays -1, which passes the size
    // check further down.
    const long first_index = curve_mode ? index_of(o.curve) : -1;
    if (curve_mode && first_index < 0) return 1;

    Label label;
    if (o.from_label > 0) {
        if (!find_label(o.from_run, o.from_label, label, why)) {
            std::cerr << tool << ": --from-label: " << why << std::endl;
            return 1;
        }
        const std::string l = "label " + std::to_string(label.number);
        // Only at a flip, where a multiplier passes -1, does a branch of twice the period split
        // off, so ordinary points and folds are refused.
        if (o.period_doubling && label.type != "flip") {
            std::cerr << tool << ": --period-doubling starts at a flip; " << l << " is of type \"" << label.type
                      << "\" (" << label.table << ")" << std::endl;
            return 1;
        }
        if (curve_mode && label.type != "flip" && label.type != "fold") {
            std::cerr << tool << ": --curve starts at a fold or a flip; " << l << " is of type \"" << label.type
                      << "\" (" << label.table << ")" << std::endl;
            return 1;
        }
        // The crossing is searched again in o.curve, so the label must come from a branch that was
        // followed in that same parameter.
        if (curve_mode && label.parameter != o.curve) {
            std::cerr << tool << ": " << l << " is a " << label.type << " located in " << label.parameter
                      << ", not in " << o.curve << " (" << label.table << ")" << std::endl;
            return 1;
        }
    }

    // Inside this block the simulator lives; its destructor saves the final
    // state, so the exit status is known only after it.
    {
        // files_init/ is input only: no copies of the start state there
        start_copies_off() = true;
        System sys;
        // the saved state is read as the other tools read it; the final state goes aside
        sys.VariablesInitFile = "files_out/branch_Hyb_Variables.init";
        sys.ParametersInitFile = "files_out/branch_Hyb_Parameters.init";
        // The indices were counted in a text file and the model may have fewer parameters, so this
        // has to come before the first sys.Parameters(index). A return from here on also runs the
        // simulator's destructor.
        if (index >= sys.Parameters.l || first_index >= sys.Parameters.l) {
            std::cerr << tool << ": " << parfile << " names more parameters than the model has ("
                      << sys.Parameters.l << ")" << std::endl;
            return 1;
        }
        dcovector start_x = sys.GetMapState();
        if (o.from_label > 0 && !load_label(sys, label, start_x, why)) {
            std::cerr << tool << ": --from-label: " << why << std::endl;
            return 1;
        }
        // FROM may be larger than TO; the direction lies in the sign of o.to - o.from, while range
        // tests need the ordered pair.
        const double lo = std::min(o.from, o.to), hi = std::max(o.from, o.to);
        const double start = o.from_label > 0 ? sys.Parameters(index) : o.from;
        // Written as a negated "inside" so that a NaN, for which both comparisons are false, is
        // refused too.
        if (o.from_label > 0 && !(start >= lo && start <= hi)) {
            std::cerr << tool << ": label " << label.number << " has " << name << " = " << start
                      << ", outside [FROM, TO] = [" << lo << ", " << hi << "]" << std::endl;
            return 1;
        }
        {
            // the values the run sets: the natural grid, else the ends and the start
            std::vector<double> values = {o.from, o.to, start};
            // With start 0, TO 1 and 4 steps this adds 0.25, 0.5 and 0.75. Without the natural
            // grid the values between are not known beforehand, so just the ends and the start can
            // be checked.
            if (o.natural && !curve_mode)
                for (long k = 1; k < o.steps; ++k) values.push_back(start + k * (o.to - start) / o.steps);
            for (double v : values) {
                // A copy, so that trying a value leaves the system's own parameters alone. All
                // other parameters have their start values in this check.
                dcovector p(sys.Parameters);
                p(index) = v;
                if (!parameters_ok(sys, p, why, 0)) {
                    std::cerr << tool << ": " << name << " = " << v << " is refused: " << why << std::endl;
                    return 1;
                }
            }
        }

        branch_output::Columns cols;
        cols.parameter = name;
        cols.coordinates = map_coordinate_names(sys);
        cols.dim = static_cast<long>(cols.coordinates.size());
        long diagram = 0;
        if (!o.diagram.empty()) {
            const auto it = std::find(cols.coordinates.begin(), cols.coordinates.end(), o.diagram);
            if (it == cols.coordinates.end()) {
                std::cerr << tool << ": --diagram \"" << shown_text(o.diagram)
                          << "\": no map coordinate of that name; the map coordinates are:";
                for (const std::string& c : cols.coordinates) std::cerr << " " << c;
                std::cerr << std::endl;
                return 1;
            }
            diagram = static_cast<long>(it - cols.coordinates.begin());
        }
        branch_output::Columns curve_cols = cols;
        curve_cols.first = o.curve;

        // Every branch output of an earlier run in files_out/ is replaced: the
        // label files go, each table is written anew (with its header only
        // when this run has no rows for it).
        branch_output::remove_old_labels();
        // The label's row and state pair are in memory by now, so the run restarted from may be
        // the one in files_out/ itself. Clearing the labels or opening the tables any earlier
        // would destroy that start before it was read.
        std::ofstream table, curve_table, events, log;
        run_status::output_files tables, log_file; // the log stays open until gnuplot has run
        tables.open(table, "files_out/branch.tsv", "files_out/branch.tsv");
        tables.open(curve_table, "files_out/branch_curve.tsv", "files_out/branch_curve.tsv");
        tables.open(events, "files_out/branch_events.tsv", "files_out/branch_events.tsv");
        log_file.open(log, "files_out/branch.log", "files_out/branch.log");
        for (std::ofstream* t : {&table, &curve_table, &events}) t->precision(12);
        branch_output::point_header(table, cols);
        branch_output::point_header(curve_table, curve_cols);
        branch_output::event_header(events, cols);
        std::cout.precision(8);

        BranchSettings settings;
        settings.tolerance = o.tol;
        settings.period = o.from_label > 0 ? label.period : 1;
        settings.step_min = o.step_min;
        settings.step_max = o.step_max;
        // Without --max-points the limit follows from STEPS: 100 steps allow 1001 points.
        settings.max_points = o.max_points > 0 ? o.max_points : 10 * o.steps + 1;

        // Moves the simulator itself onto the entry and saves from there. The parameters, current
        // and initial, are set before the map state because SetMapState resets to the initial
        // ones. In curve mode e.second is the value of NAME and e.point.value that of o.curve;
        // otherwise e.point.value belongs to NAME.
        const auto save = [&](const Entry& e) {
            if (!e.point.converged) return;
            sys.Parameters(index) = curve_mode ? e.second : e.point.value;
            branch_detail::set_initial_parameter(sys, index, sys.Parameters(index), 0);
            if (curve_mode) {
                sys.Parameters(first_index) = e.point.value;
                branch_detail::set_initial_parameter(sys, first_index, e.point.value, 0);
            }
            dcovector x(e.point.x);
            sys.SetMapState(x);
            sys.SaveState(branch_output::label_file(e.label, "Variables"),
                          branch_output::label_file(e.label, "Parameters"));
        };
        // Just one of the two point tables receives rows; the other keeps only its header. Curve
        // mode reports no events, so its event table is a header as well.
        Writer writer(curve_mode ? curve_table : table, events, curve_mode ? curve_cols : cols, o.label_every, save);

        BranchResult r;
        CurveResult k;
        bool ok_start = true;
        std::string start_failure;
        if (curve_mode) {
            settings.max_points = o.max_points > 0 ? o.max_points : 10 * o.steps + 1;
            // This branch runs in the crossing's own parameter, not in NAME. It first finds the
            // labelled orbit again at the label's value, and the curve then uses it to search for
            // the crossing at each value of NAME.
            Branch<System> own(sys, first_index, settings, log);
            const BranchPoint crossing = own.Analyse(sys.Parameters(first_index), start_x, true);
            if (!crossing.converged) {
                ok_start = false;
                start_failure = "label " + std::to_string(label.number) + " is no fixed point here (" +
                                status_name(crossing.status) + ")";
            } else {
                // A label that passed the type check above is a fold or a flip, so whatever is not
                // a fold is a flip.
                CrossingCurve<System> curve(own, index, label.type == "fold" ? crossing_fold : crossing_flip);
                k = curve.Run(crossing, o.from, o.to, static_cast<int>(o.steps), o.natural, [&](const CurvePoint& p) {
                    writer.point(p.point, p.second);
                    print_point(o.curve, p.point, name, p.second);
                });
            }
        } else {
            Branch<System> branch(sys, index, settings, log);
            const auto on_point = [&](const BranchPoint& p) {
                writer.point(p);
                print_point(name, p);
            };
            const auto on_event = [&](const BranchEvent& e) {
                // Neutral saddles are not crossings of the unit circle: they get no row and no
                // label but stay in r.events, which the summary has to allow for.
                if (e.type != crossing_neutral_saddle) writer.event(e);
            };
            // Signed: from 2 to 1 in 10 steps gives -0.1, which sends the continuation downwards.
            const double h = (o.to - o.from) / static_cast<double>(o.steps);
            if (o.period_doubling) {
                // Two branches are needed: the parent with the label's period to find the flip
                // again, and the doubled one to follow the new orbit. A flip of period 2 gives
                // half.period = 2 and settings.period = 4. The copy must be made before
                // settings.period is changed.
                BranchSettings half(settings);
                half.period = label.period;
                Branch<System> parent(sys, index, half, log);
                const BranchPoint flip = parent.Analyse(start, start_x, true);
                settings.period = 2 * label.period;
                Branch<System> doubled(sys, index, settings, log);
                // When the flip was not found again, the default point stands in and the test
                // below takes it as not converged; the status of flip then goes into the message.
                const BranchPoint first = flip.converged ? doubled.SwitchAtFlip(flip) : BranchPoint();
                if (!first.converged) {
                    ok_start = false;
                    start_failure = flip.converged ? "no orbit of period " + std::to_string(settings.period) +
                                                         " found from the flip of label " +
                                                         std::to_string(label.number)
                                                   : "label " + std::to_string(label.number) +
                                                         " is no fixed point here (" + status_name(flip.status) + ")";
                } else {
                    on_point(first);
                    r = doubled.Continue(first, o.from, o.to, h, on_point, on_event, 2 * settings.switch_size);
                }
            } else if (o.natural) {
                if (o.from_label > 0) {
                    dcovector x(start_x);
                    sys.SetMapState(x);
                }
                r = branch.Run(start, o.to, static_cast<int>(o.steps), on_point, on_event);
            } else if (o.from_label > 0) {
                BranchPoint first = branch.Analyse(start, start_x, true);
                if (first.converged) {
                    const dcovector t = branch_detail::null_vector(branch_detail::with_columns(
                        branch_detail::plus_identity(first.J, -1.0), {&first.dp}));
                    // A null vector has no preferred sign, so it is turned towards TO by its last
                    // component, the parameter's. With t = -0.3 there and TO - start = 2 the
                    // product is -0.6 and t is reversed. A zero component, as at a fold, leaves it
                    // as it is.
                    first.tangent = t(t.l - 1) * (o.to - start) < 0.0 ? -t : t;
                }
                // Reported even when it failed, so that the table and console show the status.
                // Continue is then not called, and failed_value is set by hand.
                on_point(first);
                if (first.converged)
                    r = branch.Continue(first, o.from, o.to, h, on_point, on_event);
                else
                    r.failed_value = start;
            } else {
                r = branch.RunArclength(o.from, o.to, static_cast<int>(o.steps), on_point, on_event);
            }
        }
        // The order matters: finish may still write the last row and save its label, so the table
        // must be open, and the pictures below need that entry.
        writer.finish();
        tables.close_all();

        // the console's summary
        const bool completed = curve_mode ? k.completed : r.completed;
        const std::string shown_start = o.from_label > 0 ? "label " + std::to_string(label.number) : "";
        if (!ok_start) {
            std::cout << "branch ended early: " << start_failure << std::endl;
        } else if (curve_mode) {
            std::cout << "curve of the " << label.type << " of label " << label.number << " in " << o.curve << " and "
                      << name << ": " << k.points.size() << " searches" << std::endl;
            if (k.completed)
                std::cout << "curve completed: " << name << " from " << start << " to " << k.last_second
                          << (k.end == end_max_points ? " (after --max-points points)" : "") << std::endl;
            else
                std::cout << "curve ended early at " << name << " = " << k.last_second
                          << ": no point of the curve found near " << name << " = " << k.failed_second << std::endl;
        } else {
            int crossings = 0;
            // Counts without the neutral saddles, so it agrees with the number of rows in the
            // events table.
            for (const BranchEvent& e : r.events) crossings += e.type != crossing_neutral_saddle;
            std::cout << "crossings: " << crossings << std::endl;
            // n runs through writer.events_list, which lacks the neutral saddles, while the loop
            // runs through r.events, which has them. For flip, neutral saddle, fold the labels are
            // taken at 0 and 1. The filter here and the one in on_event must stay the same, or
            // events are printed with the labels of others.
            long n = 0;
            for (const BranchEvent& e : r.events) {
                if (e.type == crossing_neutral_saddle) {
                    std::cout << "  (no crossing: two real multipliers with product 1 near " << name
                              << " = " << e.at.value << ")" << std::endl;
                    continue;
                }
                const long lab = writer.events_list[n++].second;
                std::cout << "  " << crossing_name(e.type) << " at " << name << " = " << e.at.value
                          << (e.located ? "  located to " : "  NOT located (a search failed), bracket ") << e.width
                          << "  accuracy about " << e.accuracy << "  label " << lab
                          << "  multipliers:" << multiplier_text(e.at) << std::endl;
                // A bracket can be narrower than the Jacobian's error justifies; then the width
                // alone would promise too much, and the user is told which figure limits the
                // location.
                if (e.accuracy > o.tol)
                    std::cerr << tool << ": the " << crossing_name(e.type) << " at " << name << " = " << e.at.value
                              << " (label " << lab << ") is located to " << e.width << ", but the Jacobian supports "
                              << "only about " << e.accuracy << " there; a TOL below that makes it no more accurate"
                              << std::endl;
            }
            const std::string from_text = o.from_label > 0 ? shown_start + " (" + name + " = " +
                                                                  run_summary_detail::number(start, 8) + ")"
                                                            : run_summary_detail::number(o.from, 8);
            if (r.completed && r.end == end_reached) {
                std::cout << "branch completed: " << name << " from " << from_text << " to " << o.to << std::endl;
            } else if (r.completed && r.end == end_returned) {
                std::cout << "branch completed: " << name << " from " << from_text
                          << " went round and came back out of [" << lo << ", " << hi << "] at " << r.last_value
                          << std::endl;
            } else if (r.completed) {
                std::cout << "branch completed: " << settings.max_points << " points (--max-points), " << name
                          << " from " << from_text << " to " << r.last_value << std::endl;
            } else if (r.any_converged) {
                // At least one point converged, so there is a last good value to name besides the
                // failed one. The final else is for a run that failed at its very first point and
                // can give only the start.
                std::cout << "branch ended early at " << name << " = " << r.last_value << ": no fixed point found at "
                          << name << " = " << r.failed_value;
                if (o.natural)
                    std::cout << " after " << settings.max_halvings << " halvings of the step";
                else if (r.failed_turn > 0.0)
                    std::cout << " with the smallest step: the branch turns by "
                              << run_summary_detail::number(r.failed_turn, 3)
                              << " degrees within it, so the map is not smooth there (an event may change)";
                else
                    std::cout << " with the smallest step";
                std::cout << std::endl;
            } else {
                std::cout << "branch ended early: no fixed point found at " << name << " = " << start << std::endl;
            }
        }

        // the pictures; those of the other mode are removed, being an earlier run's
        const std::vector<Entry>& entries = writer.entries;
        const auto picture = [&](const char* script, const char* png, const std::string& text) {
            if (text.empty()) {
                // An empty script means there was nothing to draw. A picture left by an earlier
                // run is removed so that it can't be mistaken for this run's.
                std::remove(png);
                std::cout << "no picture " << png << ": no point converged" << std::endl;
                return;
            }
            if (branch_output::draw(script, png, text)) std::cout << "plot: " << png << std::endl;
        };
        if (curve_mode) {
            std::remove("files_out/branch.png");
            std::remove("files_out/branch_diagram.png");
            picture("files_out/branch_curve.gp", "files_out/branch_curve.png",
                    branch_output::curve_script(curve_cols, label.type, entries));
        } else {
            std::remove("files_out/branch_curve.png");
            picture("files_out/branch.gp", "files_out/branch.png", branch_output::multipliers_script(cols, entries));
            picture("files_out/branch_diagram.gp", "files_out/branch_diagram.png",
                    branch_output::diagram_script(cols, diagram, entries));
        }
        log_file.close_all();

        // the final state saved at exit: the last point of the run
        if (const Entry* e = writer.last_converged()) {
            // Failed searches and label saves may have left the simulator elsewhere, so it is put
            // back on the last converged entry, in the same order as in save. The destructor
            // writes this state at the closing brace. If nothing converged, the simulator is left
            // as it stands.
            sys.Parameters(index) = curve_mode ? e->second : e->point.value;
            branch_detail::set_initial_parameter(sys, index, sys.Parameters(index), 0);
            if (curve_mode) {
                sys.Parameters(first_index) = e->point.value;
                branch_detail::set_initial_parameter(sys, first_index, e->point.value, 0);
            }
            dcovector x(e->point.x);
            sys.SetMapState(x);
        }
        // Only recorded here; the outputs are kept, and the status is worked out after the block,
        // when a failure to save the final state can count too.
        if (!ok_start || !completed) run_status::fail();
    }
    return run_status::finish();
}

#endif // BRANCH_MAIN_H
