// Saved-state files: one vector of a simulator as lines "key=value", the keys
// taken line by line from an init file of the same vector (the text before
// each "="), " , " after every value but the last, 16 significant digits.
// The simulator's constructor reads such a file back by position.
//
// write_saved_state serves any simulator class: it works on the caller's two
// streams and reports a refused save through the caller's log writer.
#ifndef SAVED_STATE_H
#define SAVED_STATE_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cpplapack.h"

// Writes v to outfile with the keys of keyfile, read through keys_in; data_out
// writes. A keyfile name that begins with a blank selects the generic keys
// "vec(j)". log(message) gets one line of text (without prefix or line end)
// when v has an entry that is not finite; the previous outfile is then kept,
// since such a value could not be read back. Failures to open, write or
// rename are reported on standard error. The file is written beside outfile
// and renamed over it, so that an interrupted write never leaves it
// truncated. True when outfile was replaced.
template <class Log>
bool write_saved_state(const dcovector& v, const std::string& outfile, const std::string& keyfile,
                       std::ifstream& keys_in, std::ofstream& data_out, Log&& log)
{
    const long n = v.l;
    for (long j = 0; j < n; ++j) {
        if (!std::isfinite(v(j))) {
            std::ostringstream msg;
            msg << "WriteData: ******Error******: entry " << j << " is " << v(j) << ", kept "
                << outfile << " as it was";
            log(msg.str());
            return false;
        }
    }
    const bool generic = !keyfile.empty() && keyfile[0] == ' ';
    if (!generic) {
        keys_in.open(keyfile.c_str());
        if (keys_in.fail()) {
            keys_in.clear();
            std::cerr << "couldn't open " << keyfile << " for reading" << std::endl;
            return false;
        }
    }
    const std::string tmpfile = outfile + ".tmp";
    data_out.open(tmpfile.c_str(), std::ios::out | std::ios::trunc);
    if (data_out.fail()) {
        data_out.clear();
        if (!generic) keys_in.close();
        std::cerr << "couldn't open " << outfile << " for writing" << std::endl;
        return false;
    }
    data_out.unsetf(std::ios::floatfield);
    data_out.precision(16);
    char key[255];
    key[0] = '\0';
    for (long j = 0; j < n; ++j) {
        if (generic) {
            data_out << "vec(" << j << ")=";
        } else {
            if (!keys_in.fail() && !keys_in.bad()) {
                double dummy;
                keys_in.getline(key, 255, '=');
                keys_in >> dummy;
                keys_in.ignore(255, '\n');
            }
            data_out << key << "=";
        }
        data_out << v(j);
        if (j < n - 1) data_out << " , ";
        data_out << std::endl;
    }
    if (!generic) keys_in.close();
    const bool written = !data_out.fail();
    data_out.close();
    if (!written || data_out.fail()) {
        data_out.clear();
        std::remove(tmpfile.c_str());
        std::cerr << "couldn't write " << outfile << std::endl;
        return false;
    }
    if (std::rename(tmpfile.c_str(), outfile.c_str()) != 0) {
        std::remove(tmpfile.c_str());
        std::cerr << "couldn't rename " << tmpfile << " to " << outfile << std::endl;
        return false;
    }
    return true;
}

#endif // SAVED_STATE_H
