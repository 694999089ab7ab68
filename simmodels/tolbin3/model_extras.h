// Hooks of tolbin3's model for a simulator built from tolbin3's generated fragments: those of
// the hopper family.
#include "../hopper/hopper_extras.h"
