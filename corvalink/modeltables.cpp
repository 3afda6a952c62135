/*
 * Turns family and device ids into display texts by searching constant tables from top to bottom.
 * For a master-clock model, FamilyRows cuts out the rows of one family, MatchModelRows returns the
 * first that fits the device id, and ApplyModelNames writes the result into the caller's strings.
 * The order and grouping of the rows therefore decide the answer, and the compile-time checks
 * guard the grouping. The lookups hold no changing state, and the texts they return are string
 * literals that live as long as the program.
 */
#include "corvalink/modeltables.h"

namespace {

// Every family's rows stand together and end with exactly one Other row, so that a lookup
// inside a family always finds a row and never runs into the next family.
template <size_t N>
constexpr bool GroupsWellFormed(const std::array<ModelRow, N>& rows)
{
    for (size_t i = 0; i < N; ++i) {
        const bool last = i + 1 == N;
        const bool groupEnds = last || rows[i + 1].familyId != rows[i].familyId;
        // A row must be Other exactly when it is the last of its group: an earlier Other row would
        // hide the rows after it, and a group without one could leave a device id unmatched.
        if (groupEnds != (rows[i].match == DeviceMatch::Other))
            return false;
        if (rows[i].description == nullptr)
            return false;
        // A family must not appear again after its group ended.
        if (groupEnds && !last)
            for (size_t j = i + 1; j < N; ++j)
                if (rows[j].familyId == rows[i].familyId)
                    return false;
    }
    return N > 0;
}

static_assert(GroupsWellFormed(ModelNameTable));
static_assert(GroupsWellFormed(ModelNameTableOtherFamilies));
static_assert(GroupsWellFormed(NtpDigClockModelTable));
static_assert(GroupsWellFormed(NtpServerModelTable));
static_assert(GroupsWellFormed(TarnholmModelTable));

bool Matches(const ModelRow& row, uint32_t deviceId)
{
    switch (row.match) {
    case DeviceMatch::Exact:
        return deviceId == row.device;
    case DeviceMatch::AnyBit:
        // One shared bit is enough, so row order matters: device id 6 in family 2054 has bits 1
        // and 2 set, and the bit 1 row, ZUJPGV15, wins over ZUJPGV18.
        return (deviceId & row.device) != 0;
    case DeviceMatch::Other:
        return true;
    }
    return false;
}

// The rows of one family inside a table, empty when it has none.
template <size_t N>
std::span<const ModelRow> FamilyRows(const std::array<ModelRow, N>& rows, uint32_t familyId)
{
    // When the family has no rows, first stops at N, the second loop does not run, and the span
    // has length 0.
    size_t first = 0;
    while (first < N && rows[first].familyId != familyId)
        ++first;
    size_t end = first;
    while (end < N && rows[end].familyId == familyId)
        ++end;
    return std::span<const ModelRow>(rows.data() + first, end - first);
}

}  // namespace

const char* FamilyNameTableLookup(uint32_t familyId)
{
    for (const FamilyNameRow& row : FamilyNameTable)
        if (row.familyId == familyId)
            return row.groupName;
    return nullptr;
}

FamilyName MasterClockFamilyName(uint32_t familyId)
{
    if (const char* name = FamilyNameTableLookup(familyId))
        return {familyId, name};
    return {0, kUnknownFamilyName};
}

FamilyName NtpDigClockFamilyName(uint32_t familyId)
{
    if (familyId == 1 || familyId == 8)
        return {familyId, FamilyNameTableLookup(familyId)};
    return {familyId, kUnknownNtpClockFamilyName};
}

FamilyName NtpServerFamilyName(uint32_t familyId)
{
    if (familyId == 4)
        return {familyId, FamilyNameTableLookup(familyId)};
    return {0, kUnknownFamilyName};
}

FamilyName TarnholmFamilyName(uint32_t familyId)
{
    if (familyId == kTarnholmFamilyId)
        return {familyId, FamilyNameTableLookup(familyId)};
    return {0, kUnknownTarnholmFamilyName};
}

ModelNames MatchModelRows(std::span<const ModelRow> rows, uint32_t deviceId)
{
    for (const ModelRow& row : rows)
        if (Matches(row, deviceId))
            return {row.modelName, row.description};
    // Not reached for the built-in tables, whose groups all end with an Other row.
    return {nullptr, ""};
}

ModelNames ModelNameTableLookup(uint32_t familyId, uint32_t deviceId)
{
    // Family 2049 has no rows of its own, so without this step it would get the texts of the
    // fallback table.
    const uint32_t rowsOf = familyId == kWybkSecondFamilyId ? kWybkFamilyId : familyId;
    std::span<const ModelRow> rows = FamilyRows(ModelNameTable, rowsOf);
    if (rows.empty())
        rows = ModelNameTableOtherFamilies;
    return MatchModelRows(rows, deviceId);
}

ModelNames NtpDigClockModelTableLookup(uint32_t deviceId)
{
    return MatchModelRows(NtpDigClockModelTable, deviceId);
}

ModelNames NtpServerModelTableLookup(uint32_t deviceId)
{
    return MatchModelRows(NtpServerModelTable, deviceId);
}

ModelNames TarnholmModelTableLookup(uint32_t familyId, uint32_t deviceId)
{
    const std::span<const ModelRow> rows = FamilyRows(TarnholmModelTable, familyId);
    if (rows.empty())
        return {kTarnholmOtherFamilyModel, kTarnholmOtherFamilyModel};
    return MatchModelRows(rows, deviceId);
}

void ApplyModelNames(const ModelNames& names, std::string& modelName, std::string& description)
{
    // A null name must be skipped, since assigning a null char pointer to a std::string is
    // undefined.
    if (names.modelName)
        modelName = names.modelName;
    description = names.description ? names.description : "";
}
