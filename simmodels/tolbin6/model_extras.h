// Hooks of tolbin6's model for a simulator built from tolbin6's generated fragments: what the
// fragments need of the class and the generator does not write.
//
// tolbin6's needs are tolbin7's but for the place of PerN: its 28 parameters have no
// SlopeFlag, so PerN, which the section test reads as a count, is entry 25 (entry 26 is
// CtrlVel). Otherwise tolbin9's hooks serve: the unqualified cout (get_ISFForce), the map
// stop when the main body has pitched over, generated files that set neither
// acceleration-level counts nor coordinate rates; and endl for nmdamp and rcontact_isf (in
// blocks switched off by false conditions), as for tolbin8.
#define HOPPER_PERN_ENTRY 25
#include "../tolbin8/model_extras.h"
