// Saved-state files: one vector of a simulator as lines "key=value", the keys
// taken line by line from an init file of the same vector (the text before
// each "="), " , " after every value but the last, 16 significant digits.
// The simulator's constructor reads such a file back by position.
//
// write_saved_state writes one file; save_simulator_state writes a
// simulator's state and parameters as a pair, both files or neither. Both
// serve any simulator class: they work on the caller's two streams and report
// a refused save through the caller's log writer.
#ifndef SAVED_STATE_H
#define SAVED_STATE_H

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"
#include "platform/durable_file.h"
#include "init_entries.h"
#include "run_status.h"

namespace saved_state_detail {

inline std::string reason(int e) { return platform::error_text(e); }

// The lines of v, the keys those of the entries of keys, in order (null: the
// generic keys "vec(j)"); a key file with fewer entries than v leaves the rest
// with an empty key. False at the first line that could not be written, with
// its errno in err.
inline bool write_lines(const dcovector& v, std::ifstream* keys, std::ofstream& out, int& err)
{
    init_text key_text;
    if (keys) read_init_entries(*keys, key_text);
    std::ostringstream number;
    number.precision(16);
    std::vector<init_entry> lines(static_cast<size_t>(v.l));
    for (long j = 0; j < v.l; ++j) {
        init_entry& e = lines[size_t(j)];
        if (!keys)
            e.key = "vec(" + std::to_string(j) + ")";
        else if (size_t(j) < key_text.entries.size())
            e.key = key_text.entries[size_t(j)].key;
        number.str("");
        number << v(j);
        e.value = number.str();
    }
    return write_init_entries(out, lines, err);
}

// Keeps the current content of file under backup, replacing an older backup
// (platform::keep_copy). False with errno in err when file exists and cannot
// be kept.
inline bool keep_copy(const std::string& file, const std::string& backup, bool& kept, int& err)
{
    std::remove(backup.c_str());
    platform::fault f;
    if (platform::keep_copy(file, backup, kept, f)) return true;
    err = f.err;
    return false;
}

// Whether later is more than a second newer than earlier (both existing);
// a copy of a whole files_init/ made at once stays within that.
inline bool newer_by_a_second(const std::string& later, const std::string& earlier)
{
    struct stat a, b;
    if (::stat(later.c_str(), &a) != 0 || ::stat(earlier.c_str(), &b) != 0) return false;
    const long double dt = (long double)(a.st_mtim.tv_sec - b.st_mtim.tv_sec) +
                           (long double)(a.st_mtim.tv_nsec - b.st_mtim.tv_nsec) * 1e-9L;
    return dt > 1.0L;
}

inline std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (size_t k = 0; k < names.size(); ++k) s += (k == 0 ? "" : " and ") + names[k];
    return s;
}


// The first entry of v that is not finite, logged as the refusal to write outfile; -1 when
// every entry is finite. Such a value could not be read back.
template <class Log>
long refuse_non_finite(const dcovector& v, const std::string& outfile, Log& log)
{
    for (long j = 0; j < v.l; ++j) {
        if (std::isfinite(v(j))) continue;
        std::ostringstream msg;
        msg << "WriteData: ******Error******: entry " << j << " is " << v(j) << ", kept " << outfile
            << " as it was";
        log(msg.str());
        return j;
    }
    return -1;
}

} // namespace saved_state_detail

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
    if (saved_state_detail::refuse_non_finite(v, outfile, log) >= 0) return false;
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
    int err = 0;
    const bool written = saved_state_detail::write_lines(v, generic ? nullptr : &keys_in, data_out, err);
    if (!generic) keys_in.close();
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

// One file of a saved pair: the vector, the file, and the files its keys are
// read from, tried in order (the generic keys "vec(j)" when none opens).
struct saved_file {
    const dcovector& v;
    std::string outfile;
    std::vector<std::string> keyfiles;
};

// Replaces first.outfile and second.outfile as a pair: both or neither.
// Both are written in full beside their targets (outfile + ".tmp") and forced
// to the disk; then the first is renamed over its target, its previous file
// kept as outfile + ".old" until the second is in place too, and put back
// when the second rename fails. A vector with an entry that is not finite
// saves neither (log gets the line "WriteData: ..." for it). False with why
// (the fault and that the files are as they were) when nothing was replaced.
template <class Log>
bool write_saved_pair(const saved_file& first, const saved_file& second, std::ifstream& keys_in,
                      std::ofstream& data_out, Log&& log, std::string& why)
{
    using namespace saved_state_detail;
    const saved_file* files[2] = {&first, &second};
    const std::string kept = "; " + first.outfile + " and " + second.outfile + " are as they were";
    for (const saved_file* f : files) {
        const long j = refuse_non_finite(f->v, f->outfile, log);
        if (j < 0) continue;
        std::ostringstream text;
        text << "entry " << j << " of " << f->outfile << " would be " << f->v(j)
             << ", which could not be read back" << kept;
        why = text.str();
        return false;
    }
    std::string tmp[2];
    auto drop = [&tmp](int count) {
        for (int k = 0; k < count; ++k) std::remove(tmp[k].c_str());
    };
    for (int k = 0; k < 2; ++k) {
        const saved_file& f = *files[k];
        tmp[k] = f.outfile + ".tmp";
        bool keyed = false;
        for (const std::string& keyfile : f.keyfiles) {
            keys_in.open(keyfile.c_str());
            if (!keys_in.fail()) {
                keyed = true;
                break;
            }
            keys_in.clear();
        }
        errno = 0;
        data_out.open(tmp[k].c_str(), std::ios::out | std::ios::trunc);
        if (data_out.fail()) {
            const int e = errno;
            data_out.clear();
            if (keyed) keys_in.close();
            keys_in.clear();
            drop(k);
            why = "couldn't open " + f.outfile + " for writing: " + reason(e) + kept;
            return false;
        }
        int e = 0;
        bool done = write_lines(f.v, keyed ? &keys_in : nullptr, data_out, e);
        if (keyed) keys_in.close();
        keys_in.clear();
        errno = 0;
        data_out.close();
        if (done && data_out.fail()) {
            done = false;
            e = errno;
        }
        data_out.clear();
        platform::fault synced;
        if (done && !platform::sync_file(tmp[k], synced)) {
            done = false;
            e = synced.err;
        }
        if (!done) {
            drop(k + 1);
            why = "couldn't write " + f.outfile + ": " + reason(e) + kept;
            return false;
        }
    }
    const std::string backup = first.outfile + ".old";
    bool backed_up = false;
    int e = 0;
    if (!keep_copy(first.outfile, backup, backed_up, e)) {
        drop(2);
        why = "couldn't keep a copy of " + first.outfile + ": " + reason(e) + kept;
        return false;
    }
    if (std::rename(tmp[0].c_str(), first.outfile.c_str()) != 0) {
        e = errno;
        drop(2);
        if (backed_up) std::remove(backup.c_str());
        why = "couldn't rename " + tmp[0] + " to " + first.outfile + ": " + reason(e) + kept;
        return false;
    }
    if (std::rename(tmp[1].c_str(), second.outfile.c_str()) != 0) {
        e = errno;
        std::remove(tmp[1].c_str());
        const bool restored = backed_up ? std::rename(backup.c_str(), first.outfile.c_str()) == 0
                                        : std::remove(first.outfile.c_str()) == 0;
        why = "couldn't rename " + tmp[1] + " to " + second.outfile + ": " + reason(e);
        if (restored)
            why += kept;
        else
            why += "; " + first.outfile + " is new" +
                   (backed_up ? ", its previous content is in " + backup : std::string());
        platform::sync_directory_of(first.outfile);
        return false;
    }
    if (backed_up) std::remove(backup.c_str());
    platform::sync_directory_of(first.outfile);
    platform::sync_directory_of(second.outfile);
    return true;
}

// Saves sim's Variables and Parameters to vars_out and pars_out as a pair
// (write_saved_pair) through sim's InitIn and DataOut. The entry names of
// each vector come from its key file ("vars.init", "pars.init"), else from
// its saved file ("Hyb_Variables.init", "Hyb_Parameters.init": the file the
// run read its values from when the key file is missing), else they are the
// generic "vec(j)"; the state is never left unsaved for want of names. A
// refused save writes "state not saved: " and why as a line to standard
// error and counts as a lost output of the run until a later save of the
// same pair succeeds.
template <class Sim, class Log>
bool save_simulator_state(Sim& sim, const std::string& vars_out, const std::string& pars_out,
                          Log&& log)
{
    const saved_file vars{sim.Variables, vars_out, {sim.VariablesKeyFile, sim.VariablesInitFile}};
    const saved_file pars{sim.Parameters, pars_out, {sim.ParametersKeyFile, sim.ParametersInitFile}};
    const std::string pair = vars_out + " and " + pars_out;
    std::string why;
    if (write_saved_pair(vars, pars, sim.InitIn, sim.DataOut, log, why)) {
        run_status::written(pair);
        return true;
    }
    std::cerr << "state not saved: " << why << std::endl;
    run_status::lost(pair, "state not saved: " + why);
    return false;
}

// One line on standard error when sim's "vars.init" or "pars.init" is newer
// (by more than a second) than the saved file that the run read instead:
// an edit made after the last run would otherwise be ignored without a word.
template <class Sim>
void warn_edited_init_files(const Sim& sim)
{
    using namespace saved_state_detail;
    const std::string pairs[2][2] = {{sim.VariablesKeyFile, sim.VariablesInitFile},
                                     {sim.ParametersKeyFile, sim.ParametersInitFile}};
    std::vector<std::string> edited, saved;
    for (const auto& p : pairs) {
        if (!newer_by_a_second(p[0], p[1])) continue;
        std::ifstream readable(p[1].c_str());
        if (!readable) continue; // the run read the edited file itself
        edited.push_back(p[0]);
        saved.push_back(p[1]);
    }
    if (edited.empty()) return;
    const bool one = edited.size() == 1;
    std::cerr << joined(edited) << (one ? " is" : " are") << " newer than " << joined(saved)
              << ", which this run reads instead; remove " << joined(saved)
              << " to start from the edited file" << (one ? "" : "s") << std::endl;
}

#endif // SAVED_STATE_H
