/* A plain double without an initialiser: assign it before reading it. */
double HybTemp0;
