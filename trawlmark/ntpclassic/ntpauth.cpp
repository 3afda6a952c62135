/*
 * Checks NTP authentication keys and the switches that use them, under one set of rules for
 * clients and one for servers. KeyTableForEditing gives the device's keys in the long entry layout
 * whichever layout the device uses, the accessors and CheckAuthentication work on that table, and
 * StoreKeyTable puts it back into the device object. CheckAuthentication validates the keys, then
 * the key numbers, then that a switched-on side names a trusted key, and stops at the first
 * refusal. Trusted flags and authentication switches are read from the table and the switch bytes,
 * so they must be set there before the call.
 */
#include "trawlmark/ntpclassic/ntpauth.h"

#include <algorithm>
#include <span>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"
#include "uikit/messagebox.h"

namespace clockconfig {

// A row's md5 and keyNumber are byte offsets into the switches given to CheckAuthentication. The
// row's position is also its index in numberEdited, md5Acted and keyNumbers, so the rows cannot be
// reordered alone.
const AuthSwitch kClientSides[kClientSideCount] = {
    {12, 14, "Primary"},
    {15, 17, "Secondary"},
    {18, 20, "Broadcast"},
};
// Offsets 14, 15 and 17 occur in the client rows too, so the switch bytes passed in must belong to
// the side named in KeyLimits.
const AuthSwitch kServerSides[kServerSideCount] = {
    {14, 15, "Broadcast"},
    {16, 17, "Multicast"},
};

namespace {

// One key entry's layout: number byte, trusted byte, then the text at offset 2. Both layouts start
// at kAuthKeyEntriesAt and differ only in these sizes.
struct EntryForm {
    size_t entrySize;
    size_t textSize;
};
constexpr EntryForm kLongForm{kLongKeyEntrySize, kLongKeyTextSize};
constexpr EntryForm kShortForm{kShortKeyEntrySize, kShortKeyTextSize};

// Copies a key's text from a field of one size into a field of another, cut to it and
// zero-padded.
void CopyKeyText(const AuthKeyTable& from, size_t fromAt, size_t fromSize, AuthKeyTable& to, size_t toAt, size_t toSize)
{
    const std::string text = corva::text(from, fromAt, fromSize);
    const size_t n = std::min(text.size(), toSize);
    // The whole field is cleared first, so a shorter text leaves no tail of the one it replaces. A
    // text that fills the field gets no terminating zero.
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(toAt), to.begin() + static_cast<std::ptrdiff_t>(toAt + toSize), uint8_t{0});
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), to.begin() + static_cast<std::ptrdiff_t>(toAt));
}

// Copies entry k (number, trusted flag, text) from one layout into the other; the text is
// cut to the destination's field and zero-padded. Bytes outside the destination's entry
// stay as they are.
void ConvertEntry(const AuthKeyTable& from, EntryForm fromForm, AuthKeyTable& to, EntryForm toForm, size_t k)
{
    // Entry k lies at different offsets in the two layouts, and the destination is cleared before
    // the source is read, so from and to must be separate tables.
    const size_t src = kAuthKeyEntriesAt + k * fromForm.entrySize;
    const size_t dst = kAuthKeyEntriesAt + k * toForm.entrySize;
    corva::setZero(to, dst, toForm.entrySize);
    to[dst] = from[src];
    to[dst + 1] = from[src + 1];
    CopyKeyText(from, src + 2, fromForm.textSize, to, dst + 2, toForm.textSize);
}

size_t EntryAt(size_t k) { return kAuthKeyEntriesAt + k * kLongKeyEntrySize; }

// The key's length limit and the refusal that names it.
struct LengthRule {
    // Greatest length accepted, counted after trailing spaces are dropped.
    size_t maximum;
    // Takes two integers in this order: the entered length, then the key number.
    const char* text;
};
LengthRule LengthRuleOf(const KeyLimits& limits)
{
    if (limits.side == AuthSide::Server)
        return limits.longKeys
                   ? LengthRule{32, "Must be 1-32 characters.\r\n%d characters entered for key #%d"}
                   : LengthRule{15, "This release supports a maximum of 15 characters. Update the device to the latest "
                                    "release to support up to 32 characters.\r\n%d characters entered for key #%d"};
    // Without the current scheme a client is held to 15 characters even when longKeys is set; the
    // server rules above do not look at the scheme.
    if (!limits.currentScheme)
        return {15, "Key length must be 1-15 characters.\r\n%d characters entered for key #%d"};
    return limits.longKeys ? LengthRule{32, "Key length must be 1-32 characters.\r\n%d characters entered for key #%d"}
                           : LengthRule{15, "This release supports a maximum key length of 15 characters. Update the "
                                            "device firwmare to support up to 32-character keys.\r\n%d characters "
                                            "entered for key #%d"};
}

struct Titles {
    const char* keyValue;
    const char* keyLength;
    const char* trust;
};
Titles TitlesOf(AuthSide side)
{
    if (side == AuthSide::Server)
        return {"Illegal Key Value", "Illegal Key Length", "Key must be trusted"};
    return {"Invalid Entry", "Invalid Entry", "Invalid Entry"};
}

constexpr unsigned kErrorIcon = uikit::MB_ICONERROR;

std::string WithoutTrailingSpaces(std::string text)
{
    // For an empty or all-space text find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // everything is erased. "ab  " gives 1 + 1 = 2 and keeps "ab".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Accepted texts are written entry by entry, so a refusal at key 5 leaves edited keys 1-4 already
// changed in the table. A caller that must keep the old keys has to pass a copy.
std::optional<Refusal> CheckKeys(const KeyLimits& limits, const AuthEntries& entries, AuthKeyTable& table)
{
    const LengthRule length = LengthRuleOf(limits);
    const Titles titles = TitlesOf(limits.side);
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        const bool textEdited = entries.keyEdited[k];
        if (!textEdited && !entries.trustActed[k])
            continue;  // nobody touched the entry: it stays whole, unchecked
        const int number = static_cast<int>(k + 1);
        // A text nobody edited stays as stored; only its emptiness counts, for a key the
        // person marked trusted.
        const std::string key = WithoutTrailingSpaces(textEdited ? entries.keys[k].substr(0, kKeyEditMaxLength)
                                                                 : KeyText(table, k));
        if (KeyTrusted(table, k) && key.empty())
            return Refusal{StringPrintf("A trusted key must have at least one character.\r\nNo characters entered for "
                                        "key #%d",
                                        number),
                           titles.keyValue, kErrorIcon};
        if (!textEdited)
            continue;
        if (key.size() > length.maximum)
            return Refusal{StringPrintf(length.text, static_cast<int>(key.size()), number), titles.keyLength,
                           kErrorIcon};
        for (size_t i = 0; i < key.size(); ++i) {
            const auto c = static_cast<unsigned char>(key[i]);
            // Space (32) is refused along with control characters. Trailing spaces are gone by
            // now, so this concerns leading and inner ones: " ab" is refused at position 1, "a b"
            // at position 2.
            if (c < 33 || c > 126)
                return Refusal{StringPrintf("Only printable ASCII characters allowed,\r\nInvalid character at position "
                                            "%d in key #%d",
                                            static_cast<int>(i + 1), number),
                               titles.keyValue, kErrorIcon};
        }
        const size_t at = EntryAt(k);
        // The number byte is rewritten only with an edited text; a change of trust alone leaves it
        // as stored.
        table[at] = static_cast<uint8_t>(number);
        table[at + kLongKeyEntrySize - 1] = 0;
        corva::setText(table, at + 2, kLongKeyTextSize, key);
    }
    return std::nullopt;
}

}  // namespace

AuthKeyTable KeyTableForEditing(const CTzk1000NetAppliance& device)
{
    AuthKeyTable table{};
    std::copy(device.AuthKeys.begin(), device.AuthKeys.end(), table.begin());
    if (device.UsesLongAuthKeys())
        return table;
    // Starting from a copy keeps the bytes outside the key entries. The entries are converted out
    // of the untouched table, because clearing the long area wipes short entries too.
    AuthKeyTable edited = table;
    corva::setZero(edited, kAuthKeyEntriesAt, kAuthKeyCount * kLongKeyEntrySize);
    for (size_t k = 0; k < kAuthKeyCount; ++k)
        ConvertEntry(table, kShortForm, edited, kLongForm, k);
    return edited;
}

// For short keys the edits are found by comparing with the device's present AuthKeys, so these
// must still be what the table was opened from; a change in between would be taken for an edit and
// undone. Table bytes outside the entries are stored only for long keys.
void StoreKeyTable(const AuthKeyTable& edited, CTzk1000NetAppliance& device)
{
    AuthKeyTable stored{};
    if (device.UsesLongAuthKeys()) {
        stored = edited;
    } else {
        // Only the parts of an entry the dialogs changed are converted back: a number, a
        // trusted flag or a text that reads as it opened keeps the device's own bytes (those
        // after a text's end among them), so that a trusted box clicked rewrites no key.
        const AuthKeyTable opened = KeyTableForEditing(device);
        std::copy(device.AuthKeys.begin(), device.AuthKeys.end(), stored.begin());
        for (size_t k = 0; k < kAuthKeyCount; ++k) {
            const size_t entry = EntryAt(k);
            const size_t shortAt = kAuthKeyEntriesAt + k * kShortKeyEntrySize;
            for (size_t flag : {size_t{0}, size_t{1}})
                if (edited[entry + flag] != opened[entry + flag])
                    stored[shortAt + flag] = edited[entry + flag];
            const auto text = edited.begin() + static_cast<std::ptrdiff_t>(entry + 2);
            // Both sides went through the same conversion, which zero-pads the text, so stray
            // bytes after a text's end in the device do not count as a change.
            if (!std::equal(text, text + static_cast<std::ptrdiff_t>(kLongKeyEntrySize - 2),
                            opened.begin() + static_cast<std::ptrdiff_t>(entry + 2)))
                CopyKeyText(edited, entry + 2, kLongKeyTextSize, stored, shortAt + 2, kShortKeyTextSize);
        }
    }
    std::copy(stored.begin(), stored.end(), device.AuthKeys.begin());
}

// These accessors expect the long layout and a zero-based k: key number 1 is k = 0.
uint8_t KeyNumber(const AuthKeyTable& table, size_t k) { return corva::u8(table, EntryAt(k)); }
// Any nonzero flag counts as trusted, while SetKeyTrusted writes exactly 1.
bool KeyTrusted(const AuthKeyTable& table, size_t k) { return corva::u8(table, EntryAt(k) + 1) != 0; }
void SetKeyTrusted(AuthKeyTable& table, size_t k, bool trusted) { corva::setU8(table, EntryAt(k) + 1, trusted ? 1 : 0); }
std::string KeyText(const AuthKeyTable& table, size_t k) { return corva::text(table, EntryAt(k) + 2, kLongKeyTextSize); }

KeyLimits KeyLimitsOf(AuthSide side, const CTzk1000NetAppliance& device)
{
    return {side, (device.FamilyId & kFamilyIdScheme) != 0, device.UsesLongAuthKeys()};
}

std::span<const AuthSwitch> SidesOf(AuthSide side)
{
    return side == AuthSide::Server ? std::span<const AuthSwitch>(kServerSides)
                                    : std::span<const AuthSwitch>(kClientSides);
}

// The switches are updated as the numbers pass, so a refusal can leave both table and switches
// partly changed.
std::optional<Refusal> CheckAuthentication(const KeyLimits& limits, const AuthEntries& entries, AuthKeyTable& table,
                                           corva::ByteSpan switches)
{
    if (auto refused = CheckKeys(limits, entries, table))
        return refused;

    const bool server = limits.side == AuthSide::Server;
    const std::span<const AuthSwitch> sides = SidesOf(limits.side);
    const char* numberFormat = server ? "Illegal key number in %s Server Settings.\r\n Must be 1-15"
                                      : "Illegal key number in %s Client Settings.\r\n Must be 1-15";
    for (size_t s = 0; s < sides.size(); ++s) {
        const AuthSwitch& side = sides[s];
        if (!entries.numberEdited[s] && !entries.md5Acted[s])
            continue;
        int64_t number = corva::u8(switches, side.keyNumber);
        if (entries.numberEdited[s]) {
            const std::string& text = entries.keyNumbers[s];
            // A letter is no key number either: "1a" is refused, not read as 1.
            const std::optional<int64_t> typed = ReadDigits(text);
            // "16" is refused by value and "007" by length, although it would read as 7.
            if (text.size() > 2 || !typed || *typed >= 16)
                return Refusal{StringPrintf(numberFormat, side.name), "Illegal Key Number", kErrorIcon};
            number = *typed;
        }
        const bool md5 = corva::u8(switches, side.md5) != 0;
        // Zero is accepted only while the side's authentication is off. Switching it on over a
        // stored 0 is refused here even if the number was not edited.
        if (md5 && (number == 0 || number >= 16))
            return Refusal{StringPrintf(numberFormat, side.name), "Illegal Key Number", kErrorIcon};
        corva::setU8(switches, side.keyNumber, static_cast<uint8_t>(number));
    }

    const Titles titles = TitlesOf(limits.side);
    // A second pass, so that a bad number on any side is reported before a missing trust, and each
    // side is judged by its newly stored number.
    for (size_t s = 0; s < sides.size(); ++s) {
        const AuthSwitch& side = sides[s];
        if (corva::u8(switches, side.md5) == 0)
            continue;
        const uint8_t number = corva::u8(switches, side.keyNumber);
        // The number is one of 1-15 wherever the side's switch or number was acted on.
        const bool keyActed = number >= 1 && number <= kAuthKeyCount && entries.trustActed[number - 1u];
        // This skip also protects the lookup below: an untouched side may hold 0 or a number above
        // 15, and number - 1u must not be used as an index then.
        if (!entries.numberEdited[s] && !entries.md5Acted[s] && !keyActed)
            continue;
        if (KeyTrusted(table, number - 1u))
            continue;
        const std::string text =
            server ? StringPrintf("The %s server using authentication enabled, but,\r\rkey number %d is not trusted.",
                                  side.name, number)
                   : StringPrintf("The %s client has authentication enabled, but,\r\rkey number %d is not trusted.  "
                                  "Please indicate a trusted key.",
                                  side.name, number);
        return Refusal{text, titles.trust, kErrorIcon};
    }
    return std::nullopt;
}

}  // namespace clockconfig
