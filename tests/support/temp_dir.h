// Temporary directories for tests and benchmarks.
#pragma once

#include <stdlib.h>

#include <filesystem>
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

} // namespace support
