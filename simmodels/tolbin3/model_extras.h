// Hooks of tolbin3's model for a simulator built from tolbin3's generated fragments: what the
// fragments need of the class and the generator does not write. tolbin4 and tolbin5 use them
// too.
//
// The three versions' 25 parameters put PerN, which the section test reads as a count, at
// entry 22. Otherwise tolbin8's hooks serve: the unqualified cout and endl (tolbin3's
// controller at an impact with CtrlFlag set; get_ISFForce, nmdamp and rcontact_isf behind
// flags that are off), the map stop when the main body has pitched over, generated files that
// set neither acceleration-level counts nor coordinate rates.
#define HOPPER_PERN_ENTRY 22
#include "../tolbin8/model_extras.h"
