// The programs' command line: switches with a single dash, matched as case-insensitive
// prefixes of a token (so "-LOGGING" and "-loggingX" both select "-logging"), double quotes
// grouping blanks into a token. Tokens that select no switch are ignored.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

class CommandLine {
public:
    // A token is cut to this many characters before its quotes are removed.
    static constexpr std::size_t kMaxTokenLength = 511;

    // Splits the argument text (without the program's name) into tokens: a token ends at
    // the first blank outside a double-quoted run (a run with no closing quote lasts to the
    // end); consecutive blanks give empty tokens; quotes are then removed.
    explicit CommandLine(std::string_view text = {});

    // From the process's arguments (the first, the program, is skipped). The shell has
    // already split them, so an argument holding a blank is quoted again before the text
    // is split, and the result is what the same command line would give as one text.
    static CommandLine FromArguments(const QStringList& arguments);
    static std::string JoinArguments(const QStringList& arguments);

    const std::vector<std::string>& Tokens() const { return m_tokens; }

    // True when any token begins with name, without regard to case.
    bool Has(std::string_view name) const;

    // For the last token that selects name and holds separator: the text after the first
    // separator. Empty optional when no such token exists.
    std::optional<std::string> TextAfter(std::string_view name, char separator) const;

    // As TextAfter with '=', read as a decimal integer with an optional sign; text that is
    // not a number gives 0.
    std::optional<int> NumberAfter(std::string_view name) const;

    static bool Selects(std::string_view token, std::string_view name);
    static int LenientNumber(std::string_view text);

private:
    std::vector<std::string> m_tokens;
};

}  // namespace uikit
