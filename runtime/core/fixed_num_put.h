// Fast fixed-point output of doubles for the record streams.
//
// The records are written through operator<< by generated code, so the speed-up has to sit
// below the stream: a num_put facet that formats a double with std::to_chars when the stream
// asks for plain fixed notation. std::to_chars with a precision is defined to give exactly what
// printf("%.*f") gives, which is what the default facet produces in the "C" locale; every other
// case (a field width, showpos, showpoint, another notation, a value that is not finite) goes
// to the default facet unchanged.
#ifndef RUNTIME_FIXED_NUM_PUT_H
#define RUNTIME_FIXED_NUM_PUT_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ios>
#include <iterator>
#include <locale>
#include <ostream>

namespace hybrid_io {

class fixed_num_put : public std::num_put<char> {
 public:
  using std::num_put<char>::num_put;

 protected:
  iter_type do_put(iter_type out, std::ios_base& str, char_type fill, double v) const override {
    const std::ios_base::fmtflags f = str.flags();
    constexpr std::ios_base::fmtflags other =
        std::ios_base::showpos | std::ios_base::showpoint | std::ios_base::uppercase;
    if ((f & std::ios_base::floatfield) != std::ios_base::fixed || (f & other) ||
        str.width() != 0 || !std::isfinite(v) || str.precision() < 0 || str.precision() > 60)
      return std::num_put<char>::do_put(out, str, fill, v);
    // 309 integer digits at most, a sign, a point and up to 60 decimals
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                 static_cast<int>(str.precision()));
    if (r.ec != std::errc()) return std::num_put<char>::do_put(out, str, fill, v);
    // std::copy into a stream-buffer iterator writes the block at once (sputn)
    return std::copy(static_cast<const char*>(buf), static_cast<const char*>(r.ptr), out);
  }
};

// Installs the facet on a stream that writes in the "C" locale (the streams' default); a
// stream imbued with another locale keeps its own formatting.
inline void use_fixed_num_put(std::ostream& os) {
  if (os.getloc() != std::locale::classic()) return;
  os.imbue(std::locale(std::locale::classic(), new fixed_num_put));
}

}  // namespace hybrid_io

#endif
