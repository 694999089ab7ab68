// Hooks of tolbin6's model for a simulator built from tolbin6's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
