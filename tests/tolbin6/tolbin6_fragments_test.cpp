// tolbin6's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family (mass matrix,
// potential and damping forces with tolbin6's unsquared damping matrix R^T diag(c1, c2) R,
// constraints, constrained system, impact map, energies, events;
// tests/support/hopper_fragments.h), the texts tolbin6 shares with the versions before it
// (hopper_text_tests.h) and with tolbin7 (hopper_launch_tests.h). tolbin6 has no texts of its
// own beyond those: its controller is tolbin7's without the slope deviation.

#define HOPPER_FRAGMENTS_SUITE Tolbin6Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout28()
// the eight guards, PEmod, TEmod, q3_t_init, q0_t_init, DeltaTE, Foot_x, HopLength and the
// 20 printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 35
#include "hopper_fragments.h"
#include "hopper_launch_tests.h"
#include "hopper_text_tests.h"
