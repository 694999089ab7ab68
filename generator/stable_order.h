// GiNaC seeds the hashes of symbols, sums and products from addresses inside the shared
// library, and the hashes decide the canonical term order. With address-space randomisation
// the printed order of every expression, and so the generated files, would change from one
// run to the next. A program that includes this header re-executes itself once, before main,
// with randomisation switched off for its own process, so that two runs write identical files.
#pragma once

#include <sys/personality.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace stable_order_detail {

inline bool reexec_without_aslr()
{
    const int current = personality(0xffffffff);
    if (current == -1 || (current & ADDR_NO_RANDOMIZE))
        return false;
    if (personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) == -1)
        return false;

    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type start = 0;
    while (start < raw.size()) {
        const std::string::size_type end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (args.empty())
        return false;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // exec failed: carry on with the randomised layout (output is then still correct,
    // only its term order may differ between runs)
    return false;
}

inline const bool reexecuted = reexec_without_aslr();

} // namespace stable_order_detail
