// The entry of PerN in the parameter vector as the generated macros place it ("#define PerN
// Parameters(26)"): the constant hopper_pern_entry, -1 when the model declares no PerN. Needs
// the model's generated "macro_defs_normal.h" on the include path; include it where the
// model's symbol macros are not in force (it defines and undefines them), at namespace or at
// class scope.
#include "macro_defs_normal.h"
#define Parameters(j) (j)
#ifdef PerN
static constexpr int hopper_pern_entry = PerN;
#else
static constexpr int hopper_pern_entry = -1;
#endif
#undef Parameters
#include "macro_undefs_normal.h"
