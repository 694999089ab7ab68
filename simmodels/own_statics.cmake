# The generated functions.c with every function-local "static double NAME=VALUE;"
# turned into a reference to a slot of the simulator, "double& NAME=LocalStatic(k,VALUE);"
# (k unique per static), so that each copy of the simulator that runs map iterations of a
# Jacobian in a thread carries its own value (runtime/analysis/map_jacobian.h). A single
# simulator behaves as before.
#   cmake -DIN=<cfiles>/functions.c -DOUT=<dir>/functions.c -P own_statics.cmake
file(READ ${IN} text)
string(REGEX REPLACE "static double ([A-Za-z_][A-Za-z_0-9]*)=([^;]*);"
       "double& \\1=LocalStatic(__COUNTER__,\\2);" text "${text}")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
