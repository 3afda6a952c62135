// The person's fields and those both sides changed (uikit/actedfields.h): plain byte work,
// with no window in it, so that the change check's code builds without the widgets.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uikit/actedfields.h"

namespace uikit {

namespace {

bool Overlaps(const RecordBytes& field, size_t at, size_t size)
{
    return field.IsWhole() || (field.at < at + size && at < field.at + field.size);
}

bool Within(const RecordBytes& inner, const RecordBytes& outer)
{
    return outer.IsWhole() || (!inner.IsWhole() && outer.at <= inner.at && inner.at + inner.size <= outer.at + outer.size);
}

std::pair<size_t, size_t> RangeIn(const ActedField& a, size_t size)
{
    const size_t first = a.bytes.IsWhole() ? 0 : std::min(a.bytes.at, size);
    const size_t end = a.bytes.IsWhole() ? size : std::min(size, a.bytes.at + a.bytes.size);
    return {first, end};
}

// For each field of `fields` in record `name`, whether the person set it as a whole: acted on
// its control, or changed in `working` from `held` outside every field acted on (a choice the
// recorder does not follow, a preset's rule). A field nobody acted on whose bytes changed only
// through the fields acted on inside it (a rule's numbers typed one by one) is not.
std::vector<bool> SetWhole(const std::string& name, std::span<const uint8_t> working, std::span<const uint8_t> held,
                           const std::vector<ActedField>& fields)
{
    const size_t size = std::min(working.size(), held.size());
    std::vector<bool> acted(size, false), whole(fields.size(), false);
    for (const ActedField& a : fields)
        if (a.bytes.record == name && a.acted) {
            const auto [first, end] = RangeIn(a, size);
            std::fill(acted.begin() + static_cast<std::ptrdiff_t>(first), acted.begin() + static_cast<std::ptrdiff_t>(end),
                      true);
        }
    for (size_t f = 0; f < fields.size(); ++f) {
        const ActedField& a = fields[f];
        if (a.bytes.record != name)
            continue;
        const auto [first, end] = RangeIn(a, size);
        bool changed = false;
        for (size_t i = first; i < end && !changed; ++i)
            changed = working[i] != held[i] && !acted[i];
        whole[f] = a.acted || changed;
    }
    return whole;
}

// The runs of `mine` in record `name`, each cut at the fields of `fields` that are the
// person's whole (set whole, `whole`, with all their bytes in `mine`) and lie in no larger
// such field: a field the person set as a whole (a rule a preset wrote) is one question, not
// one per number in it, so that its answer keeps it whole. Two such fields that overlap (a
// choice that rewrites the bytes of the next choice too) are one question together: a cut
// inside either would let the answers keep a part of each, a value nobody chose. A field
// nobody set whole is no question of its own: the numbers acted on inside it are asked
// about one by one, and No keeps the device's value of those only.
std::vector<RecordBytes> Stretches(const std::string& name, const std::vector<bool>& mine,
                                   const std::vector<ActedField>& fields, const std::vector<bool>& whole)
{
    std::vector<const RecordBytes*> persons;
    for (size_t f = 0; f < fields.size(); ++f) {
        const RecordBytes& b = fields[f].bytes;
        if (b.record != name || b.IsWhole() || b.at + b.size > mine.size() || !whole[f])
            continue;
        if (std::all_of(mine.begin() + static_cast<std::ptrdiff_t>(b.at),
                        mine.begin() + static_cast<std::ptrdiff_t>(b.at + b.size), [](bool m) { return m; }))
            persons.push_back(&b);
    }
    std::vector<const RecordBytes*> outer;
    for (const RecordBytes* b : persons) {
        const bool inLarger = std::any_of(persons.begin(), persons.end(), [b](const RecordBytes* o) {
            return Within(*b, *o) && (o->at != b->at || o->size != b->size);
        });
        if (!inLarger)
            outer.push_back(b);
    }
    const auto inside = [&outer](size_t cut) {
        return std::any_of(outer.begin(), outer.end(),
                           [cut](const RecordBytes* o) { return o->at < cut && cut < o->at + o->size; });
    };
    std::vector<bool> starts(mine.size() + 1, false);
    for (const RecordBytes* b : outer) {
        starts[b->at] = !inside(b->at);
        starts[b->at + b->size] = !inside(b->at + b->size);
    }
    std::vector<RecordBytes> out;
    for (size_t i = 0; i < mine.size();) {
        if (!mine[i]) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < mine.size() && mine[end] && !starts[end])
            ++end;
        out.push_back({name, i, end - i});
        i = end;
    }
    return out;
}

// Where the field is edited: by a control declared on exactly its bytes, else by the
// smallest field that holds it (a number's own control before the preset that rewrites the
// rule around it), else by any that overlaps it.
std::string WhereOf(const RecordBytes& field, const std::vector<ActedField>& fields)
{
    const ActedField* best = nullptr;
    const auto rank = [&field](const ActedField& a) {
        if (!a.bytes.IsWhole() && a.bytes.at == field.at && a.bytes.size == field.size)
            return 0;
        return Within(field, a.bytes) ? 1 : 2;
    };
    for (const ActedField& a : fields) {
        if (a.bytes.record != field.record || !Overlaps(a.bytes, field.at, field.size) || a.where.empty())
            continue;
        const bool smaller = best && rank(a) == 1 && rank(*best) == 1 && !a.bytes.IsWhole() &&
                             (best->bytes.IsWhole() || a.bytes.size < best->bytes.size);
        if (!best || rank(a) < rank(*best) || smaller)
            best = &a;
    }
    if (best)
        return best->where;
    return field.record + " bytes " + std::to_string(field.at) + "-" + std::to_string(field.at + field.size - 1);
}

// The one number a typed text stands for: its one run of digits, with a minus just before it
// for a negative one, and no other digit in the text (a unit or a prefix may stand around it).
struct TypedNumber {
    long long value = 0;
    size_t at = 0, size = 0;  // where the number, sign included, stands in the text
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<TypedNumber> NumberIn(const std::string& text)
{
    const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), IsDigit) - text.begin());
    if (first == text.size())
        return std::nullopt;
    size_t end = first;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), IsDigit) || end - first > 18)
        return std::nullopt;
    TypedNumber n;
    for (size_t i = first; i < end; ++i)
        n.value = n.value * 10 + (text[i] - '0');
    n.at = first;
    if (first > 0 && text[first - 1] == '-') {
        n.value = -n.value;
        --n.at;
    }
    n.size = end - n.at;
    return n;
}

// The bytes as a whole number: in either byte order, signed or not.
long long AsNumber(std::span<const uint8_t> bytes, bool bigEndian, bool isSigned)
{
    unsigned long long u = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        u = (u << 8) | bytes[bigEndian ? i : bytes.size() - 1 - i];
    const size_t bits = bytes.size() * 8;
    if (isSigned && bits < 64 && (u >> (bits - 1)) != 0)
        return static_cast<long long>(u) - static_cast<long long>(1ULL << bits);
    return static_cast<long long>(u);
}

// The bytes as a text up to their first zero, where every byte of it is a printable ASCII
// character.
std::optional<std::string> AsText(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        if (b == 0)
            break;
        if (b < 0x20 || b > 0x7E)
            return std::nullopt;
        out += static_cast<char>(b);
    }
    return out;
}

std::string Dotted(std::span<const uint8_t> bytes, bool reversed)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i)
        out += (i ? "." : "") + std::to_string(bytes[reversed ? bytes.size() - 1 - i : i]);
    return out;
}

// The device's value of a field typed as `shown` with bytes `yours`, once for each reading
// that makes `shown` of `yours` (none where no reading fits), empty where the device's bytes
// do not read that way.
std::vector<std::optional<std::string>> ReadLikeTyped(const std::string& shown, std::span<const uint8_t> yours,
                                                      std::span<const uint8_t> device)
{
    std::vector<std::optional<std::string>> readings;
    if (!yours.empty() && yours.size() <= 8)
        if (const std::optional<TypedNumber> n = NumberIn(shown))
            for (const bool bigEndian : {true, false})
                for (const bool isSigned : {false, true})
                    if (AsNumber(yours, bigEndian, isSigned) == n->value)
                        readings.push_back(std::string(shown).replace(n->at, n->size,
                                                                      std::to_string(AsNumber(device, bigEndian, isSigned))));
    if (const std::optional<std::string> text = AsText(yours); text && *text == shown)
        readings.push_back(AsText(device));
    if (yours.size() == 4)
        for (const bool reversed : {false, true})
            if (Dotted(yours, reversed) == shown)
                readings.push_back(Dotted(device, reversed));
    return readings;
}

}  // namespace

std::pair<std::string, std::string> ValueTexts(const RecordBytes& field, const std::vector<ActedField>& fields,
                                               std::span<const uint8_t> yours, std::span<const uint8_t> device)
{
    // The controls declared on exactly these bytes; the latest window that showed one
    // speaks for the field (a window opened again shows what the one before it took).
    const ActedField* speaker = nullptr;
    std::vector<const ActedField*> same;
    for (const ActedField& a : fields) {
        if (a.bytes.record != field.record)
            continue;
        // Any byte of a hidden entry's is shown nowhere, however the question cuts it.
        if (a.secret && Overlaps(a.bytes, field.at, field.size))
            return {kHiddenValue, kHiddenValue};
        if (!a.bytes.IsWhole() && a.bytes.at == field.at && a.bytes.size == field.size)
            same.push_back(&a);
    }
    for (auto it = same.rbegin(); it != same.rend() && !speaker; ++it)
        if (!(*it)->shown.empty() || (*it)->format)
            speaker = *it;
    if (!speaker)
        return {};
    // The window says how it shows the value: both sides alike.
    for (const ActedField* a : same)
        if (a->take == speaker->take && a->format) {
            std::string mine = a->format(yours), theirs = a->format(device);
            if (!mine.empty() && !theirs.empty())
                return {std::move(mine), std::move(theirs)};
        }
    // In that window, a control that declares the field alone speaks before one that sets
    // it beside its own; several that each show a part of the value (a time's hours and
    // minutes) cannot say it whole.
    const unsigned long take = speaker->take;
    const auto speaks = [take](const ActedField* a) { return a->take == take && !a->shown.empty(); };
    const bool anyAlone = std::any_of(same.begin(), same.end(), [&](const ActedField* a) { return speaks(a) && a->alone; });
    speaker = nullptr;
    for (const ActedField* a : same) {
        if (!speaks(a) || (anyAlone && !a->alone))
            continue;
        if (speaker && (a->where != speaker->where || a->shown != speaker->shown))
            return {};
        speaker = a;
    }
    if (!speaker)
        return {};
    // A choice names a code of a byte or two; over more (a box that clears a whole rule) its
    // label is no value of the field.
    if (!speaker->typed)
        return field.size <= 2 ? std::pair<std::string, std::string>{speaker->shown, {}}
                                : std::pair<std::string, std::string>{};
    // A typed text the field's bytes do not read back into is not its value (a part of a
    // larger one, a value kept in another unit); the device's is said where every reading
    // that fits gives the same.
    const std::vector<std::optional<std::string>> theirs = ReadLikeTyped(speaker->shown, yours, device);
    if (theirs.empty())
        return {};
    const bool agree = std::all_of(theirs.begin(), theirs.end(),
                                   [&theirs](const std::optional<std::string>& r) { return r && r == theirs.front(); });
    return {speaker->shown, agree ? *theirs.front() : std::string()};
}

std::vector<bool> PersonsBytes(const std::string& name, std::span<const uint8_t> working, std::span<const uint8_t> held,
                               const std::vector<ActedField>& fields, std::vector<bool>* asked)
{
    const size_t size = std::min(working.size(), held.size());
    std::vector<bool> mine(size, false), declared(size, false);
    // A field nobody acted on is the person's where the copy differs in it outside every
    // acted field (a choice the recorder does not follow), not for an acted field inside it
    // (a number typed within a block a preset would rewrite whole).
    const std::vector<bool> whole = SetWhole(name, working, held, fields);
    for (size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].bytes.record != name)
            continue;
        const auto [first, end] = RangeIn(fields[f], size);
        const auto from = static_cast<std::ptrdiff_t>(first), to = static_cast<std::ptrdiff_t>(end);
        std::fill(declared.begin() + from, declared.begin() + to, true);
        if (whole[f])
            std::fill(mine.begin() + from, mine.begin() + to, true);
    }
    if (asked)
        *asked = mine;
    for (size_t i = 0; i < size; ++i)
        if (!declared[i] && working[i] != held[i])
            mine[i] = true;
    return mine;
}

std::vector<BothChangedField> ChangedOnBothSides(const std::string& name, std::span<const uint8_t> working,
                                                 std::span<const uint8_t> held, std::span<const uint8_t> live,
                                                 const std::vector<bool>& asked,
                                                 const std::vector<ActedField>& fields)
{
    std::vector<BothChangedField> out;
    for (const RecordBytes& f : Stretches(name, asked, fields, SetWhole(name, working, held, fields))) {
        if (f.at + f.size > live.size() || f.at + f.size > working.size() || f.at + f.size > held.size())
            continue;
        const auto part = [&f](std::span<const uint8_t> x) {
            return std::vector<uint8_t>(x.begin() + static_cast<std::ptrdiff_t>(f.at),
                                        x.begin() + static_cast<std::ptrdiff_t>(f.at + f.size));
        };
        const std::vector<uint8_t> yours = part(working), was = part(held), device = part(live);
        if (device != was && device != yours) {
            auto [yoursShown, deviceShown] = ValueTexts(f, fields, yours, device);
            out.push_back({f, WhereOf(f, fields), yours, device, std::move(yoursShown), std::move(deviceShown)});
        }
    }
    return out;
}

}  // namespace uikit
