// Test helpers: run a program as a child process in a given working directory and HOME,
// with its standard output and error captured; lay out a sandbox home; read file trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "sandbox_layout.h"

namespace run_child {

namespace fs = std::filesystem;

using support::lines_of;
using support::read_file;

struct result {
    int status = -1; // exit status, -1 when the child did not exit normally
    std::string out, err;
};

// Runs program with args in cwd, HOME set to home; stdout and stderr go to files in cwd's
// parent directory and are returned.
inline result run(const std::string& program, const std::vector<std::string>& args,
                  const fs::path& cwd, const fs::path& home)
{
    const fs::path out = cwd.parent_path() / "stdout.txt", err = cwd.parent_path() / "stderr.txt";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    result r;
    r.status = support::run_program(program, argv, cwd, out, err, {{"HOME", home.string()}});
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// A fresh sandbox under root: home/cpp/Trevolt/{cfiles,files_init,files_out,scripts},
// home/py/Pirouel, and the working directory work/ with cfiles/ (unless without_cfiles) and
// the temporaries' declarations.
struct sandbox {
    fs::path root;
    fs::path home() const { return root / "home"; }
    fs::path work() const { return root / "work"; }
    fs::path cfiles() const { return root / "work/cfiles"; }
    fs::path installed() const { return root / "home/cpp/Trevolt/cfiles"; }
};

inline sandbox make_sandbox(const fs::path& root, const fs::path& declares, bool with_cfiles = true)
{
    support::lay_out_sandbox(root, declares, with_cfiles);
    return sandbox{root};
}

// Every regular file under root, by path relative to root, with its contents.
inline std::map<std::string, std::string> tree(const fs::path& root)
{
    return support::file_tree(root);
}

} // namespace run_child
