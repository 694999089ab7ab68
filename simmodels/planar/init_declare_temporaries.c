// The 3001 temporaries HybTemp0 ... HybTemp3000, the same declarations that a generated
// model gets as its copy of the shipped auto_temporary_declares.h.
#include "../../models/auto_temporary_declares.h"
