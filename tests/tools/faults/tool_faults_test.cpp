// velkor, pontrel and quastel under faults, each run as a program in a
// scratch directory: files_out/ missing, a plain file, read-only or full;
// files_init/ read-only or full; a file-size limit; vars.init missing beside
// a saved state; init files edited after the saved state; a failed fixed-point
// search and failed walks. Every case checks the exit status, the messages on
// standard error and the saved state: kept byte for byte when it could not be
// saved, else the pair of this run.
//
// Read-only directories are tested as the unprivileged user 65534 when the
// test runs as root (root ignores permissions); full directories are small
// tmpfs mounts in a private mount namespace (unshare -m), skipped where that
// is not allowed; the file-size limit needs neither.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::read_lines;
using support::write_file;

const char* const kUnshare = "/usr/bin/unshare";

// ---- running a tool -------------------------------------------------------------------------

// How a tool is started.
struct Launch {
    std::vector<std::string> wrap; // programs and arguments before the tool's own
    bool unprivileged = false;     // as uid and gid 65534 when the test runs as root
    rlim_t fsize = RLIM_INFINITY;  // file-size limit in bytes, SIGXFSZ ignored
    bool full_stdout = false;      // standard output on /dev/full
};

struct Output {
    int status = -1;
    std::string out, err;
};

// Runs argv (argv[0] the program) in cwd. Standard output and error come
// back through pipes, which no file-size limit cuts short. status is the exit
// status, -1 when the program did not exit normally.
Output launch(const fs::path& cwd, const std::vector<std::string>& argv, const Launch& how)
{
    std::vector<std::string> all = how.wrap;
    all.insert(all.end(), argv.begin(), argv.end());
    Output r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        const int o = how.full_stdout ? open("/dev/full", O_WRONLY) : out[1];
        if (o < 0 || dup2(o, 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        if (how.fsize != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{how.fsize, how.fsize};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (how.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* text[2] = {&r.out, &r.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                text[k]->append(buf, size_t(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

// The programs that mount a tmpfs in a private mount namespace and then run
// the tool: its arguments follow (sh -c script sh tool args...).
std::vector<std::string> in_namespace(const std::string& script)
{
    return {kUnshare, "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh"};
}

// Whether this process may mount a tmpfs in a private mount namespace.
bool can_mount_tmpfs(const fs::path& scratch)
{
    if (access(kUnshare, X_OK) != 0) return false;
    fs::create_directories(scratch / "probe");
    const Output o =
        launch(scratch, {"/bin/true"}, Launch{in_namespace("mount -t tmpfs -o size=16k tmpfs probe && exec \"$@\"")});
    fs::remove(scratch / "probe");
    return o.status == 0;
}

// Standard error without the run's summary ("pontrel summary:" and its
// indented lines), which every run writes.
std::string without_summary(const std::string& err)
{
    std::string kept;
    bool in_summary = false;
    for (const std::string& line : support::lines_of(err)) {
        if (line.find(" summary") != std::string::npos && !line.empty() && line[0] != ' ' &&
            line.back() == ':') {
            in_summary = true;
            continue;
        }
        if (in_summary && line.rfind("  ", 0) == 0) continue;
        in_summary = false;
        kept += line + "\n";
    }
    return kept;
}

// ---- init files -------------------------------------------------------------------------------

// The text before "=" of each line.
std::vector<std::string> keys_of(const fs::path& p)
{
    std::vector<std::string> keys;
    for (const std::string& line : read_lines(p)) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

std::vector<double> values_of(const fs::path& p)
{
    std::vector<double> values;
    for (const std::string& line : read_lines(p)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values.push_back(std::strtod(line.c_str() + eq + 1, nullptr));
    }
    return values;
}

// The values of the last state record of p (", " between the columns).
std::vector<double> last_record(const fs::path& p)
{
    const std::vector<std::string> lines = read_lines(p);
    std::vector<double> row;
    if (lines.empty()) return row;
    const char* s = lines.back().c_str();
    char* end = nullptr;
    for (;;) {
        const double v = std::strtod(s, &end);
        if (end == s) break;
        row.push_back(v);
        s = end;
        while (*s == ',' || *s == ' ') ++s;
    }
    return row;
}

// Replaces the line of pars.init or vars.init that starts with name.
void set_entry(const fs::path& file, const std::string& name, const std::string& value)
{
    std::vector<std::string> lines = read_lines(file);
    std::string text;
    for (size_t k = 0; k < lines.size(); ++k) {
        std::string line = lines[k];
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            line = name + " = " + value + (k + 1 < lines.size() ? "  , " : " ");
        text += line + "\n";
    }
    write_file(file, text);
}

// ---- the cases -----------------------------------------------------------------------------------

enum class Tool { pontrel, quastel, velkor };

// What the run must leave as the saved state (Hyb_Variables.init, Hyb_Parameters.init).
enum class Saved {
    kept,     // the pair of the run before, byte for byte
    replaced, // a new pair from this run, the entry names of the one before
    written,  // a first pair, the entry names of vars.init and pars.init
};

// A scratch directory: work/ is the tool's working directory, stash/ and
// after/ carry files into and out of a tmpfs that the run mounts.
struct Layout {
    fs::path scratch, work;
    Launch how;
    bool mounts = false;  // needs a tmpfs in a private mount namespace
    fs::path saved_after; // where the saved state is read after the run
};

struct Fault {
    std::string name;
    Tool tool;
    std::vector<std::string> args;
    bool run_before;            // a normal run first leaves a saved state
    void (*fault)(Layout&);      // lays out the fault
    int status;                 // exit status
    std::vector<std::string> err_has; // texts on standard error
    const char* err_all;        // all of standard error but the summary; null: not checked
    const char* mon_has;        // text in files_out/mon.log; null: not checked
    Saved saved;
    bool records;               // the saved state is the end of the last map record
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

void writable_by_all(const fs::path& dir)
{
    fs::permissions(dir, fs::perms::all);
    for (const auto& e : fs::directory_iterator(dir))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read |
                                      fs::perms::others_write);
}

void read_only(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// ---- the faults

void files_out_missing(Layout& s) { fs::remove_all(s.work / "files_out"); }

void files_out_plain_file(Layout& s)
{
    fs::remove_all(s.work / "files_out");
    write_file(s.work / "files_out", "not a directory\n");
}

void files_out_read_only(Layout& s)
{
    read_only(s.work / "files_out");
    writable_by_all(s.work / "files_init");
    s.how.unprivileged = true;
}

void files_init_read_only(Layout& s)
{
    read_only(s.work / "files_init");
    writable_by_all(s.work / "files_out");
    s.how.unprivileged = true;
}

// A file-size limit below the size of a saved file: every write past it fails.
void file_size_limit(Layout& s) { s.how.fsize = 100; }

void files_out_full(Layout& s)
{
    s.mounts = true;
    s.how.wrap = in_namespace(
        "mount -t tmpfs -o size=16k tmpfs files_out || exit 99; "
        "dd if=/dev/zero of=files_out/fill bs=1k 2>/dev/null; exec \"$@\"");
}

// The run's files_init/ is a full tmpfs holding a copy of the real one; the
// saved state it leaves is copied out to after/.
void files_init_full(Layout& s)
{
    s.mounts = true;
    fs::create_directories(s.scratch / "stash");
    fs::create_directories(s.scratch / "after");
    for (const auto& e : fs::directory_iterator(s.work / "files_init"))
        fs::copy_file(e.path(), s.scratch / "stash" / e.path().filename());
    s.how.wrap = in_namespace(
        "mount -t tmpfs -o size=64k tmpfs files_init || exit 99; "
        "cp -p ../stash/* files_init/ || exit 98; "
        "dd if=/dev/zero of=files_init/fill bs=1k 2>/dev/null; "
        "\"$@\"; rc=$?; cp -p files_init/Hyb_* ../after/; exit $rc");
    s.saved_after = s.scratch / "after";
}

void vars_init_missing(Layout& s) { fs::remove(s.work / "files_init/vars.init"); }

// file edited ten seconds after the saved file that the run reads instead
void edited_after_save(const fs::path& file, const fs::path& saved)
{
    write_file(file, read_file(file));
    fs::last_write_time(file, fs::last_write_time(saved) + std::chrono::seconds(10));
}

void pars_init_edited(Layout& s)
{
    edited_after_save(s.work / "files_init/pars.init", s.work / "files_init/Hyb_Parameters.init");
}

void both_init_files_edited(Layout& s)
{
    edited_after_save(s.work / "files_init/vars.init", s.work / "files_init/Hyb_Variables.init");
    pars_init_edited(s);
}

// A stiffer leaf spring that velkor's Newton search does not converge for.
void spring_without_fixed_point(Layout& s) { set_entry(s.work / "files_init/pars.init", "EI", "0.05"); }

void full_standard_output(Layout& s) { s.how.full_stdout = true; }

// The planar robot on its fixed point (velkor's) with the rate of q3 one
// higher, as in one evaluation of velkor 1's Jacobian: the foot chatters at a
// grazing contact and the clock stalls.
void planar_stall(Layout& s)
{
    const Output found = launch(s.work, {VELKOR_PATH}, {});
    EXPECT_EQ(found.status, 0) << found.err;
    const fs::path saved = s.work / "files_init/Hyb_Variables.init";
    std::vector<std::string> lines = read_lines(saved);
    ASSERT_EQ(lines.size(), 12u);
    const size_t eq = lines[9].find('='); // q3_t
    std::ostringstream line;
    line.precision(17);
    line << lines[9].substr(0, eq + 1) << std::strtod(lines[9].c_str() + eq + 1, nullptr) + 1.0 << " , ";
    lines[9] = line.str();
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(saved, text);
}

// A massless leg: the constrained system is singular at the first step.
void planar_massless_leg(Layout& s) { set_entry(s.work / "files_init/pars.init", "m1", "0.0"); }

// The wheel dropped at rest on level ground never ends a revolution.
void wheel_at_rest(Layout& s)
{
    set_entry(s.work / "files_init/pars.init", "slope", "0.0");
    for (const char* w : {"w_x_wheel", "w_rot_wheel", "w_x_seat"})
        set_entry(s.work / "files_init/vars.init", w, "0.0");
}

// ---- the fixture

class ToolFaults : public support::ScratchDir, public ::testing::WithParamInterface<Fault> {
protected:
    ToolFaults() : support::ScratchDir("tool_faults_") {}

    void TearDown() override
    {
        // the read-only directories of a case, writable again so that they can be removed
        for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_directory() && !it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
        support::ScratchDir::TearDown();
    }

    static std::string program(Tool t)
    {
        return t == Tool::pontrel ? PONTREL_PATH : t == Tool::quastel ? QUASTEL_PATH : VELKOR_PATH;
    }
    static fs::path init_dir(Tool t) { return t == Tool::quastel ? QUASTEL_INIT_DIR : PLANAR_INIT_DIR; }
};

TEST_P(ToolFaults, StatusMessageAndSavedState)
{
    const Fault& c = GetParam();
    Layout s;
    s.scratch = dir_;
    s.work = dir_ / "work";
    // the unprivileged user must reach the working directory
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(s.work / "files_init");
    fs::create_directories(s.work / "files_out");
    for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
        fs::copy_file(init_dir(c.tool) / f, s.work / "files_init" / f);
    s.saved_after = s.work / "files_init";

    const std::string tool = program(c.tool);
    const fs::path vars = s.work / "files_init/Hyb_Variables.init";
    const fs::path pars = s.work / "files_init/Hyb_Parameters.init";
    std::string vars_before, pars_before;
    if (c.run_before) {
        const Output first = launch(s.work, {program(c.tool == Tool::quastel ? Tool::quastel : Tool::pontrel), "1"}, {});
        ASSERT_EQ(first.status, 0) << first.err;
        vars_before = read_file(vars);
        pars_before = read_file(pars);
        ASSERT_FALSE(vars_before.empty());
    }
    c.fault(s);
    if (s.mounts && !can_mount_tmpfs(dir_)) GTEST_SKIP() << "no tmpfs in a private mount namespace here";

    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Output r = launch(s.work, argv, s.how);

    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.err_has) {
        EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    }
    if (c.err_all) {
        EXPECT_EQ(without_summary(r.err), c.err_all) << r.err;
    }
    if (c.mon_has) {
        EXPECT_NE(read_file(s.work / "files_out/mon.log").find(c.mon_has), std::string::npos) << c.mon_has;
    }
    if (c.tool == Tool::velkor && !s.how.full_stdout) {
        EXPECT_EQ(r.out.rfind("perturbation size:1e-06\n", 0), 0u);
    }

    // the saved state
    const fs::path vars_after = s.saved_after / "Hyb_Variables.init";
    const fs::path pars_after = s.saved_after / "Hyb_Parameters.init";
    switch (c.saved) {
    case Saved::kept:
        EXPECT_EQ(read_file(vars_after), vars_before);
        EXPECT_EQ(read_file(pars_after), pars_before);
        break;
    case Saved::replaced:
        EXPECT_NE(read_file(vars_after), vars_before); // the state moved on
        break;
    case Saved::written:
        break;
    }
    if (c.saved != Saved::kept) {
        const fs::path init = init_dir(c.tool);
        // both files hold every entry, named as in the shipped init files
        EXPECT_EQ(keys_of(vars_after), keys_of(init / "vars.init"));
        EXPECT_EQ(keys_of(pars_after), keys_of(init / "pars.init"));
        if (c.records) {
            const std::vector<double> state = values_of(vars_after);
            const std::vector<double> record = last_record(s.work / "files_out/hyb_maps.txt");
            ASSERT_GE(record.size(), state.size());
            for (size_t j = 0; j < state.size(); ++j) EXPECT_NEAR(state[j], record[j], 1e-12) << "entry " << j;
        }
    }
    for (const char* left : {"Hyb_Variables.init.tmp", "Hyb_Parameters.init.tmp", "Hyb_Variables.init.old"})
        EXPECT_FALSE(fs::exists(s.saved_after / left)) << left;
}

const std::string kNotSaved = "files_init/Hyb_Variables.init and files_init/Hyb_Parameters.init are as they were";
const std::string kPairLost = "not written: files_init/Hyb_Variables.init and files_init/Hyb_Parameters.init: state not saved: ";

std::vector<Fault> faults()
{
    std::vector<Fault> all;
    for (Tool t : {Tool::pontrel, Tool::quastel}) {
        const std::string p = t == Tool::pontrel ? "Pontrel" : "Quastel";
        auto row = [&](const char* name, void (*fault)(Layout&), int status, std::vector<std::string> err,
                       const char* err_all, Saved saved, bool records) {
            all.push_back(Fault{p + name, t, {"1"}, true, fault, status, err, err_all, nullptr, saved, records});
        };
        row("FilesOutMissing", files_out_missing, 3,
            {"couldn't open hyb.log\n", "couldn't open mon.log\n",
             "not written: files_out/hyb.log: couldn't open it: No such file or directory\n",
             "not written: files_out/mon.log: couldn't open it: No such file or directory\n"},
            nullptr, Saved::replaced, false);
        row("FilesOutPlainFile", files_out_plain_file, 3,
            {"not written: files_out/mon.log: couldn't open it: Not a directory\n"}, nullptr, Saved::replaced, false);
        row("FilesOutReadOnly", files_out_read_only, 3,
            {"couldn't open mon.log\n", "not written: files_out/mon.log: couldn't open it: Permission denied\n",
             "not written: files_out/hyb_maps.txt: couldn't open it: Permission denied\n"},
            nullptr, Saved::replaced, false);
        row("FilesOutFull", files_out_full, 3,
            {"not written: files_out/hyb.log: not fully written", "not written: files_out/mon.log: not fully written"},
            nullptr, Saved::replaced, false);
        row("FileSizeLimit", file_size_limit, 3,
            {"state not saved: couldn't write files_init/Hyb_Variables.init: File too large; " + kNotSaved + "\n",
             kPairLost + "couldn't write files_init/Hyb_Variables.init: File too large",
             "not written: files_out/hyb.log: not fully written"},
            nullptr, Saved::kept, false);
        row("FilesInitReadOnly", files_init_read_only, 3,
            {"state not saved: couldn't open files_init/Hyb_Variables.init for writing: Permission denied; " +
                 kNotSaved + "\n",
             kPairLost + "couldn't open files_init/Hyb_Variables.init for writing: Permission denied"},
            nullptr, Saved::kept, false);
        row("FilesInitFull", files_init_full, 3,
            {"state not saved: couldn't write files_init/Hyb_Variables.init: No space left on device; " + kNotSaved +
             "\n"},
            nullptr, Saved::kept, false);
        // the entry names come from the saved file the state was read from
        row("VarsInitMissing", vars_init_missing, 0, {}, "", Saved::replaced, true);
        row("ParsInitEditedAfterTheSave", pars_init_edited, 0, {},
            "files_init/pars.init is newer than files_init/Hyb_Parameters.init, which this run reads instead; "
            "remove files_init/Hyb_Parameters.init to start from the edited file\n",
            Saved::replaced, true);
        row("BothInitFilesEditedAfterTheSave", both_init_files_edited, 0, {},
            "files_init/vars.init and files_init/pars.init are newer than files_init/Hyb_Variables.init and "
            "files_init/Hyb_Parameters.init, which this run reads instead; remove files_init/Hyb_Variables.init "
            "and files_init/Hyb_Parameters.init to start from the edited files\n",
            Saved::replaced, true);
    }
    // failed analyses: status 2, the state still saved
    all.push_back(Fault{"VelkorWithoutFixedPoint", Tool::velkor, {}, false, spring_without_fixed_point, 2,
                        {"velkor: no fixed point found (see files_out/mon.log); the report describes the start "
                         "state of the search\n"},
                        nullptr, "FindRoot: status 1\nFindRoot failed with status 1\n", Saved::written, false});
    all.push_back(Fault{"VelkorStandardOutputFull", Tool::velkor, {}, false, full_standard_output, 3, {},
                        "not written: standard output: a write failed\n", "FindRoot: status 0\n", Saved::written,
                        false});
    all.push_back(Fault{"PontrelWalkStalls", Tool::pontrel, {"3"}, false, planar_stall, 2, {}, "",
                        "WalkToFixedPoint: map iteration failed: no progress in time, steps=1\n", Saved::written,
                        true});
    all.push_back(Fault{"PontrelWalkWithMasslessLeg", Tool::pontrel, {"3"}, false, planar_massless_leg, 2, {}, nullptr,
                        "WalkToFixedPoint: map iteration failed: the simulation failed, steps=1\n", Saved::written,
                        true});
    all.push_back(Fault{"QuastelWalkAtRest", Tool::quastel, {"3"}, false, wheel_at_rest, 2, {}, nullptr,
                        "WalkToFixedPoint: map iteration failed: max time elapsed before the end of a revolution, "
                        "steps=1\n",
                        Saved::written, true});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolFaults, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& i) { return i.param.name; });

// ---- init files with comment lines ------------------------------------------------------------

// The shipped init files with a comment line at the top, blank and comment lines between the
// entries and CRLF line ends are read as the shipped ones by every tool: the same outputs,
// the same saved state (its names from vars.init), the same summary.
struct Commented {
    std::string name;
    Tool tool;
    std::string program;
    std::vector<std::string> args;
};

void PrintTo(const Commented& c, std::ostream* os) { *os << c.name; }

std::string commented(const std::string& text)
{
    std::string out = "# planar hopper parameters\r\n\r\n";
    int k = 0;
    for (const std::string& line : support::lines_of(text)) {
        out += line + (k % 2 ? "\r\n" : "\n");
        if (++k % 3 == 0) out += "\n  # m0 = 2 is not an entry\n\t\n";
    }
    return out;
}

class CommentedInit : public support::ScratchDir, public ::testing::WithParamInterface<Commented> {
protected:
    CommentedInit() : support::ScratchDir("commented_init_") {}
};

TEST_P(CommentedInit, ReadAsTheShippedFiles)
{
    const Commented& c = GetParam();
    const fs::path init = c.tool == Tool::quastel ? QUASTEL_INIT_DIR : PLANAR_INIT_DIR;
    Output out[2];
    for (int k = 0; k < 2; ++k) {
        const fs::path work = dir_ / (k == 0 ? "shipped" : "commented");
        fs::create_directories(work / "files_init");
        fs::create_directories(work / "files_out");
        for (const char* f : {"vars.init", "pars.init", "mapindex.init"}) {
            const std::string text = read_file(init / f);
            write_file(work / "files_init" / f, k == 0 ? text : commented(text));
        }
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        out[k] = launch(work, argv, {});
    }
    EXPECT_NE(out[1].status, 1) << out[1].err;
    EXPECT_EQ(out[1].status, out[0].status) << out[1].err;
    EXPECT_EQ(out[1].out, out[0].out);
    EXPECT_EQ(out[1].err, out[0].err);
    for (const char* d : {"files_out", "files_init"})
        for (const auto& e : fs::directory_iterator(dir_ / "shipped" / d)) {
            const std::string f = e.path().filename().string();
            if (f == "vars.init" || f == "pars.init" || f == "mapindex.init") continue;
            SCOPED_TRACE(f);
            EXPECT_TRUE(read_file(dir_ / "commented" / d / f) == read_file(e.path()));
        }
}

INSTANTIATE_TEST_SUITE_P(Tools, CommentedInit,
                         ::testing::Values(Commented{"Pontrel", Tool::pontrel, PONTREL_PATH, {"2"}},
                                           Commented{"Velkor", Tool::velkor, VELKOR_PATH, {}},
                                           Commented{"Quastel", Tool::quastel, QUASTEL_PATH, {"2"}},
                                           Commented{"Branch", Tool::pontrel, BRANCH_PATH,
                                                     {"m0", "1.0", "1.001", "1"}}),
                         [](const ::testing::TestParamInfo<Commented>& i) { return i.param.name; });

} // namespace
