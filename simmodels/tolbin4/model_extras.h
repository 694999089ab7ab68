// Hooks of tolbin4's model for a simulator built from tolbin4's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
