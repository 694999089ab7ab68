// Test helpers: run a program as a child process in a given working directory and HOME,
// with its standard output and error captured; lay out a sandbox home; read file trees.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace run_child {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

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
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        setenv("HOME", home.c_str(), 1);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    fs::remove_all(root);
    sandbox b{root};
    for (const char* d : {"cfiles", "files_init", "files_out", "scripts"})
        fs::create_directories(b.home() / "cpp/Trevolt" / d);
    fs::create_directories(b.home() / "py/Pirouel");
    fs::create_directories(b.work());
    if (with_cfiles)
        fs::create_directories(b.cfiles());
    fs::copy_file(declares, b.work() / "auto_temporary_declares.h");
    return b;
}

// Every regular file under root, by path relative to root, with its contents.
inline std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
    return files;
}

} // namespace run_child
