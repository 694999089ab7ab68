// Text from a file or a command line as it is shown in a message: printable ASCII as it
// is, a backslash doubled, other bytes escaped (\n, \t, \r, else \xHH), and at most about
// 40 characters, a longer text cut and ended with "...". A damaged file then cannot send
// control bytes or a screenful of text to the terminal.
#ifndef SHOWN_TEXT_H
#define SHOWN_TEXT_H

#include <cstddef>
#include <string>

inline std::string shown_text(const std::string& text, std::size_t limit = 40)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        std::string piece;
        if (c == '\\') piece = "\\\\";
        else if (c == '\n') piece = "\\n";
        else if (c == '\t') piece = "\\t";
        else if (c == '\r') piece = "\\r";
        else if (c >= 0x20 && c < 0x7f) piece = std::string(1, ch);
        else piece = std::string("\\x") + hex[c >> 4] + hex[c & 15];
        if (out.size() + piece.size() > limit) return out + "...";
        out += piece;
    }
    return out;
}

#endif // SHOWN_TEXT_H
