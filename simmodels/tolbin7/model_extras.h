// Hooks of tolbin7's model for a simulator built from tolbin7's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
