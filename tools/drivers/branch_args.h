// Command line and help of the branch tools (branch, branch_tolbinN,
// branch_quastel):
//
//   branch [options] NAME FROM TO STEPS [TOL]
//
// Every refusal is one line on standard error that names the argument and
// says what is allowed; the caller then shows the usage and ends with
// status 1.
#ifndef BRANCH_ARGS_H
#define BRANCH_ARGS_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/shown_text.h"
#include "tool_help.h"

// Turns the argument list of a branch tool into a checked BranchOptions and supplies the usage and
// help texts. parse_branch_args goes over the arguments once, stores option values as it meets
// them and collects the positional words, then converts those words and last tests the
// combinations that need the whole command line. The number parsers write their result only on
// success, and a refusal returns false with the reason in why. The tool's name, cut from argv[0],
// opens each refusal and also selects the model described in the help. The caller must look at
// help first, since the other fields then keep their defaults.
struct BranchOptions {
    bool help = false;
    bool natural = false;        // --natural
    // Zero can stand for "not given" because the parser refuses an explicit 0 here; the same holds
    // for step_min, step_max and from_label.
    long max_points = 0;         // --max-points (0: 10 STEPS + 1)
    double step_min = 0.0;       // --step-min (0: the default)
    double step_max = 0.0;       // --step-max
    // Unlike max_points, 0 is a value the user may give here, so the default has to be the real
    // number 10.
    long label_every = 10;       // --label-every (0: the special points only)
    long from_label = 0;         // --from-label (0: none)
    std::string from_run = "files_out"; // --from-run
    bool period_doubling = false; // --period-doubling
    std::string curve;           // --curve NAME1
    std::string diagram;         // --diagram COORD (empty: the first map coordinate)
    std::string name;            // NAME
    // FROM may be the larger of the two, which makes the branch run downwards; the parser refuses
    // only equal values.
    double from = 0.0, to = 0.0; // FROM, TO
    long steps = 0;              // STEPS
    double tol = 0.0;            // TOL (default set from the others)
    // Set when TOL stood on the command line. The value of tol cannot tell this, as the default is
    // filled into the same field.
    bool tol_given = false;
};

namespace branch_args_detail {

// Bounds STEPS. Ten times this plus one, the largest default number of points, is 10000001 and
// still fits a 32-bit long.
const long max_steps = 1000000;
// Bounds the counts and labels given to options; it too fits a 32-bit long, so the limit is the
// same on platforms with either size of long.
const long max_count = 1000000000;

// A finite number and nothing else (blanks around it allowed).
inline bool parse_number(const char* text, double& v)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const double d = std::strtod(text, &end);
    // end == text means no digits were found, as with an empty argument. ERANGE catches values
    // such as 1e999, and isfinite catches "inf" and "nan", which strtod reads without an error.
    if (end == text || errno == ERANGE || !std::isfinite(d)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Whatever is left after the trailing blanks makes the text more than a number: "0.5 " passes,
    // "0.5x" and "0.5 1" do not.
    if (*end != '\0') return false;
    // Written after the last test, so a refused text leaves the caller's value as it was.
    v = d;
    return true;
}

// A decimal whole number from low to high and nothing else.
inline bool parse_whole(const char* text, long low, long high, long& n)
{
    // Leading blanks are skipped by hand so that the next test sees the first real character;
    // strtol would skip them and then accept a sign.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false; // no sign: "-1" and "+1" are refused alike
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" is ten and not an octal eight, and "0x10" stops at the x and is
    // refused below.
    const long v = std::strtol(p, &end, 10);
    // On overflow strtol returns the largest long, which is told from a genuine value by errno;
    // hence the reset before the call.
    if (errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || v < low || v > high) return false;
    n = v;
    return true;
}

// Builds the common form of a refused value, for example: branch: STEPS "0" refused: a whole
// number from 1 to 1000000 is needed.
inline std::string refused(const std::string& tool, const std::string& what, const char* text,
                           const std::string& allowed)
{
    return tool + ": " + what + " \"" + shown_text(text) + "\" refused: " + allowed;
}

} // namespace branch_args_detail

// The tool's name as the user called it: the last part of argv[0].
inline std::string branch_tool_name(const char* argv0)
{
    std::string name = argv0 ? argv0 : "branch";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept;
    // "./bin/branch_quastel" becomes "branch_quastel".
    return name.substr(name.rfind('/') + 1);
}

// Parses the command line into o; false with why, one line, on a refusal.
inline bool parse_branch_args(int argc, char** argv, BranchOptions& o, std::string& why)
{
    using namespace branch_args_detail;
    // An empty argv is legal, so argv[0] is read only when argc is positive; the name then falls
    // back to "branch".
    const std::string tool = branch_tool_name(argc > 0 ? argv[0] : nullptr);
    o.help = help_asked(argc, argv);
    // Help wins over the rest of the line: a call that asks for it succeeds even if its other
    // arguments are missing or wrong.
    if (o.help) return true;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Fetches the value that belongs to option a. It captures i by reference and steps it on,
        // so the loop does not meet the value again as an argument of its own. The next argument
        // is taken whatever it looks like, even if it begins with two dashes.
        const auto value = [&](const char*& v) {
            if (i + 1 >= argc) {
                why = tool + ": " + a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--natural") {
            o.natural = true;
        } else if (a == "--period-doubling") {
            o.period_doubling = true;
        } else if (a == "--max-points") {
            if (!value(v)) return false;
            // Starts at 1, since a stored 0 would mean the default of 10 STEPS + 1.
            if (!parse_whole(v, 1, max_count, o.max_points)) {
                why = refused(tool, a, v, "a whole number from 1 to " + std::to_string(max_count) + " is needed");
                return false;
            }
        } else if (a == "--label-every") {
            if (!value(v)) return false;
            if (!parse_whole(v, 0, max_count, o.label_every)) {
                why = refused(tool, a, v, "a whole number from 0 to " + std::to_string(max_count) + " is needed");
                return false;
            }
        } else if (a == "--step-min" || a == "--step-max") {
            if (!value(v)) return false;
            double d = 0.0;
            // The parser already refuses nan, so the comparison is left to turn away zero and
            // negative lengths; a zero would read as "not given".
            if (!parse_number(v, d) || !(d > 0.0)) {
                why = refused(tool, a, v, "a positive number is needed");
                return false;
            }
            (a == "--step-min" ? o.step_min : o.step_max) = d;
        } else if (a == "--from-label") {
            if (!value(v)) return false;
            if (!parse_whole(v, 1, max_count, o.from_label)) {
                why = refused(tool, a, v, "a label, a whole number from 1, is needed");
                return false;
            }
        } else if (a == "--from-run" || a == "--curve" || a == "--diagram") {
            if (!value(v)) return false;
            // An empty curve or diagram means the option was not given, so an empty value would be
            // silently ignored if it were let through.
            if (*v == '\0') {
                why = tool + ": " + a + " needs a value that is not empty";
                return false;
            }
            (a == "--from-run" ? o.from_run : a == "--curve" ? o.curve : o.diagram) = v;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Reached by two leading dashes that match no option above. The list in the message is
            // written out by hand and has to grow with the branches of this chain.
            why = tool + ": unknown option \"" + shown_text(a) +
                  "\"; the options are --natural, --max-points, --step-min, --step-max, --label-every, "
                  "--from-label, --from-run, --period-doubling, --curve, --diagram, -h, --help";
            return false;
        } else {
            // A single dash does not make an option, so negative numbers arrive here: in "branch
            // EI -5 5 2" the word "-5" becomes FROM. Options may stand before, between or after
            // these words, as just the order among the words counts.
            words.push_back(argv[i]);
        }
    }
    // Checked ahead of the conversions, which index words[0] to words[3] without a further test.
    if (words.size() < 4) {
        why = tool + ": too few arguments (" + std::to_string(words.size()) +
              "): NAME FROM TO STEPS are needed, TOL may follow";
        return false;
    }
    if (words.size() > 5) {
        why = tool + ": too many arguments: \"" + shown_text(words[5]) +
              "\" follows TOL; NAME FROM TO STEPS [TOL] are taken";
        return false;
    }
    o.name = words[0];
    if (!parse_number(words[1], o.from)) {
        why = refused(tool, "FROM", words[1], "a finite number is needed");
        return false;
    }
    if (!parse_number(words[2], o.to)) {
        why = refused(tool, "TO", words[2], "a finite number is needed");
        return false;
    }
    // Compares the parsed numbers, not the texts, so "1" and "1.0" are refused as equal. Equal
    // ends would give the branch no direction and the default TOL a value of zero.
    if (o.from == o.to) {
        why = tool + ": FROM \"" + shown_text(words[1]) + "\" and TO \"" + shown_text(words[2]) +
              "\" are the same value: they must differ";
        return false;
    }
    if (!parse_whole(words[3], 1, max_steps, o.steps)) {
        why = refused(tool, "STEPS", words[3], "a whole number from 1 to " + std::to_string(max_steps) + " is needed");
        return false;
    }
    if (words.size() == 5) {
        if (!parse_number(words[4], o.tol) || !(o.tol > 0.0)) {
            why = refused(tool, "TOL", words[4], "a positive finite number is needed");
            return false;
        }
        o.tol_given = true;
    } else {
        // A thousandth of one step in the parameter: FROM 0.3, TO 0.5 and STEPS 20 give a step of
        // 0.01 and a TOL of 1e-5. fabs keeps it positive when TO lies below FROM, and steps is at
        // least 1 by now.
        o.tol = 1e-3 * std::fabs(o.to - o.from) / static_cast<double>(o.steps);
    }
    // Compared after the loop, so the order of the two options does not matter. A bound left at 0
    // is not compared, and equal bounds are allowed.
    if (o.step_min > 0.0 && o.step_max > 0.0 && o.step_min > o.step_max) {
        why = tool + ": --step-min is larger than --step-max";
        return false;
    }
    // Both modes continue from a stored crossing, so they have no meaning without a label. This
    // test comes before the one for their conflict: with both given and no label, the message
    // names --period-doubling.
    if ((o.period_doubling || !o.curve.empty()) && o.from_label == 0) {
        why = tool + ": " + (o.period_doubling ? "--period-doubling" : "--curve") +
              " starts at a label: --from-label is needed";
        return false;
    }
    if (o.period_doubling && !o.curve.empty()) {
        why = tool + ": --period-doubling and --curve do not go together";
        return false;
    }
    if (o.period_doubling && o.natural) {
        why = tool + ": --period-doubling follows the new branch by pseudo-arclength: --natural does not apply";
        return false;
    }
    // The curve is followed in two parameters, NAME1 and NAME, so the same name twice would leave
    // it a single one.
    if (!o.curve.empty() && o.curve == o.name) {
        why = tool + ": --curve names NAME itself; it names the crossing's own parameter";
        return false;
    }
    return true;
}

// The short text shown after a refusal; the full account of options and files is in branch_help.
// The stream is the caller's choice.
inline void branch_usage(std::ostream& out, const std::string& tool)
{
    out << "usage: " << tool << " [options] NAME FROM TO STEPS [TOL]\n"
        << "  follow the fixed point of the map while parameter NAME (as files_init/pars.init\n"
        << "  names it) goes from FROM towards TO; crossings of the unit circle are located to\n"
        << "  TOL in the parameter (default: a thousandth of (TO - FROM) / STEPS)\n"
        << "  " << tool << " -h | --help   for the options, inputs and outputs\n";
}

// Writes the long help. The defaults it quotes (10 STEPS + 1 points, a label at each tenth point,
// files_out, the thousandth in TOL) are plain text, so a change in BranchOptions or in the parser
// must be repeated here.
inline void branch_help(std::ostream& out, const std::string& tool)
{
    out << "Usage: " << tool << " [options] NAME FROM TO STEPS [TOL]\n"
           "       "
        << tool << " -h | --help\n\n";
    // Tested before the prefix, because "branch_quastel" begins with "branch_" as well and would
    // otherwise be described as a generated model. The prefix has 7 characters, so
    // "branch_tolbin9" yields "tolbin9"; plain "branch" is shorter, fails the comparison and gets
    // the planar model, as does a renamed tool.
    if (tool == "branch_quastel")
        out << "Follows a fixed point of the return map of the rolling-contact model (a wheel\nwith a seat)\n";
    else if (tool.compare(0, 7, "branch_") == 0)
        out << "Follows a fixed point of the Poincare map of the model generated by " << tool.substr(7) << "\n";
    else
        out << "Follows a fixed point of the Poincare map of the planar hopping-robot model\n";
    // Continues the sentence begun by whichever of the three model lines was written, so each of
    // those has to end where "while parameter NAME" can follow.
    out << "while parameter NAME (as files_init/pars.init names it) moves from FROM towards\n"
           "TO, all in one process: at every point the fixed point (Newton, then a chord\n"
           "corrector), the map's central-difference Jacobian (perturbation 1e-6) and its\n"
           "multipliers, followed by identity from point to point. Crossings of the unit\n"
           "circle between two points (fold: the branch turns back, a multiplier +1; flip:\n"
           "-1; torus: a complex pair; branch point: +1 without a turn) are located to TOL\n"
           "in NAME (default a thousandth of (TO - FROM) / STEPS), at the zero interpolated\n"
           "from the test function; a TOL below what the Jacobian supports is warned of.\n\n"
           "By default the branch is followed by pseudo-arclength in (fixed point, NAME),\n"
           "with a step that adapts, so that it goes round a fold and comes back on the\n"
           "other sheet; it ends when NAME leaves [FROM, TO] (the last point on the bound)\n"
           "or after --max-points points. The first step moves NAME by about\n"
           "(TO - FROM) / STEPS.\n\n"
           "Options:\n"
           "  --natural           natural-parameter stepping instead: STEPS equal steps from\n"
           "                      FROM to TO, a failed search halved up to four times (it\n"
           "                      cannot pass a fold)\n"
           "  --max-points N      end the branch after N points (default 10 STEPS + 1)\n"
           "  --step-min H, --step-max H\n"
           "                      bounds of the pseudo-arclength step, a length in (map\n"
           "                      state, NAME) (default: the first step / 256 and 4 times it)\n"
           "  --label-every K     label every K-th point besides the start, the end and\n"
           "                      every crossing (default 10; 0: those only)\n"
           "  --from-label N      start at label N of an earlier run instead of at FROM (its\n"
           "                      state and parameters, its period); the label's NAME must\n"
           "                      lie in [FROM, TO]; with --natural the steps go from there\n"
           "  --from-run DIR      the earlier run's files_out/ (default files_out; read before\n"
           "                      anything is written)\n"
           "  --period-doubling   with --from-label at a flip: follow the branch of twice\n"
           "                      the period that starts there (the fixed point plus and\n"
           "                      minus 1e-3 times the eigenvector of the multiplier -1)\n"
           "  --curve NAME1       with --from-label at a fold or flip located in NAME1:\n"
           "                      follow that crossing in NAME1 and NAME, NAME from the\n"
           "                      label's value towards TO within [FROM, TO]\n"
           "  --diagram COORD     the map coordinate of the bifurcation diagram (default:\n"
           "                      the first)\n"
           "  -h, --help          this text\n\n"
           "Reads: files_init/vars.init, pars.init, mapindex.init, and the saved\n"
           "       files_init/Hyb_Variables.init, Hyb_Parameters.init when present (as the\n"
           "       other tools read them); files_init/ is not written. With --from-label:\n"
           "       DIR/branch.tsv or DIR/branch_curve.tsv and DIR/branch_L<N>_Hyb_*.init.\n"
           "Writes, in files_out/ (which must exist):\n"
           "  branch.tsv          one row per point (and per search that failed): NAME,\n"
           "                      status, the map coordinates by name, the multipliers\n"
           "                      m1 .. mn (each column one multiplier along the branch),\n"
           "                      max_modulus, stability, label, type, period, orbit_point\n"
           "                      (a period-2 point has two rows, one per orbit point)\n"
           "  branch_events.tsv   one row per crossing: type, NAME, bracket, accuracy, label,\n"
           "                      period, multipliers, map coordinates\n"
           "  branch_curve.tsv    with --curve: one row per point of the curve (NAME1 first)\n"
           "  branch_L<N>_Hyb_Variables.init, branch_L<N>_Hyb_Parameters.init\n"
           "                      the full state of label N (those of an earlier run removed)\n"
           "  branch.png          the multipliers' moduli against NAME, one curve each\n"
           "  branch_diagram.png  the bifurcation diagram: a map coordinate against NAME,\n"
           "                      solid where stable, dashed where unstable, labels marked\n"
           "  branch_curve.png    with --curve: the crossing's curve in (NAME1, NAME)\n"
           "  branch.gp, branch_diagram.gp, branch_curve.gp   their gnuplot scripts\n"
           "  branch.log          the searches' lines\n"
           "  branch_Hyb_Variables.init, branch_Hyb_Parameters.init   the final state\n"
           "  hyb.log, hyb_*.txt  the simulator's logs and records (hyb_states.txt empty)\n"
           "Needs: gnuplot for the pictures (a picture not drawn is a lost output).\n\n"
           "Exit status: 0 the branch ended at a bound of [FROM, TO] or after --max-points\n"
           "points; 1 a refused command line or input (nothing is run); 2 the branch ended\n"
           "early (no point found with the smallest step, or after four halvings); 3 an\n"
           "output was lost (each named on standard error at the end), whatever the branch\n"
           "found.\n\n"
           "Directory layout: run in the directory that holds files_init/ (vars.init,\n"
           "pars.init, mapindex.init, the saved state when present) and files_out/.\n";
}

#endif // BRANCH_ARGS_H
