// Numbers as the operator typed them into the reference dialogs' edits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// A number read from an edit: blanks around it, an optional sign, decimal digits. An empty
// field (or a lone sign, while a negative number is being typed) reads as 0. `number` is
// false for any other text and for digits beyond 64 bits; `value` is then 0 for text that
// is no number and the nearest 64-bit limit for digits beyond the range, so every range
// check refuses it on the right side. `shown` is the value in decimal, or the text as typed
// when it is no 64-bit number.
struct TypedNumber {
    int64_t value = 0;
    bool number = true;
    std::string shown;
};
TypedNumber ReadTypedNumber(std::string_view text);

}  // namespace reference
