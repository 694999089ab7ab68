// Hooks of tolbin5's model for a simulator built from tolbin5's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
