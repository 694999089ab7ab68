// Hooks of tolbin8's model for a simulator built from tolbin8's generated fragments: what the
// fragments need of the class and the generator does not write.
//
// tolbin8 declares the parameters of tolbin9 in the same order and with the same section
// test, and its generated files set neither acceleration-level counts nor coordinate rates,
// so tolbin9's hooks serve unchanged: the unqualified cout, the check of PerN (entry 26) and
// the map stop when the main body has pitched over.
#include "../tolbin9/model_extras.h"

// tolbin8's texts also end lines with an unqualified endl: the controller at every impact,
// nmdamp and rcontact_isf in blocks switched off by false conditions.
static std::ostream& endl(std::ostream& os) { return std::endl(os); }
