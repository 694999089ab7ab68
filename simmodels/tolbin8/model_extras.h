// Hooks of tolbin8's model for a simulator built from tolbin8's generated fragments: those of
// the hopper family. Its one hand-written source, function_donothing.c, is in this folder.
#include "../hopper/hopper_extras.h"
