// A text from outside (a switch, a value a server sent) as a message or a log line quotes
// it: control characters, the zero byte among them, written as \xHH, so that the text can
// neither break the lines, forge another one, nor end early and hide what follows.
#pragma once

#include <string>
#include <string_view>

namespace corva {

inline std::string Printable(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace corva
