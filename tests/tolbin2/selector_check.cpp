// Compiled, not run: tolbin2's selection of a parameter set with the selector SELECTOR. A
// selector that names one of the sets builds; any other stops the build.
#include "tolbin2_sets.h"

int main()
{
    constexpr auto& set = parameter_sets::selected<tolbin2::sets, SELECTOR>();
    return set.number == SELECTOR ? 0 : 1;
}
