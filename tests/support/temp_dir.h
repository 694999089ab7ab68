// Temporary directories for tests and benchmarks.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace support {

// A new, empty directory <temporary directory>/<prefix>XXXXXX; an empty path when it cannot
// be made.
inline std::filesystem::path make_temp_dir(const std::string& prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        return {};
    return tmpl;
}

// Removes dir with its contents; false when that failed.
inline bool remove_dir(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return !ec;
}

// A simulator of a benchmark that lives for the whole program in a scratch working directory:
// at exit the simulator goes first (it saves its final state there), then the directory.
template <class Simulator>
struct scratch_simulator {
    std::filesystem::path dir;
    std::unique_ptr<Simulator> sim;
    ~scratch_simulator()
    {
        sim.reset();
        if (dir.empty())
            return;
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        remove_dir(dir);
    }
};

} // namespace support
