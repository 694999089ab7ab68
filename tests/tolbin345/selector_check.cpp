// Compiled, not run: a program's selection of a parameter set, parameter_sets::selected over
// the program's sets SETS (from the header SETS_HEADER) with the selector SELECTOR. A selector
// that names one of the sets builds; any other stops the build.
#include SETS_HEADER

int main()
{
    constexpr auto& set = parameter_sets::selected<SETS, SELECTOR>();
    return set.number == SELECTOR ? 0 : 1;
}
