/*
 * Turns a program's arguments into tokens and answers questions about the switches among them. An
 * argument list is first joined back into one text, with blanks kept inside quotes, and then split
 * again, so a list and a single text go through the same splitting. The lookups scan the stored
 * tokens without changing them and share one prefix test. The check for unusable tokens relies on
 * that same test, so it judges a token by the rule the lookups use.
 */
#include "uikit/commandline.h"

#include "corvalink/printable.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace uikit {

CommandLine::CommandLine(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A blank at the start of a token ends it at once, so "a", two blanks and "b" give "a", an
        // empty token and "b"; a single blank after the last token adds nothing.
        std::size_t end = pos;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != ' ')) {
            if (text[end] == '"') quoted = !quoted;
            ++end;
        }
        // Only the stored copy is cut. The scan has already found the real end, so the rest of a
        // long token is dropped and does not become a token of its own.
        std::string token(text.substr(pos, std::min(end - pos, kMaxTokenLength)));
        std::erase(token, '"');
        m_tokens.push_back(std::move(token));
        // Parsing ends with the text, or when nothing follows the blank that ended the token.
        if (end >= text.size() || end + 1 >= text.size()) break;
        pos = end + 1;
    }
}

std::string CommandLine::JoinArguments(const QStringList& arguments)
{
    std::string text;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::string arg = arguments[i].toLocal8Bit().toStdString();
        if (i > 1) text += ' ';
        if (arg.find(' ') != std::string::npos) {
            // Quotes the argument had are removed by the split anyway; only the blanks need
            // to stay inside one token.
            std::erase(arg, '"');
            text += '"' + arg + '"';
        } else {
            text += arg;
        }
    }
    return text;
}

CommandLine CommandLine::FromArguments(const QStringList& arguments)
{
    return CommandLine(JoinArguments(arguments));
}

bool CommandLine::Selects(std::string_view token, std::string_view name)
{
    if (token.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The casts are needed because tolower is undefined for a negative char, which a byte
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(token[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool CommandLine::Has(std::string_view name) const
{
    for (const auto& token : m_tokens)
        if (Selects(token, name)) return true;
    return false;
}

std::optional<std::string> CommandLine::TextAfter(std::string_view name, char separator) const
{
    std::optional<std::string> result;
    for (const auto& token : m_tokens) {
        if (!Selects(token, name)) continue;
        const auto at = token.find(separator);
        // A later token replaces the result, but one without the separator leaves it: "-loglevel=3
        // -loglevel" still gives "3". With nothing after the separator the result is an empty
        // string, not an empty optional.
        if (at != std::string::npos) result = token.substr(at + 1);
    }
    return result;
}

int CommandLine::LenientNumber(std::string_view text)
{
    // atoi's reading: leading blanks, a sign, digits up to the first non-digit; clamped
    // instead of overflowing.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // One past INT_MAX is let through because "-2147483648" needs it until the sign is
        // applied. Stopping above that keeps the value under 22 billion, so a long run of digits
        // cannot overflow it.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool CommandLine::IsNumber(std::string_view text)
{
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Ten digits are enough for every int and keep atoll in range; 2147483648 gets past this test
    // and is turned down by the comparison at the end.
    if (i >= text.size() || text.size() - i > 10)
        return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
    const long long value = std::atoll(std::string(text).c_str());
    return value >= INT_MIN && value <= INT_MAX;
}

std::vector<std::string> CommandLine::Problems(const std::vector<SwitchSpec>& switches) const
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < m_tokens.size(); ++i) {
        const std::string& token = m_tokens[i];
        if (token.empty()) continue;
        bool selected = false;
        bool usable = false;  // a plain switch selects it, or a value switch reads it
        const SwitchSpec* valueless = nullptr;
        for (const SwitchSpec& s : switches) {
            if (!Selects(token, s.name)) continue;
            selected = true;
            if (s.separator == 0) {
                usable = true;
                continue;
            }
            const auto at = token.find(s.separator);
            if (at == std::string::npos) {
                // Remembered but not reported yet, since another switch in the list may still
                // accept the token.
                valueless = &s;
                continue;
            }
            usable = true;
            const std::string_view value = std::string_view(token).substr(at + 1);
            // "-loglevel=12x" is reported with 12, the same number NumberAfter gives the program.
            if (s.number && !IsNumber(value))
                lines.push_back("switch \"" + corva::Printable(token) + "\" holds no number: " +
                                std::to_string(LenientNumber(value)) + " is used");
        }
        if (!selected) {
            lines.push_back("unknown switch \"" + corva::Printable(token) + "\" ignored");
        } else if (valueless && !usable) {
            // A next token that begins with a dash is taken for another switch, not for the value,
            // so "-loglevel -5" gets the general example here and "-5" is then judged by itself.
            const std::string name(valueless->name);
            const std::string example = valueless->number ? "7" : "/dev/ttyS0";
            // "-loglevel 7": the value was given as a token of its own.
            if (i + 1 < m_tokens.size() && !m_tokens[i + 1].empty() && m_tokens[i + 1][0] != '-') {
                const std::string& value = m_tokens[i + 1];
                lines.push_back("switch \"" + corva::Printable(token + " " + value) + "\" ignored: write it as " + name +
                                valueless->separator + corva::Printable(value));
                ++i;
            } else {
                lines.push_back("switch \"" + corva::Printable(token) + "\" ignored: it needs a value, as in " + name +
                                valueless->separator + example);
            }
        }
    }
    return lines;
}

std::optional<int> CommandLine::NumberAfter(std::string_view name) const
{
    const auto text = TextAfter(name, '=');
    if (!text) return std::nullopt;
    return LenientNumber(*text);
}

}  // namespace uikit
