// GiNaC seeds the hashes of symbols, sums and products from addresses inside the shared
// library, and the hashes decide the canonical term order. With address-space randomisation
// the printed order of every expression, and so the generated files, would change from one
// run to the next. A program that includes this header re-executes itself once, before main,
// with randomisation switched off for its own process, so that two runs write identical files.
// The stack-size limit also moves the libraries: a limit above the kernel's smallest gap below
// the stack, or none ("ulimit -s unlimited", which selects the legacy bottom-up layout), would
// give another term order, so such a limit is lowered to the usual 8 MiB for the re-executed
// process.
#pragma once

#include <sys/personality.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace stable_order_detail {

// Limits up to this size leave the libraries where the default limit of 8 MiB does.
constexpr rlim_t layout_neutral_stack = rlim_t(64) << 20;
constexpr rlim_t usual_stack = rlim_t(8) << 20;

// Lowers a stack limit that would move the libraries; false when there was none to lower or
// it cannot be lowered.
inline bool lower_layout_changing_stack_limit()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_STACK, &lim) != 0)
        return false;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur <= layout_neutral_stack)
        return false;
    lim.rlim_cur = usual_stack;
    return setrlimit(RLIMIT_STACK, &lim) == 0;
}

inline bool reexec_without_aslr()
{
    const int current = personality(0xffffffff);
    if (current == -1)
        return false;
    const bool stack_lowered = lower_layout_changing_stack_limit();
    if (current & ADDR_NO_RANDOMIZE) {
        if (!stack_lowered)
            return false;
    } else if (personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) == -1) {
        return false;
    }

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
