/*
 * Keeps the live set of device constants and lets a settings file replace some of them. The
 * getters read file-level globals that start out as the built-in defaults. LoadDeviceConstants
 * parses every key present into a staging struct and copies it into the globals only once all of
 * them have passed; ResetDeviceConstants puts the defaults back. No lock guards the globals, so
 * loading and resetting belong before other threads start reading them.
 */
#include "corvalink/device_constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <optional>

namespace corva {
namespace {

// These start as copies of compile-time constants, so the getters return usable values even if no
// settings file is ever loaded. A new overridable constant needs a global here, a slot in
// Overrides, a parse step and an apply step in LoadDeviceConstants, and a line in
// ResetDeviceConstants.
ScramblerTableBytes g_scramblerTable = kDefaultScramblerTable;
uint32_t g_guardWord = kDefaultCmdGuardWord;
ChallengeTextBytes g_challengeText = kDefaultChallengeText;
DropFrameTextBytes g_dropFrameText = kDefaultDropFrameText;
AuthAnswerTextBytes g_authAnswerText = kDefaultAuthAnswerText;
PasswordChangeAnswerTextBytes g_passwordChangeAnswerText = kDefaultPasswordChangeAnswerText;
MakerMacPrefixBytes g_makerMacPrefixes = kDefaultMakerMacPrefixes;
GuardPair g_configurationGuardPair = kDefaultConfigurationGuardPair;
GuardPair g_optionsGuardPair = kDefaultOptionsGuardPair;
uint32_t g_optionsTag = kDefaultOptionsTag;
uint16_t g_fieldMultiplier = kDefaultFieldScramblerMultiplier;
FieldScramblerAddends g_fieldAddends = kDefaultFieldScramblerAddends;

// Every value a settings file may override, staged before any of it is applied.
struct Overrides {
    // An empty optional means the key was absent and the live value stays; a value of zero given
    // in the file is still an override.
    std::optional<ScramblerTableBytes> scrambler;
    std::optional<uint32_t> guardWord;
    std::optional<ChallengeTextBytes> challenge;
    std::optional<DropFrameTextBytes> dropFrame;
    std::optional<AuthAnswerTextBytes> authAnswer;
    std::optional<PasswordChangeAnswerTextBytes> passwordChangeAnswer;
    // Pairs are staged per element, so a file may replace one half and keep the other.
    std::array<std::optional<MacPrefix>, 2> macPrefix;
    std::array<std::optional<uint32_t>, 2> configurationGuard;
    std::array<std::optional<uint32_t>, 2> optionsGuard;
    std::optional<uint32_t> optionsTag;
    std::optional<uint16_t> fieldMultiplier;
    std::optional<FieldScramblerAddends> fieldAddends;
};

// Returns 0 to 15, or -1 for anything else. Comparing the full UTF-16 unit keeps out digits from
// other scripts, which a locale-style digit test might accept.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Parses exactly N bytes written as 2*N hexadecimal digits (blanks ignored).
template <size_t N>
bool ParseHexBytes(const QString& text, std::array<uint8_t, N>& out, std::string& why)
{
    // Filled locally so that `out` stays untouched on failure.
    std::array<uint8_t, N> bytes{};
    size_t digits = 0;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        const int d = HexDigit(c);
        if (d < 0) {
            why = "contains a character that is not a hexadecimal digit";
            return false;
        }
        // Checked before the write below, since digit number 2*N would index one past the end of
        // the array.
        if (digits >= 2 * N) {
            why = "has more than " + std::to_string(2 * N) + " hexadecimal digits";
            return false;
        }
        // The first digit of a pair lands in the low half and is pushed up by the second: for
        // "3C", the byte becomes 0x03, then 0x3C. Blanks don't advance the count, so "3 C" gives
        // the same byte.
        bytes[digits / 2] = static_cast<uint8_t>((bytes[digits / 2] << 4) | d);
        ++digits;
    }
    // Catches both short input and an odd digit: "3CA" for two bytes stops at 3 digits where 4 are
    // needed.
    if (digits != 2 * N) {
        why = "has " + std::to_string(digits) + " hexadecimal digits, " + std::to_string(2 * N) +
              " are needed";
        return false;
    }
    out = bytes;
    return true;
}

// Exactly N printable Latin-1 characters (no control characters), stored with a
// terminating zero.
template <size_t N>
bool ParseFixedText(const QString& text, std::array<char, N + 1>& out, std::string& why)
{
    // The length must match exactly; a shorter text is refused rather than padded.
    if (static_cast<size_t>(text.size()) != N) {
        why = "has " + std::to_string(text.size()) + " characters, " + std::to_string(N) + " are needed";
        return false;
    }
    // Zero-filled, and the loop writes only the first N elements, so the last one remains the
    // terminating zero.
    std::array<char, N + 1> bytes{};
    for (size_t i = 0; i < N; ++i) {
        const char16_t u = text[static_cast<qsizetype>(i)].unicode();
        // Leaves out the control ranges 0x00-0x1F and 0x7F-0x9F. What remains fits in one byte, so
        // the cast below loses nothing: U+00E9 is stored as 0xE9.
        const bool printable = (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF);
        if (!printable) {
            why = "contains a character that is not printable Latin-1 (position " + std::to_string(i + 1) + ")";
            return false;
        }
        bytes[i] = static_cast<char>(static_cast<uint8_t>(u));
    }
    out = bytes;
    return true;
}

// A number written as 2*N hexadecimal digits, most significant first.
template <size_t N>
bool ParseHexNumber(const QString& text, uint32_t& out, std::string& why)
{
    // Four bytes are the most that the 32-bit result can hold.
    static_assert(N <= 4);
    std::array<uint8_t, N> bytes{};
    if (!ParseHexBytes(text, bytes, why))
        return false;
    // Each step moves the earlier bytes up by eight bits: "9E37" gives bytes 9E and 37, then 0x9E,
    // then 0x9E37.
    uint32_t v = 0;
    for (uint8_t b : bytes)
        v = (v << 8) | b;
    out = v;
    return true;
}

// Always returns false, so a caller can report and leave in one return statement. `error` may be
// null.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// The value of `key` as one text. False (with `why`) when it is a list: a value with
// commas that was not quoted.
bool SingleText(const QSettings& settings, const QString& key, QString& out, std::string& why)
{
    const QVariant v = settings.value(key);
    // QSettings splits an unquoted value at its commas and returns a string list; taking that as
    // text would lose the value, so it is refused here.
    if (v.typeId() != QMetaType::QString) {
        why = "is not a single text value";
        return false;
    }
    out = v.toString();
    return true;
}

}  // namespace

// Returns a reference to the live global, not a snapshot: a caller that keeps it sees the effect
// of a later load or reset. The other getters that return references behave the same way.
const ScramblerTableBytes& ScramblerTable()
{
    return g_scramblerTable;
}

// Returned by value, so unlike the arrays a stored result does not follow later changes.
uint32_t CmdGuardWord()
{
    return g_guardWord;
}

const ChallengeTextBytes& ChallengeText()
{
    return g_challengeText;
}

const DropFrameTextBytes& DropFrameText()
{
    return g_dropFrameText;
}

const AuthAnswerTextBytes& AuthAnswerText()
{
    return g_authAnswerText;
}

const PasswordChangeAnswerTextBytes& PasswordChangeAnswerText()
{
    return g_passwordChangeAnswerText;
}

// Element 0 is set by macprefix1 and element 1 by macprefix2.
const MakerMacPrefixBytes& MakerMacPrefixes()
{
    return g_makerMacPrefixes;
}

const GuardPair& ConfigurationGuardPair()
{
    return g_configurationGuardPair;
}

const GuardPair& OptionsGuardPair()
{
    return g_optionsGuardPair;
}

uint32_t OptionsTag()
{
    return g_optionsTag;
}

uint16_t FieldScramblerMultiplier()
{
    return g_fieldMultiplier;
}

const FieldScramblerAddends& FieldScramblerAddendTable()
{
    return g_fieldAddends;
}

// Only builds the path; neither the folder nor the file is created or checked. `error` is written
// on failure alone, so test the returned string for emptiness.
std::string DeviceConstantsPath(std::string* error)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) {
        if (error)
            *error = "the user's config folder is unknown";
        return {};
    }
    // Encoded as a file name in local 8-bit form, which LoadDeviceConstants decodes again with
    // fromLocal8Bit.
    return QFile::encodeName(QDir::cleanPath(config + QStringLiteral("/Quorvane/device-constants.ini")))
        .toStdString();
}

// Must cover every global that LoadDeviceConstants can change; one left out would keep its
// override after a reset.
void ResetDeviceConstants()
{
    g_scramblerTable = kDefaultScramblerTable;
    g_guardWord = kDefaultCmdGuardWord;
    g_challengeText = kDefaultChallengeText;
    g_dropFrameText = kDefaultDropFrameText;
    g_authAnswerText = kDefaultAuthAnswerText;
    g_passwordChangeAnswerText = kDefaultPasswordChangeAnswerText;
    g_makerMacPrefixes = kDefaultMakerMacPrefixes;
    g_configurationGuardPair = kDefaultConfigurationGuardPair;
    g_optionsGuardPair = kDefaultOptionsGuardPair;
    g_optionsTag = kDefaultOptionsTag;
    g_fieldMultiplier = kDefaultFieldScramblerMultiplier;
    g_fieldAddends = kDefaultFieldScramblerAddends;
}

bool LoadDeviceConstants(const std::string& path, std::string* error)
{
    const QString file = QString::fromLocal8Bit(path.c_str());
    const QFileInfo info(file);
    // Needed because QSettings treats a missing file as an empty one without an error, and the
    // load would then succeed with nothing read.
    if (!info.isFile() || !info.isReadable())
        return Fail(error, "device constants file '" + path + "' cannot be read");

    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return Fail(error, "device constants file '" + path + "' is not a valid settings file");

    Overrides staged;
    // Names the key and the file in front of the parser's reason, and returns false for the caller
    // to pass on.
    const auto bad = [&](const char* key, const std::string& why) {
        return Fail(error, std::string("[protocol] ") + key + " in '" + path + "' " + why);
    };
    // `value` and `why` are reused for every key. Each helper sets `why` before it returns false,
    // and the || in the checks below stops at the first failure, so `why` belongs to the key being
    // reported.
    QString value;
    std::string why;

    // The part before the slash is the INI section, so this is `scrambler` under [protocol].
    const QString scramblerKey = QStringLiteral("protocol/scrambler");
    if (settings.contains(scramblerKey)) {
        ScramblerTableBytes table{};
        if (!SingleText(settings, scramblerKey, value, why) || !ParseHexBytes(value, table, why))
            return bad("scrambler", why);
        staged.scrambler = table;
    }

    const QString guardKey = QStringLiteral("protocol/guardword");
    if (settings.contains(guardKey)) {
        std::array<uint8_t, 4> word{};
        if (!SingleText(settings, guardKey, value, why) || !ParseHexBytes(value, word, why))
            return bad("guardword", why);
        // Most significant byte first, as written in the file. Each byte is widened to uint32_t
        // before shifting, because a plain byte promotes to int and 0x80 or more shifted by 24
        // would run into the sign bit.
        staged.guardWord = (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) |
                           uint32_t{word[3]};
    }

    const QString challengeKey = QStringLiteral("protocol/challenge");
    if (settings.contains(challengeKey)) {
        ChallengeTextBytes text{};
        if (!SingleText(settings, challengeKey, value, why) ||
            !ParseFixedText<kChallengeTextLength>(value, text, why))
            return bad("challenge", why);
        staged.challenge = text;
    }

    const QString dropFrameKey = QStringLiteral("protocol/dropframe");
    if (settings.contains(dropFrameKey)) {
        DropFrameTextBytes text{};
        if (!SingleText(settings, dropFrameKey, value, why) ||
            !ParseFixedText<kDropFrameTextLength>(value, text, why))
            return bad("dropframe", why);
        staged.dropFrame = text;
    }

    const QString authAnswerKey = QStringLiteral("protocol/authanswer");
    if (settings.contains(authAnswerKey)) {
        AuthAnswerTextBytes text{};
        if (!SingleText(settings, authAnswerKey, value, why) ||
            !ParseFixedText<kAuthAnswerTextLength>(value, text, why))
            return bad("authanswer", why);
        staged.authAnswer = text;
    }

    const QString passwordAnswerKey = QStringLiteral("protocol/passwordanswer");
    if (settings.contains(passwordAnswerKey)) {
        PasswordChangeAnswerTextBytes text{};
        if (!SingleText(settings, passwordAnswerKey, value, why) ||
            !ParseFixedText<kPasswordChangeAnswerTextLength>(value, text, why))
            return bad("passwordanswer", why);
        staged.passwordChangeAnswer = text;
    }

    for (size_t i = 0; i < staged.macPrefix.size(); ++i) {
        // The keys count from 1 and the array from 0.
        const std::string name = "macprefix" + std::to_string(i + 1);
        const QString key = QStringLiteral("protocol/") + QString::fromLatin1(name.c_str());
        if (!settings.contains(key))
            continue;
        MacPrefix prefix{};
        // Written like a MAC address: colons between the byte pairs are allowed.
        if (!SingleText(settings, key, value, why) ||
            !ParseHexBytes(QString(value).remove(QLatin1Char(':')), prefix, why))
            return bad(name.c_str(), why);
        staged.macPrefix[i] = prefix;
    }

    // The download protocol's words, each 8 hexadecimal digits.
    const auto word = [&](const char* name, std::optional<uint32_t>& slot) {
        const QString key = QStringLiteral("protocol/") + QString::fromLatin1(name);
        if (!settings.contains(key))
            return true;
        uint32_t v = 0;
        if (!SingleText(settings, key, value, why) || !ParseHexNumber<4>(value, v, why))
            return false;
        slot = v;
        return true;
    };
    const char* const configurationGuardKeys[] = {"configguard1", "configguard2"};
    const char* const optionsGuardKeys[] = {"optionsguard1", "optionsguard2"};
    for (size_t i = 0; i < 2; ++i) {
        if (!word(configurationGuardKeys[i], staged.configurationGuard[i]))
            return bad(configurationGuardKeys[i], why);
        if (!word(optionsGuardKeys[i], staged.optionsGuard[i]))
            return bad(optionsGuardKeys[i], why);
    }
    if (!word("optionstag", staged.optionsTag))
        return bad("optionstag", why);

    const QString multiplierKey = QStringLiteral("protocol/fieldmultiplier");
    if (settings.contains(multiplierKey)) {
        uint32_t v = 0;
        if (!SingleText(settings, multiplierKey, value, why) || !ParseHexNumber<2>(value, v, why))
            return bad("fieldmultiplier", why);
        // Two bytes were parsed, so the value is at most 0xFFFF and the cast drops nothing.
        staged.fieldMultiplier = static_cast<uint16_t>(v);
    }

    const QString addendsKey = QStringLiteral("protocol/fieldaddends");
    if (settings.contains(addendsKey)) {
        FieldScramblerAddends addends{};
        if (!SingleText(settings, addendsKey, value, why) || !ParseHexBytes(value, addends, why))
            return bad("fieldaddends", why);
        staged.fieldAddends = addends;
    }

    // Reached only when every key present has parsed. From here on there is no failure return,
    // which is what makes the load all or nothing; keep new checks above this point.
    if (staged.scrambler)
        g_scramblerTable = *staged.scrambler;
    if (staged.guardWord)
        g_guardWord = *staged.guardWord;
    if (staged.challenge)
        g_challengeText = *staged.challenge;
    if (staged.dropFrame)
        g_dropFrameText = *staged.dropFrame;
    if (staged.authAnswer)
        g_authAnswerText = *staged.authAnswer;
    if (staged.passwordChangeAnswer)
        g_passwordChangeAnswerText = *staged.passwordChangeAnswer;
    for (size_t i = 0; i < staged.macPrefix.size(); ++i)
        if (staged.macPrefix[i])
            g_makerMacPrefixes[i] = *staged.macPrefix[i];
    for (size_t i = 0; i < 2; ++i) {
        if (staged.configurationGuard[i])
            g_configurationGuardPair[i] = *staged.configurationGuard[i];
        if (staged.optionsGuard[i])
            g_optionsGuardPair[i] = *staged.optionsGuard[i];
    }
    if (staged.optionsTag)
        g_optionsTag = *staged.optionsTag;
    if (staged.fieldMultiplier)
        g_fieldMultiplier = *staged.fieldMultiplier;
    if (staged.fieldAddends)
        g_fieldAddends = *staged.fieldAddends;
    // Clears text left from an earlier call, so an empty `error` goes with success.
    if (error)
        error->clear();
    return true;
}

}  // namespace corva
