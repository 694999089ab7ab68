/* Scratch values; the ring solvers keep their constraint gradient in the first two. */
double HybTemp0;
double HybTemp1;
double HybTemp2;
double HybTemp3;
