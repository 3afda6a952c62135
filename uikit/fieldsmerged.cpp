// The person's fields and those both sides changed (uikit/actedfields.h): plain byte work,
// with no window in it, so that the change check's code builds without the widgets.
#include <algorithm>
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

std::string WhereOf(const RecordBytes& field, const std::vector<ActedField>& fields)
{
    for (const ActedField& a : fields)
        if (a.bytes.record == field.record && Overlaps(a.bytes, field.at, field.size) && !a.where.empty())
            return a.where;
    return field.record + " bytes " + std::to_string(field.at) + "-" + std::to_string(field.at + field.size - 1);
}

}  // namespace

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
        if (device != was && device != yours)
            out.push_back({f, WhereOf(f, fields), yours, device});
    }
    return out;
}

}  // namespace uikit
