// The programs' command line: switches with a single dash, matched as case-insensitive
// prefixes of a token (so "-LOGGING" and "-loggingX" both select "-logging"), double quotes
// grouping blanks into a token. Tokens that select no switch are ignored by the parse;
// Problems names them (and values that cannot be read) for the user.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

// A switch a program reads: its name and, for a switch with a value, the character that
// comes before the value ('=' or ':'; 0 for a plain switch) and whether the value is a
// number.
struct SwitchSpec {
    std::string_view name;
    char separator = 0;
    bool number = false;
};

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

    // One line for each token that the program cannot use: one that selects none of
    // `switches`, a value switch without its separator (written with a blank instead, as
    // "-loglevel 7", the value token is named in the same line and not reported again),
    // and a number that is no number. Empty tokens are not reported.
    std::vector<std::string> Problems(const std::vector<SwitchSpec>& switches) const;

    // True when `text` is a decimal integer with an optional sign that fits in an int.
    static bool IsNumber(std::string_view text);

    static bool Selects(std::string_view token, std::string_view name);
    static int LenientNumber(std::string_view text);

private:
    std::vector<std::string> m_tokens;
};

}  // namespace uikit
