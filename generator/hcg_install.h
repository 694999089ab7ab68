// Members of Hybrid_Code_Generator that write the init files, column keys and shell script,
// and install the output: "mapindex.init", "vars.init", "pars.init", "data_keys.py",
// "data_keys.gp", "shellinit.sh", the check of the installation directories, and the
// installation of the generated files into ~/cpp/Trevolt and ~/py/Pirouel.
// Included at the end of Hybrid_Code_Generator.h.
#pragma once

#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/directory_lock.h"
#include "platform/durable_file.h"

namespace hcg_detail {

// The value of an init-file entry. The simulator reads a number after the "=", so a value
// that prints as anything but a number (an exact rational prints as "(1.0/2.0)", a constant
// such as Pi by its name) is written as its floating-point value. Exact integers and
// floating-point numbers are written as they are.
inline GiNaC::ex init_value(const GiNaC::ex& value)
{
    if (GiNaC::is_a<GiNaC::numeric>(value)) {
        const GiNaC::numeric& x = GiNaC::ex_to<GiNaC::numeric>(value);
        if (x.is_integer() || !x.is_rational())
            return value;
    }
    const GiNaC::ex f = GiNaC::evalf(value);
    if (GiNaC::is_a<GiNaC::numeric>(f) && GiNaC::ex_to<GiNaC::numeric>(f).is_real())
        return GiNaC::numeric(GiNaC::ex_to<GiNaC::numeric>(f).to_double());
    return value; // not a number at all: left as declared
}

// The name of the left-hand symbol of a declaration.
inline std::string lhs_name(const GiNaC::ex& rel)
{
    const GiNaC::ex l = rel.lhs();
    if (GiNaC::is_a<GiNaC::symbol>(l))
        return GiNaC::ex_to<GiNaC::symbol>(l).get_name();
    std::ostringstream os;
    os << l;
    return os.str();
}

// The older shell script and its place in the project directory itself.
inline bool older_script(const library_form& form)
{
    return form.script == shell_script::older;
}

} // namespace hcg_detail

// ---- init files -----------------------------------------------------------------------------

inline void Hybrid_Code_Generator::Write_Mapindex_Init()
{
    std::ofstream file;
    SourceFile_Begin(file, "mapindex.init", "");
    for (std::size_t k = 0; k < eom.poincare_map.nops(); ++k)
        file << "mapindx[" << k << "]=" << position(eom.poincare_map.op(k), eom.state_vector) << ";"
             << std::endl;
    SourceFile_End(file, "");
}

namespace hcg_detail {

// name = value, one relation per line, " , " after every line but the last
inline void write_init_lines(std::ostream& os, const GiNaC::lst& rels)
{
    for (std::size_t i = 0; i < rels.nops(); ++i) {
        os << rels.op(i).lhs() << " = " << init_value(rels.op(i).rhs()) << " ";
        if (i + 1 < rels.nops())
            os << " , ";
        os << std::endl;
    }
}

} // namespace hcg_detail

inline void Hybrid_Code_Generator::Write_Vars_Init()
{
    std::ofstream file;
    SourceFile_Begin(file, "vars.init", "");
    hcg_detail::write_init_lines(file, eom.variables);
    SourceFile_End(file, "");
}

inline void Hybrid_Code_Generator::Write_Pars_Init()
{
    std::ofstream file;
    SourceFile_Begin(file, "pars.init", "");
    hcg_detail::write_init_lines(file, eom.parameters);
    SourceFile_End(file, "");
}

// ---- column keys ----------------------------------------------------------------------------

// Columns of a state record: the variables, the Newton-Euler coordinates, the parameters,
// then the printable functions in registry order.
inline void Hybrid_Code_Generator::Print_Data_Keys(std::ostream& os, int base)
{
    const unsigned V = eom.variables.nops();
    const unsigned E = eom.ne_coords.rows();
    const unsigned P = eom.parameters.nops();
    const unsigned b = static_cast<unsigned>(base);
    os << "NUMBODIES" << "=" << eom.num_bodies << std::endl;
    os << "DOF" << "=" << eom.dof << std::endl;
    for (unsigned i = 0; i < V; ++i)
        os << hcg_detail::lhs_name(eom.variables.op(i)) << "=" << i + b << std::endl;
    for (unsigned j = 0; j < E; ++j)
        os << "NE_" << j << "=" << V + j + b << std::endl;
    for (unsigned k = 0; k < P; ++k)
        os << hcg_detail::lhs_name(eom.parameters.op(k)) << "=" << V + E + k + b << std::endl;
    unsigned r = 0;
    for (const function_spec& f : eom.functions)
        if (f.printable)
            os << f.name << "=" << V + E + P + r++ + b << std::endl;
}

inline void Hybrid_Code_Generator::Write_Data_Keys_Py()
{
    std::ofstream file;
    SourceFile_Begin(file, "data_keys.py", "");
    Print_Data_Keys(file, 0);
    SourceFile_End(file, "");
}

inline void Hybrid_Code_Generator::Write_Data_Keys_Gp()
{
    std::ofstream file;
    SourceFile_Begin(file, "data_keys.gp", "");
    Print_Data_Keys(file, 1);
    SourceFile_End(file, "");
}

// ---- shell script ---------------------------------------------------------------------------

// Exports the map coordinates (by map position) and the parameters (by index), runs the
// project's make targets clean and startup, and opens a shell that inherits the variables.
inline void Hybrid_Code_Generator::Write_Shellinit()
{
    std::ofstream file;
    SourceFile_Begin(file, "shellinit.sh", "");
    file << "#!/bin/bash" << std::endl;
    if (hcg_detail::older_script(eom.form))
        file << "PATH=$PATH:`pwd`" << std::endl;
    else
        file << "export PATH=$PATH:`pwd`:`pwd`/scripts" << std::endl;
    for (std::size_t k = 0; k < eom.poincare_map.nops(); ++k)
        file << "export " << eom.poincare_map.op(k) << "=" << k << std::endl;
    file << "echo 'exported variable names.'" << std::endl;
    for (std::size_t k = 0; k < eom.parameters.nops(); ++k)
        file << "export " << hcg_detail::lhs_name(eom.parameters.op(k)) << "=" << k << std::endl;
    file << "echo 'exported parameter names.'" << std::endl;
    file << "echo 'make clean'" << std::endl;
    file << "make clean" << std::endl;
    file << "echo 'backgrounding make process...'" << std::endl;
    file << "make startup" << std::endl;
    file << "echo 'Starting new shell...'" << std::endl;
    file << "bash" << std::endl;
    SourceFile_End(file, "");
}

// ---- installation ---------------------------------------------------------------------------

namespace hcg_detail {

// "~" of the shell: HOME, else the user's entry in the password database.
inline std::string home_directory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir)
            return pw->pw_dir;
    return "";
}

// A path as mv, cp and rm -v show it in their listings.
inline std::string listed(const std::string& path)
{
    std::string q = "'";
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string reason(int err) { return std::strerror(err); }

// Why dir cannot take new files; empty when it can.
inline std::string directory_fault(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return errno == ENOENT ? "is missing" : "cannot be reached: " + reason(errno);
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "is not writable: " + reason(errno);
    return "";
}

// Names in dir that match a shell pattern as the shell's * does (no leading dot), sorted.
inline std::vector<std::string> matching(const std::string& dir, const char* pattern)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (fnmatch(pattern, e->d_name, FNM_PERIOD) == 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files of one installation, staged in a hidden directory inside each target directory
// and renamed into place together. Until commit nothing in the installed tree changes; a
// failed commit puts back every file it replaced or removed.
class installation {
public:
    // The text of the failed step and why; empty while every step succeeded.
    std::string failure;
    // Set when a roll-back could not put every file back: the staging directories then hold the
    // only copies of the old files and are kept.
    bool kept_for_recovery = false;

    // Stages a copy of source as target/name: a move (the source is removed after the
    // commit) or a copy. mode 0: the source's mode; extra: bits added (a chmod +x).
    bool stage(const std::string& step, const std::string& source, const std::string& target_dir,
               const std::string& name, bool move, mode_t extra = 0)
    {
        const std::string target = target_dir + "/" + name;
        struct stat src, dir, old;
        if (stat(source.c_str(), &src) != 0)
            return fail(step, "cannot stat " + source + ": " + reason(errno));
        if (!S_ISREG(src.st_mode))
            return fail(step, source + " is not a regular file");
        const std::string staging = staging_in(step, target_dir);
        if (staging.empty())
            return false;
        mode_t mode = src.st_mode & 07777;
        if (!move) // cp: a new file gets the source's mode less the umask, an old one keeps its own
            mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (mode & ~umask_bits());
        mode |= extra & ~umask_bits();
        entry e{step, staging + "/" + name, target, "", false};
        platform::fault f;
        if (!platform::copy_file(source, e.staged, mode, move ? &src : nullptr, false, f))
            return fail(step, f.text());
        entries.push_back(e);
        if (!move) {
            report.push_back(listed(source) + " -> " + listed(target));
        } else if (stat(target_dir.c_str(), &dir) == 0 && dir.st_dev == src.st_dev) {
            report.push_back("renamed " + listed(source) + " -> " + listed(target));
            sources.push_back(source);
        } else {
            report.push_back("copied " + listed(source) + " -> " + listed(target));
            report.push_back("removed " + listed(source));
            sources.push_back(source);
        }
        return true;
    }

    // Marks path for removal at the commit, after every new file is in place.
    bool remove_later(const std::string& step, const std::string& path)
    {
        const std::string dir = path.substr(0, path.rfind('/'));
        const std::string staging = staging_in(step, dir);
        if (staging.empty())
            return false;
        removed.push_back({step, path, staging + "/.removed." + std::to_string(removed.size())});
        report.push_back("removed " + listed(path));
        return true;
    }

    // Keeps a hard link to every file that will be replaced or removed, renames the staged
    // files into place, then removes the marked files. On a failure the tree is put back.
    bool commit()
    {
        for (entry& e : entries) {
            e.backup = e.staged + ".old";
            bool kept = false;
            platform::fault f;
            if (!platform::keep_copy(e.target, e.backup, kept, f))
                return fail(e.step, f.text());
            if (!kept)
                e.backup.clear();
        }
        for (const removal& r : removed) {
            bool kept = false;
            platform::fault f;
            if (!platform::keep_copy(r.path, r.backup, kept, f))
                return fail(r.step, f.text());
            if (!kept)
                return fail(r.step, r.path + " is gone");
        }
        for (entry& e : entries) {
            if (rename(e.staged.c_str(), e.target.c_str()) != 0)
                return roll_back(e.step, "cannot move a file to " + e.target + ": " + reason(errno));
            e.placed = true;
        }
        for (removal& r : removed) {
            if (unlink(r.path.c_str()) != 0)
                return roll_back(r.step, "cannot remove " + r.path + ": " + reason(errno));
            r.done = true;
        }
        return true;
    }

    // After a commit: the moved sources go, and with them the staging directories.
    bool finish()
    {
        for (const std::string& s : sources)
            if (unlink(s.c_str()) != 0 && errno != ENOENT)
                return fail("mv -v " + s, "installed, but cannot remove " + s + ": " + reason(errno));
        return discard();
    }

    // Removes the staging directories and everything in them, unless a roll-back left old
    // files there.
    bool discard()
    {
        if (kept_for_recovery)
            return false;
        bool ok = true;
        for (const auto& [dir, staging] : stagings) {
            std::error_code ec;
            std::filesystem::remove_all(staging, ec);
            if (ec && failure.empty()) {
                failure = "cannot remove " + staging + ": " + ec.message();
                ok = false;
            }
        }
        stagings.clear();
        return ok;
    }

    const std::vector<std::string>& listing() const { return report; }

private:
    struct entry {
        std::string step, staged, target, backup;
        bool placed;
    };
    struct removal {
        std::string step, path, backup;
        bool done = false;
    };
    std::vector<entry> entries;
    std::vector<removal> removed;
    std::vector<std::string> sources;
    std::vector<std::string> report;
    std::map<std::string, std::string> stagings; // target directory -> its staging directory

    static mode_t umask_bits()
    {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }

    bool fail(const std::string& step, const std::string& why)
    {
        if (failure.empty())
            failure = step + ": " + why;
        return false;
    }

    std::string staging_in(const std::string& step, const std::string& dir)
    {
        const auto it = stagings.find(dir);
        if (it != stagings.end())
            return it->second;
        std::string name = dir + "/.install.XXXXXX";
        if (!mkdtemp(&name[0])) {
            fail(step, "cannot stage files in " + dir + ": " + reason(errno));
            return "";
        }
        stagings[dir] = name;
        return name;
    }

    // Puts back what the commit changed so far, newest first, and records the failure.
    bool roll_back(const std::string& step, const std::string& why)
    {
        fail(step, why);
        std::string lost;
        for (auto r = removed.rbegin(); r != removed.rend(); ++r)
            if (r->done && rename(r->backup.c_str(), r->path.c_str()) != 0)
                lost += "; cannot restore " + r->path + ": " + reason(errno);
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            if (!e->placed)
                continue;
            const int r = e->backup.empty() ? unlink(e->target.c_str())
                                            : rename(e->backup.c_str(), e->target.c_str());
            if (r != 0)
                lost += "; cannot restore " + e->target + ": " + reason(errno);
        }
        if (!lost.empty()) {
            kept_for_recovery = true;
            lost += "; the old files are kept in";
            for (const auto& [dir, staging] : stagings)
                lost += " " + staging;
        }
        failure += lost;
        return false;
    }
};

// Ends the run with status 1 after a refusal: the lines on standard error and in the log.
[[noreturn]] inline void refuse(Hybrid_Code_Generator& hcg, const std::vector<std::string>& lines)
{
    std::cout << std::flush;
    for (const std::string& line : lines) {
        hcg.Log_Progress(line);
        std::cerr << line << std::endl;
    }
    std::exit(1);
}

inline std::string path_list(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& p : paths)
        list += (list.empty() ? "" : " ") + p;
    return list;
}

} // namespace hcg_detail

inline void Hybrid_Code_Generator::Check_Installation_Directories()
{
    const std::string home = hcg_detail::home_directory();
    std::vector<std::string> faults;
    if (home.empty()) {
        faults.push_back("ERROR: Hybrid_Code_Generator: no home directory to install into");
    } else {
        const std::string trevolt = home + "/cpp/Trevolt";
        std::vector<std::string> dirs{trevolt, trevolt + "/cfiles", trevolt + "/files_init",
                                      trevolt + "/files_out"};
        if (!hcg_detail::older_script(eom.form))
            dirs.push_back(trevolt + "/scripts");
        dirs.push_back(home + "/py/Pirouel");
        bool project_usable = true;
        for (const std::string& dir : dirs) {
            if (!project_usable && dir.compare(0, trevolt.size() + 1, trevolt + "/") == 0)
                continue; // its parent is named already
            const std::string fault = hcg_detail::directory_fault(dir);
            if (fault.empty())
                continue;
            if (dir == trevolt)
                project_usable = false;
            faults.push_back("ERROR: Hybrid_Code_Generator: installation directory " + dir + " " +
                             fault);
        }
    }
    if (access("auto_temporary_declares.h", R_OK) != 0)
        faults.push_back("ERROR: Hybrid_Code_Generator: cannot read auto_temporary_declares.h: " +
                         hcg_detail::reason(errno));
    if (!faults.empty()) {
        faults.push_back("ERROR: Hybrid_Code_Generator: nothing generated, nothing installed");
        hcg_detail::refuse(*this, faults);
    }
}

// Copies the output into staging directories inside the target directories, then renames
// every file into place and removes the saved state Hyb*.init, so that the next tool run
// starts from the new init files. Any failure leaves the installed tree as it was and ends
// the program with status 1. The listing on standard output is that of the commands
//   mv -v cfiles/*.c ~/cpp/Trevolt/cfiles
//   mv -v cfiles/*.h ~/cpp/Trevolt/cfiles
//   cp -v auto_temporary_declares.h ~/cpp/Trevolt/cfiles/init_declare_temporaries.c
//   rm -v ~/cpp/Trevolt/files_init/Hyb*.init     (silent when there is none)
//   mv -v cfiles/*.init ~/cpp/Trevolt/files_init
//   mv -v cfiles/*.py ~/py/Pirouel
//   mv -v cfiles/*.gp ~/cpp/Trevolt/files_out
//   chmod +x cfiles/shellinit.sh
//   mv -v cfiles/shellinit.sh ~/cpp/Trevolt/scripts   (tolbin2, tolbin3: ~/cpp/Trevolt)
// done without a shell, so that no path is ever read as shell syntax.
inline void Hybrid_Code_Generator::Install()
{
    const char* const prefix = "ERROR: Hybrid_Code_Generator: Install: ";
    std::vector<std::string> refusals;
    if (!unopened_files.empty())
        refusals.push_back(prefix + std::string("installation skipped, ") +
                           std::to_string(unopened_files.size()) +
                           " generated file(s) could not be opened: " +
                           hcg_detail::path_list(unopened_files));
    if (!unwritten_files.empty())
        refusals.push_back(prefix + std::string("installation skipped, ") +
                           std::to_string(unwritten_files.size()) +
                           " generated file(s) could not be written: " +
                           hcg_detail::path_list(unwritten_files));
    if (!refusals.empty())
        hcg_detail::refuse(*this, refusals);

    const std::string home = hcg_detail::home_directory();
    const std::string trevolt = home + "/cpp/Trevolt";
    const std::string pirouel = home + "/py/Pirouel";
    const bool older = hcg_detail::older_script(eom.form);
    const std::string script_dir = older ? trevolt : trevolt + "/scripts";
    const std::string script_step = older ? "mv -v cfiles/shellinit.sh ~/cpp/Trevolt"
                                          : "mv -v cfiles/shellinit.sh ~/cpp/Trevolt/scripts";

    const platform::directory_lock lock(trevolt);
    hcg_detail::installation inst;
    struct move {
        const char* pattern;
        std::string dir;
        std::string step;
    };
    auto stage_moves = [&](const move& m) {
        const auto names = hcg_detail::matching("cfiles", m.pattern);
        if (names.empty())
            return inst.stage(m.step, std::string("cfiles/") + m.pattern, m.dir, m.pattern, true);
        for (const std::string& n : names)
            if (!inst.stage(m.step, "cfiles/" + n, m.dir, n, true))
                return false;
        return true;
    };
    bool ok = stage_moves({"*.c", trevolt + "/cfiles", "mv -v cfiles/*.c ~/cpp/Trevolt/cfiles"}) &&
              stage_moves({"*.h", trevolt + "/cfiles", "mv -v cfiles/*.h ~/cpp/Trevolt/cfiles"}) &&
              inst.stage("cp -v auto_temporary_declares.h "
                         "~/cpp/Trevolt/cfiles/init_declare_temporaries.c",
                         "auto_temporary_declares.h", trevolt + "/cfiles",
                         "init_declare_temporaries.c", false);
    if (ok)
        for (const std::string& n : hcg_detail::matching(trevolt + "/files_init", "Hyb*.init"))
            if (!(ok = inst.remove_later("rm -v ~/cpp/Trevolt/files_init/Hyb*.init",
                                         trevolt + "/files_init/" + n)))
                break;
    ok = ok &&
         stage_moves({"*.init", trevolt + "/files_init", "mv -v cfiles/*.init ~/cpp/Trevolt/files_init"}) &&
         stage_moves({"*.py", pirouel, "mv -v cfiles/*.py ~/py/Pirouel"}) &&
         stage_moves({"*.gp", trevolt + "/files_out", "mv -v cfiles/*.gp ~/cpp/Trevolt/files_out"}) &&
         inst.stage(script_step, "cfiles/shellinit.sh", script_dir, "shellinit.sh", true, 0111) &&
         inst.commit();
    if (!ok) {
        std::string why = inst.failure;
        inst.discard();
        hcg_detail::refuse(*this, {prefix + why, prefix + std::string(inst.kept_for_recovery
                                                                          ? "the installation is incomplete"
                                                                          : "nothing was installed")});
    }
    const bool cleaned = inst.finish();

    std::cout << "\\begin{verbatim}" << std::endl;
    for (const std::string& line : inst.listing())
        std::cout << line << std::endl;
    std::cout << "\\end{verbatim}" << std::endl << std::endl;
    if (!cleaned)
        hcg_detail::refuse(*this, {prefix + inst.failure});
}
