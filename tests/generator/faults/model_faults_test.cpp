// Model programs under faults. Every case starts from a good installation with a tool's
// saved state beside it, and ends with status 1, the fault named on standard error, and the
// installed tree as it was, byte for byte (no staging directory left either). The cases:
// missing directories, directories replaced by plain files, read-only directories (as an
// unprivileged user), a file-size limit with SIGXFSZ ignored, full disks (a small tmpfs in a
// private mount namespace), a failure part way through putting files in place, and two
// programs started at once in one working directory. Outputs lost after an installation that
// went through (a LaTeX log cut or not opened, the listing on a full device) end with status 3
// and the outputs named.
#include "model_sandbox.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace sandbox;
using std::string;
using std::vector;

const string mini_model = MINI_MODEL_PROGRAM;
const string tolbin9 = TOLBIN9_PROGRAM;
const string tolbin6 = TOLBIN6_PROGRAM;
const string declares = DECLARES_FILE;
const uid_t nobody = 65534;
const char* const setpriv = "/usr/bin/setpriv";

// Every entry under root by relative path: a file by its contents, a directory as "<dir>",
// anything else as "<other>".
std::map<string, string> snapshot(const fs::path& root)
{
    std::map<string, string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const string name = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            tree[name] = "<other>";
        else if (e.is_directory())
            tree[name] = "<dir>";
        else if (e.is_regular_file())
            tree[name] = read_file(e.path());
        else
            tree[name] = "<other>";
    }
    return tree;
}

bool contains(const string& text, const string& part) { return text.find(part) != string::npos; }

void chown_tree(const fs::path& root, uid_t uid)
{
    if (lchown(root.c_str(), uid, uid) != 0)
        ADD_FAILURE() << "cannot chown " << root;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (lchown(e.path().c_str(), uid, uid) != 0)
            ADD_FAILURE() << "cannot chown " << e.path();
}

// A sandbox in a new temporary directory, removed (write permission restored first) at the end.
struct Scratch {
    fs::path dir = support::make_temp_dir("model_faults_");
    Scratch() { fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec); }
    ~Scratch()
    {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_directory() && !e.is_symlink())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        support::remove_dir(dir);
    }
};

// A good installation of program in a fresh sandbox, then a tool's saved state beside it.
Box installed(const fs::path& root, const string& program = mini_model)
{
    Box b = make_box(root, declares);
    EXPECT_EQ(run(b, program), 0) << b.err();
    write_file(b.trevolt() / "files_init/Hyb_Variables.init", "q0=0.5 , \nq0_t=1\n");
    write_file(b.trevolt() / "files_init/Hyb_Parameters.init", "a=0.5 , \nb=3\n");
    return b;
}

string installation_directory(const fs::path& dir, const string& fault)
{
    return "ERROR: Hybrid_Code_Generator: installation directory " + dir.string() + " " + fault + "\n";
}

// A plain file where a directory was.
void replace_by_file(const fs::path& dir)
{
    fs::remove_all(dir);
    write_file(dir, "not a directory\n");
}

// owner: the test's user; nobody: uid 65534 through setpriv when the test runs as root (root
// ignores permissions), the test's user otherwise; root_files_as_nobody: files of root that
// nobody may not replace, so root only.
enum class As { owner, nobody, root_files_as_nobody, file_size_limit };

struct Fault {
    const char* name;
    std::function<void(const Box&)> make;             // the fault, after a good installation
    std::function<string(const Box&)> message;        // a line of standard error
    As as;
    bool before_generating;                            // refused before cfiles/ gets a file
    const string* program;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

int run_faulted(const Box& b, const Fault& f)
{
    vector<string> prefix;
    if ((f.as == As::nobody || f.as == As::root_files_as_nobody) && geteuid() == 0)
        prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (f.as == As::file_size_limit) // sh ignores SIGXFSZ, prlimit and the program inherit that
        prefix = {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=20480 \"$0\""};
    vector<string> argv = prefix;
    argv.push_back(*f.program);
    const string program = prefix.empty() ? *f.program : prefix[0];
    return support::run_program(program, argv, b.work(), b.root / "stdout.txt", b.root / "stderr.txt",
                                {{"HOME", b.home().string()}});
}

class ModelFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(ModelFaults, StatusOneMessageAndTheInstallationKept)
{
    const Fault& f = GetParam();
    const bool drop = f.as == As::nobody || f.as == As::root_files_as_nobody;
    if (drop && geteuid() == 0 && !fs::exists(setpriv))
        GTEST_SKIP() << "root ignores permissions, and there is no setpriv to drop them";
    if (f.as == As::root_files_as_nobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to root";
    Scratch s;
    const Box b = installed(s.dir / "box", *f.program);
    fs::remove_all(b.work() / "cfiles");
    fs::create_directories(b.work() / "cfiles");
    if (drop && geteuid() == 0)
        chown_tree(s.dir, nobody);
    f.make(b);
    const auto before = snapshot(b.home());

    EXPECT_EQ(run_faulted(b, f), 1) << b.err();
    EXPECT_TRUE(contains(b.err(), f.message(b))) << b.err();
    EXPECT_EQ(snapshot(b.home()), before);
    EXPECT_FALSE(contains(b.out(), "\\begin{verbatim}"));
    if (f.before_generating) {
        EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    }
}

const string* const mini = &mini_model;
const string* const t9 = &tolbin9;

INSTANTIATE_TEST_SUITE_P(
    Faults, ModelFaults,
    ::testing::Values(
        Fault{"ProjectMissing", [](const Box& b) { fs::remove_all(b.trevolt()); },
              [](const Box& b) { return installation_directory(b.trevolt(), "is missing"); }, As::owner, true, mini},
        Fault{"CfilesMissing", [](const Box& b) { fs::remove_all(b.trevolt() / "cfiles"); },
              [](const Box& b) { return installation_directory(b.trevolt() / "cfiles", "is missing"); }, As::owner,
              true, mini},
        Fault{"FilesInitMissing", [](const Box& b) { fs::remove_all(b.trevolt() / "files_init"); },
              [](const Box& b) { return installation_directory(b.trevolt() / "files_init", "is missing"); },
              As::owner, true, mini},
        Fault{"FilesOutMissing", [](const Box& b) { fs::remove_all(b.trevolt() / "files_out"); },
              [](const Box& b) { return installation_directory(b.trevolt() / "files_out", "is missing"); },
              As::owner, true, mini},
        Fault{"ScriptsMissing", [](const Box& b) { fs::remove_all(b.trevolt() / "scripts"); },
              [](const Box& b) { return installation_directory(b.trevolt() / "scripts", "is missing"); },
              As::owner, true, mini},
        Fault{"PirouelMissing", [](const Box& b) { fs::remove_all(b.pirouel()); },
              [](const Box& b) { return installation_directory(b.pirouel(), "is missing"); }, As::owner, true, mini},
        Fault{"ProjectIsAFile", [](const Box& b) { replace_by_file(b.trevolt()); },
              [](const Box& b) { return installation_directory(b.trevolt(), "is not a directory"); }, As::owner,
              true, mini},
        Fault{"FilesInitIsAFile", [](const Box& b) { replace_by_file(b.trevolt() / "files_init"); },
              [](const Box& b) { return installation_directory(b.trevolt() / "files_init", "is not a directory"); },
              As::owner, true, mini},
        Fault{"PirouelIsAFile", [](const Box& b) { replace_by_file(b.pirouel()); },
              [](const Box& b) { return installation_directory(b.pirouel(), "is not a directory"); }, As::owner,
              true, mini},
        Fault{"DeclarationsMissing", [](const Box& b) { fs::remove(b.work() / "auto_temporary_declares.h"); },
              [](const Box&) {
                  return string("ERROR: Hybrid_Code_Generator: cannot read auto_temporary_declares.h: ") +
                         std::strerror(ENOENT) + "\n";
              },
              As::owner, true, mini},
        Fault{"FilesInitReadOnly", [](const Box& b) { fs::permissions(b.trevolt() / "files_init", fs::perms(0555)); },
              [](const Box& b) {
                  return installation_directory(b.trevolt() / "files_init",
                                                string("is not writable: ") + std::strerror(EACCES));
              },
              As::nobody, true, mini},
        Fault{"CfilesReadOnly", [](const Box& b) { fs::permissions(b.trevolt() / "cfiles", fs::perms(0555)); },
              [](const Box& b) {
                  return installation_directory(b.trevolt() / "cfiles", string("is not writable: ") + std::strerror(EACCES));
              },
              As::nobody, true, mini},
        Fault{"PirouelReadOnly", [](const Box& b) { fs::permissions(b.pirouel(), fs::perms(0555)); },
              [](const Box& b) {
                  return installation_directory(b.pirouel(), string("is not writable: ") + std::strerror(EACCES));
              },
              As::nobody, true, mini},
        // the fragment of the issue: 37,451 bytes against a limit of 20,480
        Fault{"FileSizeLimit", [](const Box&) {},
              [](const Box&) {
                  return string("ERROR: Hybrid_Code_Generator: could not write cfiles/eom_accel_solver.c: ") +
                         std::strerror(EFBIG) + "\n";
              },
              As::file_size_limit, false, t9},
        // init files that nobody may replace in a sticky files_init of root: the fragments and
        // the header copy are in place by then and must go back
        Fault{"FailurePartWay",
              [](const Box& b) {
                  const fs::path init = b.trevolt() / "files_init";
                  chown_tree(init, 0);
                  fs::permissions(init, fs::perms(01777));
              },
              [](const Box& b) {
                  return "ERROR: Hybrid_Code_Generator: Install: mv -v cfiles/*.init ~/cpp/Trevolt/files_init: cannot "
                         "move a file to " +
                         (b.trevolt() / "files_init/mapindex.init").string() + ": " + std::strerror(EPERM) + "\n";
              },
              As::root_files_as_nobody, false, mini}),
    [](const ::testing::TestParamInfo<Fault>& i) { return string(i.param.name); });

// ---- full disks ----------------------------------------------------------------------------

bool can_mount_privately()
{
    return support::run_program("/usr/bin/unshare", {"unshare", "-m", "true"}, "/", "/dev/null", "/dev/null") == 0;
}

struct FullDisk {
    const char* name;
    const char* full;   // "home" or "work": the directory copied onto the tmpfs
    int room_kib;       // left free on the tmpfs before the run
    const char* message;
};

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.name; }

class ModelFullDisk : public ::testing::TestWithParam<FullDisk> {};

// The sandbox's home or working directory is copied onto a 1 MiB tmpfs mounted in a private
// mount namespace, which is then filled up to the given room; the program runs there, and
// the home it leaves is copied out for the comparison.
TEST_P(ModelFullDisk, StatusOneMessageAndTheInstallationKept)
{
    const FullDisk& c = GetParam();
    if (!can_mount_privately())
        GTEST_SKIP() << "no private mount namespace (unshare -m needs root)";
    Scratch s;
    const Box b = installed(s.dir / "box");
    fs::remove_all(b.work() / "cfiles");
    fs::create_directories(b.work() / "cfiles");
    const auto before = snapshot(b.home());
    const fs::path mnt = b.root / "mnt", after = b.root / "after";
    fs::create_directories(mnt);
    const bool home_full = string(c.full) == "home";
    const string home = home_full ? (mnt / "home").string() : b.home().string();
    const string work = home_full ? b.work().string() : (mnt / "work").string();
    const string script =
        "set -e\n"
        "mount -t tmpfs -o size=1m tmpfs \"$1\"\n"
        "cp -a \"$2\" \"$1/\"\n"
        "dd if=/dev/zero of=\"$1/fill\" bs=4k 2>/dev/null || true\n"
        "truncate -s -" + std::to_string(c.room_kib) + "K \"$1/fill\"\n"
        "set +e\n"
        "(cd \"$3\" && HOME=\"$4\" \"$5\")\n"
        "status=$?\n"
        "cp -a \"$4\" \"$6\"\n"
        "exit $status\n";
    const fs::path copied = home_full ? b.home() : b.work();
    const int status = support::run_program(
        "/usr/bin/unshare",
        {"unshare", "-m", "/bin/sh", "-c", script, "sh", mnt.string(), copied.string(), work, home, mini_model,
         after.string()},
        b.root, b.root / "stdout.txt", b.root / "stderr.txt");
    EXPECT_EQ(status, 1) << b.err();
    EXPECT_TRUE(contains(b.err(), c.message)) << b.err();
    EXPECT_TRUE(contains(b.err(), std::strerror(ENOSPC))) << b.err();
    EXPECT_EQ(snapshot(after), before);
    EXPECT_EQ(snapshot(b.home()), before); // the home outside the namespace, for the full work directory
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ModelFullDisk,
    ::testing::Values(FullDisk{"HomeFull", "home", 0, "ERROR: Hybrid_Code_Generator: Install: mv -v cfiles/*.c"},
                      FullDisk{"HomeFullAfterAFewFiles", "home", 16, "ERROR: Hybrid_Code_Generator: Install: "},
                      FullDisk{"WorkFull", "work", 0, "ERROR: Hybrid_Code_Generator: could not write cfiles/"},
                      FullDisk{"WorkFullAfterAFewFiles", "work", 16,
                               "ERROR: Hybrid_Code_Generator: could not write cfiles/"}),
    [](const ::testing::TestParamInfo<FullDisk>& i) { return string(i.param.name); });

// ---- two programs at once in one working directory -----------------------------------------

struct Reference {
    std::map<string, string> home;
    string eom_log, hcg_log;
};

Reference reference_of(const fs::path& root, const string& program)
{
    const Box b = make_box(root, declares);
    EXPECT_EQ(run(b, program), 0) << b.err();
    return {snapshot(b.home()), read_file(b.work() / "eom_generator_log.tex"),
            read_file(b.work() / "hybrid_code_generator_log.tex")};
}

const string waiting = "another model program is running in this working directory; waiting for it to finish\n";

// ---- outputs lost after the installation ---------------------------------------------------

// An output that the help lists, lost while the installation itself went through: status 3,
// each lost output named on standard error, the installation that of a normal run.
struct LostOutput {
    const char* name;
    std::function<void(const Box&)> make; // after the sandbox is laid out
    vector<string> prefix;                // programs before the model program's path
    bool as_nobody;                       // the working directory is the test user's own otherwise
    bool stdout_full;                     // standard output on /dev/full
    vector<string> messages;              // lines of standard error
};

void PrintTo(const LostOutput& c, std::ostream* os) { *os << c.name; }

class ModelLostOutput : public ::testing::TestWithParam<LostOutput> {};

TEST_P(ModelLostOutput, StatusThreeNamedAndInstalled)
{
    const LostOutput& c = GetParam();
    if (c.as_nobody && geteuid() == 0 && !fs::exists(setpriv))
        GTEST_SKIP() << "root ignores permissions, and there is no setpriv to drop them";
    Scratch s;
    const Reference ref = reference_of(s.dir / "ref", tolbin9);
    const Box b = make_box(s.dir / "box", declares);
    if (c.as_nobody && geteuid() == 0)
        chown_tree(s.dir, nobody);
    c.make(b);
    vector<string> argv = c.prefix;
    if (c.as_nobody && geteuid() == 0)
        argv.insert(argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.push_back(tolbin9);
    const fs::path out = c.stdout_full ? fs::path("/dev/full") : b.root / "stdout.txt";
    const int status = support::run_program(argv[0], argv, b.work(), out, b.root / "stderr.txt",
                                            {{"HOME", b.home().string()}});
    fs::permissions(b.work(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(status, 3) << b.err();
    for (const string& m : c.messages)
        EXPECT_TRUE(contains(b.err(), m + "\n")) << m << "\n" << b.err();
    EXPECT_TRUE(contains(b.err(), "ERROR: Hybrid_Code_Generator: installed, but ")) << b.err();
    EXPECT_EQ(snapshot(b.home()), ref.home);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ModelLostOutput,
    ::testing::Values(
        // 60 KiB: every generated file fits, the derivation's log (about 170 KB) does not
        LostOutput{"LogCutAtTheFileSizeLimit", [](const Box&) {},
                   {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=61440 \"$0\""}, false, false,
                   {"not written: eom_generator_log.tex: not fully written (a write failed)"}},
        LostOutput{"LogsInAReadOnlyWorkingDirectory",
                   [](const Box& b) {
                       fs::permissions(b.work() / "cfiles", fs::perms::all);
                       fs::permissions(b.work(), fs::perms(0555));
                   },
                   {}, true, false,
                   {"not written: eom_generator_log.tex: could not be opened",
                    "not written: hybrid_code_generator_log.tex: could not be opened"}},
        LostOutput{"ListingOnAFullDevice", [](const Box&) {}, {}, false, true,
                   {"not written: standard output: the installation listing was not fully written"}}),
    [](const ::testing::TestParamInfo<LostOutput>& i) { return string(i.param.name); });


// hold: the test holds the working directory's lock while both start, so that they meet it
class TwoAtOnce : public ::testing::TestWithParam<bool> {};

TEST_P(TwoAtOnce, NoSplicedFileAndBothSucceed)
{
    const bool hold = GetParam();
    Scratch s;
    const Reference r9 = reference_of(s.dir / "ref9", tolbin9), r6 = reference_of(s.dir / "ref6", tolbin6);
    const Box b = make_box(s.dir / "box", declares);
    int lock = -1;
    if (hold) {
        lock = open(b.work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    const vector<std::pair<string, string>> env{{"HOME", b.home().string()}};
    int status[2] = {-1, -1};
    const string programs[2] = {tolbin9, tolbin6};
    vector<std::thread> runs;
    for (int k = 0; k < 2; ++k)
        runs.emplace_back([&, k] {
            const string tag = std::to_string(k);
            status[k] = support::run_program(programs[k], {programs[k]}, b.work(), b.root / ("out" + tag),
                                             b.root / ("err" + tag), env);
        });
    if (hold) {
        // both reach the lock: each says so (bounded wait, the check below reports a miss)
        for (int i = 0; i < 6000; ++i) {
            if (read_file(b.root / "err0") == waiting && read_file(b.root / "err1") == waiting)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        flock(lock, LOCK_UN);
        close(lock);
    }
    for (auto& t : runs)
        t.join();
    EXPECT_EQ(status[0], 0) << read_file(b.root / "err0");
    EXPECT_EQ(status[1], 0) << read_file(b.root / "err1");
    if (hold) {
        EXPECT_EQ(read_file(b.root / "err0"), waiting);
        EXPECT_EQ(read_file(b.root / "err1"), waiting);
    }
    // the whole installation and both logs are those of one program
    const auto home = snapshot(b.home());
    const Reference& last = home == r9.home ? r9 : r6;
    EXPECT_TRUE(home == r9.home || home == r6.home);
    EXPECT_TRUE(read_file(b.work() / "eom_generator_log.tex") == last.eom_log);
    EXPECT_TRUE(read_file(b.work() / "hybrid_code_generator_log.tex") == last.hcg_log);
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoAtOnce, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return string(i.param ? "LockHeldAtTheStart" : "StartedTogether");
                         });

// ---- the listing of the installation -------------------------------------------------------

struct ListingCase {
    const char* name;
    bool work_on_tmpfs; // the moves cross file systems: mv copies and removes
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class InstallListing : public ::testing::TestWithParam<ListingCase> {};

// The program's listing against that of the installation's nine shell commands, run by sh on
// the same generated files in a second sandbox with a saved state to remove.
TEST_P(InstallListing, IsThatOfTheShellCommands)
{
    const ListingCase& c = GetParam();
    if (c.work_on_tmpfs && !can_mount_privately())
        GTEST_SKIP() << "no private mount namespace (unshare -m needs root)";
    Scratch s;
    const Box a = make_box(s.dir / "a", declares), b = make_box(s.dir / "b", declares);
    for (const Box* x : {&a, &b}) {
        write_file(x->trevolt() / "files_init/Hyb_Variables.init", "q0=1\n");
        write_file(x->trevolt() / "files_init/Hyb_Parameters.init", "a=1\n");
        fs::remove_all(x->work());
    }
    const string script =
        "set -e\n"
        "for r in \"$1\" \"$2\"; do\n"
        "  mkdir -p \"$r/work\"\n"
        "  if [ \"$5\" = tmpfs ]; then mount -t tmpfs tmpfs \"$r/work\"; fi\n"
        "  mkdir \"$r/work/cfiles\"; cp \"$4\" \"$r/work/\"\n"
        "done\n"
        "(cd \"$1/work\" && HOME=\"$1/home\" \"$3\" > \"$1/stdout.txt\")\n"
        "t=\"$1/home/cpp/Trevolt\"; w=\"$2/work/cfiles\"\n"
        "for f in \"$t\"/cfiles/*; do [ \"${f##*/}\" = init_declare_temporaries.c ] || cp \"$f\" \"$w/\"; done\n"
        "cp \"$t\"/files_init/*.init \"$1/home/py/Pirouel/data_keys.py\" \"$t/files_out/data_keys.gp\" \"$w/\"\n"
        "cp \"$t/scripts/shellinit.sh\" \"$w/\"; chmod -x \"$w/shellinit.sh\"\n"
        "cd \"$2/work\"\n"
        "HOME=\"$2/home\" sh -c 'mv -v cfiles/*.c ~/cpp/Trevolt/cfiles\n"
        "mv -v cfiles/*.h ~/cpp/Trevolt/cfiles\n"
        "cp -v auto_temporary_declares.h ~/cpp/Trevolt/cfiles/init_declare_temporaries.c\n"
        "rm -v ~/cpp/Trevolt/files_init/Hyb*.init\n"
        "mv -v cfiles/*.init ~/cpp/Trevolt/files_init\n"
        "mv -v cfiles/*.py ~/py/Pirouel\n"
        "mv -v cfiles/*.gp ~/cpp/Trevolt/files_out\n"
        "chmod +x cfiles/shellinit.sh\n"
        "mv -v cfiles/shellinit.sh ~/cpp/Trevolt/scripts' > \"$2/stdout.txt\"\n";
    vector<string> argv = {"/bin/sh", "-c", script, "sh", a.root.string(), b.root.string(), mini_model, declares,
                           c.work_on_tmpfs ? "tmpfs" : "same"};
    if (c.work_on_tmpfs)
        argv.insert(argv.begin(), {"unshare", "-m"});
    ASSERT_EQ(support::run_program(c.work_on_tmpfs ? "/usr/bin/unshare" : "/bin/sh", argv, s.dir,
                                   s.dir / "stdout.txt", s.dir / "stderr.txt"),
              0)
        << read_file(s.dir / "stderr.txt");
    const string out = a.out();
    const auto begin = out.find("\\begin{verbatim}\n");
    ASSERT_NE(begin, string::npos);
    string expected = b.out();
    for (auto k = expected.find(b.root.string()); k != string::npos; k = expected.find(b.root.string(), k))
        expected.replace(k, b.root.string().size(), a.root.string());
    EXPECT_EQ(out.substr(begin), "\\begin{verbatim}\n" + expected + "\\end{verbatim}\n\n");
    // 23 moves (each copied and removed across file systems), the copy, two removals
    EXPECT_EQ(count(expected.begin(), expected.end(), '\n'), c.work_on_tmpfs ? 49 : 26) << expected;
    // both installations hold the same files
    EXPECT_EQ(snapshot(a.home()), snapshot(b.home()));
    EXPECT_EQ(fs::status(a.trevolt() / "scripts/shellinit.sh").permissions(),
              fs::status(b.trevolt() / "scripts/shellinit.sh").permissions());
}

INSTANTIATE_TEST_SUITE_P(Listings, InstallListing,
                         ::testing::Values(ListingCase{"OneFileSystem", false}, ListingCase{"WorkOnATmpfs", true}),
                         [](const ::testing::TestParamInfo<ListingCase>& i) { return string(i.param.name); });

// ---- the first installation ---------------------------------------------------------------

// With no saved state to remove the installation is silent on standard error.
TEST(ModelInstall, FirstInstallationIsSilentOnStandardError)
{
    Scratch s;
    const Box b = make_box(s.dir / "box", declares);
    EXPECT_EQ(run(b, mini_model), 0);
    EXPECT_EQ(b.err(), "");
    EXPECT_FALSE(contains(b.out(), "removed"));
    // a saved state present is removed, and listed as rm -v lists it
    write_file(b.trevolt() / "files_init/Hyb_Variables.init", "q0=1\n");
    EXPECT_EQ(run(b, mini_model), 0);
    EXPECT_EQ(b.err(), "");
    EXPECT_TRUE(contains(b.out(), "\nremoved '" + (b.trevolt() / "files_init/Hyb_Variables.init").string() +
                                      "'\nrenamed 'cfiles/mapindex.init' -> '"))
        << b.out();
    EXPECT_FALSE(fs::exists(b.trevolt() / "files_init/Hyb_Variables.init"));
}

} // namespace
