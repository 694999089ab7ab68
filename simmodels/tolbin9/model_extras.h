// Hooks of tolbin9's model for a simulator built from tolbin9's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
