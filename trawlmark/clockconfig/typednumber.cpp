/*
 * Trims one edit's text, parses it with std::from_chars, and settles the value and the text to
 * show in a single pass, keeping no state between calls.
 */
#include "trawlmark/clockconfig/typednumber.h"

#include <charconv>
#include <limits>

namespace reference {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

TypedNumber ReadTypedNumber(std::string_view text)
{
    TypedNumber n;
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    std::string_view t = text;
    if (t == "-" || t == "+")
        t = {};
    std::string_view digits = t;
    // std::from_chars accepts a leading minus but no plus; t keeps the plus for the text shown on
    // failure.
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    if (digits.empty()) {
        n.shown = "0";
        return n;
    }
    // One sign at most: "+-5" is no number.
    const bool signOk = !(t[0] == '+' && digits[0] == '-');
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.value);
    // The end check refuses "12a", which from_chars alone would read as 12.
    if (signOk && ec == std::errc() && end == digits.data() + digits.size()) {
        n.shown = std::to_string(n.value);
        return n;
    }
    n.number = false;
    n.shown.assign(t.begin(), t.end());
    // Overflow is also reported for twenty nines followed by "x"; only a pure digit run may become
    // a limit.
    const bool allDigits =
        signOk && digits.find_first_not_of("0123456789", digits[0] == '-' ? 1 : 0) == std::string_view::npos;
    if (ec == std::errc::result_out_of_range && allDigits)
        n.value = digits[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    else
        n.value = 0;
    return n;
}

}  // namespace reference
