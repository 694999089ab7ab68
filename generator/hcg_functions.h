// Members of Hybrid_Code_Generator that write the function files and register the built-ins.
#pragma once
