// Command line of the map-walk tools (pontrel, and quastel, which shows the
// same banner):
//
//   pontrel <number of iterations>
//
// The count is a decimal integer from 0 to UINT_MAX; 0 walks no step.
#ifndef MAP_WALK_ARGS_H
#define MAP_WALK_ARGS_H

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/shown_text.h"

// The usage banner on standard output.
inline void map_walk_usage()
{
    const std::string stars(74, '*');
    std::cout << stars << "\n"
              << "pontrel <# of iterations>\n"
              << "\n"
              << "Iterate map until convergence to a stable fixed point or \n"
              << "maximum iterations reached.\n"
              << stars << std::endl;
}

// The count as a decimal integer that fits an unsigned, blanks around it
// allowed. False for text without digits, for a negative count, for one too
// large (which would otherwise wrap to about 4e9 iterations) and for one
// followed by other text ("1e3" or "2.5" would otherwise run 1 or 2
// iterations without a word); n is then unchanged.
inline bool parse_count(const char* text, unsigned& n)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < 0 || static_cast<unsigned long>(v) > UINT_MAX)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return false;
    n = static_cast<unsigned>(v);
    return true;
}

// The line on standard error for a refused count: the program (the last part
// of argv[0]) and the argument as given, shown with shown_text.
inline std::string map_walk_program(const char* program)
{
    const std::string name = program ? program : "pontrel";
    return name.substr(name.rfind('/') + 1);
}

inline std::string map_walk_refusal(const char* program, const char* argument)
{
    return map_walk_program(program) + ": refused the count \"" + shown_text(argument) +
           "\": the number of iterations must be a whole number from 0 to " +
           std::to_string(UINT_MAX);
}

// The line for the first argument after the count: the tool takes one.
inline std::string map_walk_extra_refusal(const char* program, const char* argument)
{
    return map_walk_program(program) + ": refused the argument \"" + shown_text(argument) +
           "\" after the count: the only other argument allowed is --no-frames";
}

#endif // MAP_WALK_ARGS_H
