// Hooks of tolbin2's model for a simulator built from tolbin2's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
