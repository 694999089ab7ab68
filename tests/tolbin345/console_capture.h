// Standard output written while a piece of a test runs.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace hopper_fragments {

template <class F> std::string console_of(F f)
{
    std::ostringstream captured;
    std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
    f();
    std::cout.rdbuf(old);
    return captured.str();
}

} // namespace hopper_fragments
