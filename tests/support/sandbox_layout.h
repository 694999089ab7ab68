// The directory layout in which tests run a model program, with HOME pointing into it so that
// its installation never reaches the real home directory:
//   <root>/home/cpp/Trevolt/{cfiles,files_init,files_out,scripts}, <root>/home/py/Pirouel
//   <root>/work/   working directory: cfiles/ and auto_temporary_declares.h
#pragma once

#include <filesystem>

namespace support {

// Makes the layout afresh at root (removed first if it exists), with the declarations file
// copied into the working directory; work/cfiles/ only when with_cfiles.
inline void lay_out_sandbox(const std::filesystem::path& root,
                            const std::filesystem::path& declares, bool with_cfiles = true)
{
    namespace fs = std::filesystem;
    fs::remove_all(root);
    for (const char* d : {"cfiles", "files_init", "files_out", "scripts"})
        fs::create_directories(root / "home/cpp/Trevolt" / d);
    fs::create_directories(root / "home/py/Pirouel");
    fs::create_directories(root / "work");
    if (with_cfiles)
        fs::create_directories(root / "work/cfiles");
    fs::copy_file(declares, root / "work/auto_temporary_declares.h");
}

} // namespace support
