// pontrel: iterate the Poincare map of the compiled-in model a given number
// of times from the saved state and report in files_out/mon.log whether the
// section state has stopped changing.
//
//   pontrel <number of iterations>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Hybrid.h"
#include "Monitor.h"

namespace {

void usage()
{
    const std::string stars(74, '*');
    std::cout << stars << "\n"
              << "pontrel <# of iterations>\n"
              << "\n"
              << "Iterate map until convergence to a stable fixed point or \n"
              << "maximum iterations reached.\n"
              << stars << std::endl;
}

// The count as a positive decimal integer that fits an unsigned; false for a
// count without digits, zero, negative or too large (which would otherwise
// wrap to about 4e9 iterations), and for one followed by other text ("1e3"
// or "2.5" would otherwise run 1 or 2 iterations without a word).
bool parse_count(const char* text, unsigned& n)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v <= 0 || static_cast<unsigned long>(v) > UINT_MAX)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return false;
    n = static_cast<unsigned>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned n = 0;
    if (argc < 2 || !parse_count(argv[1], n)) {
        usage();
        return 1;
    }
    Hybrid sys;
    PSMonitor<Hybrid> mon(sys);
    mon.WalkToFixedPoint(n, 1e-12);
    return 0; // monitor, then simulator (final state saved)
}
