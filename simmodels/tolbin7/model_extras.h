// Hooks of tolbin7's model for a simulator built from tolbin7's generated fragments: what the
// fragments need of the class and the generator does not write.
//
// tolbin7's needs are tolbin8's: the parameters of tolbin9 in the same order (PerN at entry
// 26, checked), the same section test and map stop, generated files that set neither
// acceleration-level counts nor coordinate rates, and texts that name an unqualified cout
// (get_ISFForce) and endl (nmdamp and rcontact_isf, in blocks switched off by false
// conditions). tolbin7's controller writes nothing.
#include "../tolbin8/model_extras.h"
