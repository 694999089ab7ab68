// Members of Hybrid_Code_Generator that write the init files, column keys and shell script,
// and install the output.
#pragma once
