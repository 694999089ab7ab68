// The sandbox in which tests run a model program, with HOME pointing into it so that its
// installation never reaches the real home directory. models/run_in_sandbox.sh lays it out,
// as it does for the build and the main job:
//   <root>/home/cpp/Trevolt/{cfiles,files_init,files_out,scripts}, <root>/home/py/Pirouel
//   <root>/work/   working directory: cfiles/ and auto_temporary_declares.h
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"

namespace support {

// Makes the layout afresh at root (removed first if it exists), with the declarations file
// copied into the working directory; work/cfiles/ only when with_cfiles.
inline void lay_out_sandbox(const std::filesystem::path& root,
                            const std::filesystem::path& declares, bool with_cfiles = true)
{
    namespace fs = std::filesystem;
    fs::remove_all(root);
    fs::create_directories(root.parent_path());
    std::vector<std::string> argv{"bash", MODEL_SANDBOX_SCRIPT, "--declares", declares.string(),
                                  "--layout-only"};
    if (!with_cfiles)
        argv.push_back("--no-work-cfiles");
    argv.push_back(root.string());
    const fs::path err = root.string() + ".layout.err";
    if (run_program("/bin/bash", argv, root.parent_path(), "/dev/null", err) != 0)
        throw std::runtime_error("cannot lay out the sandbox " + root.string() + ": " + read_file(err));
}

} // namespace support
