// Prints quastel's column-key list from the record's column table:
//   quastel_data_keys 0 > quastel/data_keys.py
//   quastel_data_keys 1 > quastel/data_keys.gp
#include <cstdlib>
#include <iostream>
#include <string>

#include "record_columns.h"

int main(int argc, char** argv) {
  const std::string base = argc == 2 ? argv[1] : "";
  if (base != "0" && base != "1") {
    std::cerr << "usage: quastel_data_keys 0|1  (columns from 0 for data_keys.py, from 1 for data_keys.gp)\n";
    return 2;
  }
  record_keys::PrintDataKeys(std::cout, std::atoi(base.c_str()));
  return 0;
}
