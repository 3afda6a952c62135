// Family and model name tables: the display texts every device object carries (family
// group name, model name, model description), chosen from the family id and the device id
// of the device's announcement.
//
// The tables are plain constexpr data; the lookups are free functions over plain values so
// that each device class can apply the table of its own kind:
//   - the family group name, set by the constructors:
//       master-clock class   -> MasterClockFamilyName
//       NTP clock class      -> NtpDigClockFamilyName
//       NTP server class     -> NtpServerFamilyName
//       newer platform       -> TarnholmFamilyName
//   - the model texts, set by each class's ParseAnnouncement:
//       master-clock class   -> ModelNameTableLookup
//       NTP clock class      -> NtpDigClockModelTableLookup (description only)
//       NTP server class     -> NtpServerModelTableLookup
//       newer platform       -> TarnholmModelTableLookup
//     then ApplyModelNames onto the object's two texts.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

// Whether a family, device or product id is one of those listed.
inline bool OneOf(uint32_t value, std::initializer_list<uint32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// --- family group names ---

struct FamilyNameRow {
    uint32_t familyId;
    const char* groupName;
};

inline constexpr std::array<FamilyNameRow, 32> FamilyNameTable{{
    {1, "NTP Clocks"},
    {8, "NTP Clocks"},
    {4, "NTP Server"},
    {64, "TZK Reference Generator"},
    {2052, "TZK Reference Generator"},
    {128, "WYBK Clocks"},
    {2049, "WYBK Clocks"},
    {256, "VUB Bell Ringer"},
    {512, "KQ500 Controller"},
    {1024, "EKB-RCU"},
    {2048, "Jpx Multifunction Display"},
    {2050, "PGVK Clocks"},
    {2051, "VA5-VOR"},
    {2053, "KQ600 Controller"},
    {2054, "ZUJPGV Clocks"},
    {2055, "ZUJWYB Clocks"},
    {2056, "NTP Server"},
    {2057, "ZUHWYB Displays"},
    {2058, "ZUHPGV Displays"},
    {2059, "PGV200 Displays"},
    {2060, "WYB200 Displays"},
    {2061, "FYH100 Device"},
    {2062, "VZ-CLOCK/LTCVITC"},
    {2063, "HVL5000 Master Reference"},
    {2065, "HVL1000 Master Reference"},
    {2066, "Lumerel Analog Clocks"},
    {2067, "QV-OJN & UPH DY-3 & DY-5"},
    {2068, "KQ1000 Controller"},
    {2069, "QV-IXA Relay Controller"},
    {2070, "QV-OJN+ Count Generator"},
    {2071, "QV-OJN+ I/O Board"},
    {2072, "HVL6000 Master Reference"},
}};

inline constexpr const char* kUnknownFamilyName = "Unknown family";
inline constexpr const char* kUnknownNtpClockFamilyName = "* UNKNOWN *";
inline constexpr const char* kUnknownTarnholmFamilyName = "Unknown Tarnholm device";
inline constexpr uint32_t kTarnholmFamilyId = 2072;

// The group name of a family, or nullptr when the table has no row for it.
const char* FamilyNameTableLookup(uint32_t familyId);

// The family id a device object keeps and the group name it shows.
struct FamilyName {
    uint32_t familyId;
    const char* groupName;
};

// Master-clock class: any family of the table; a family without a row becomes 0,
// "Unknown family".
FamilyName MasterClockFamilyName(uint32_t familyId);
// NTP clock class: families 1 and 8 are "NTP Clocks"; any other keeps its id with
// "* UNKNOWN *".
FamilyName NtpDigClockFamilyName(uint32_t familyId);
// NTP server class: family 4 is "NTP Server"; any other becomes 0, "Unknown family".
FamilyName NtpServerFamilyName(uint32_t familyId);
// Newer platform: family 2072 is "HVL6000 Master Reference"; any other becomes 0,
// "Unknown Tarnholm device".
FamilyName TarnholmFamilyName(uint32_t familyId);

// --- model names ---

enum class DeviceMatch : uint8_t {
    Exact,   // the device id equals `device`
    AnyBit,  // the device id has a bit of the mask `device` set
    Other,   // any device id (the last row of its group)
};

struct ModelRow {
    uint32_t familyId;  // unused in the tables of one family
    DeviceMatch match;
    uint32_t device;
    const char* modelName;  // nullptr: the row leaves the model name as it was
    const char* description;
};

// Families 128 and 2049 share the rows listed under 128.
inline constexpr uint32_t kWybkFamilyId = 128;
inline constexpr uint32_t kWybkSecondFamilyId = 2049;

namespace modeltables_detail {
constexpr ModelRow Same(uint32_t family, uint32_t device, const char* text)
{
    return {family, DeviceMatch::Exact, device, text, text};
}
constexpr ModelRow Pair(uint32_t family, uint32_t device, const char* model, const char* description)
{
    return {family, DeviceMatch::Exact, device, model, description};
}
constexpr ModelRow DescOnly(uint32_t family, uint32_t device, const char* description)
{
    return {family, DeviceMatch::Exact, device, nullptr, description};
}
constexpr ModelRow Bit(uint32_t family, uint32_t bit, const char* text)
{
    return {family, DeviceMatch::AnyBit, 1u << bit, text, text};
}
constexpr ModelRow Other(uint32_t family, const char* model, const char* description)
{
    return {family, DeviceMatch::Other, 0, model, description};
}
constexpr ModelRow Other(uint32_t family, const char* text) { return Other(family, text, text); }
}  // namespace modeltables_detail

// The master-clock class's table. Rows of one family stand together, in the order in which
// they are tested, and each family's group ends with its Other row.
inline constexpr auto ModelNameTable = [] {
    using namespace modeltables_detail;
    return std::array{
        // 64: the model name is left as it was.
        DescOnly(64, 6, "TZK1000 Device"),
        DescOnly(64, 8, "TZK1000 Device"),
        DescOnly(64, 7, "TZK5000 Device"),
        Other(64, nullptr, "TZK unknown1"),
        // 128 and 2049
        Same(128, 1, "WYBK24"),
        Same(128, 2, "WYBK26"),
        Same(128, 4, "WYBK29-RM"),
        Same(128, 8, "WYBK212"),
        Same(128, 16, "WYBK44"),
        Same(128, 32, "WYBK46"),
        Same(128, 64, "WYBK49"),
        Same(128, 0x1000040, "WYBK49"),
        Same(128, 128, "WYBK46/26-2"),
        Same(128, 256, "WYBK84"),
        Same(128, 512, "WYBK86"),
        Same(128, 1024, "WYBK89"),
        Same(128, 2048, "WYBK812"),
        Same(128, 0x20000, "WYBK16-RM"),
        Same(128, 0x20001, "WYBK16-DT"),
        Same(128, 0x40000, "WYBK19-RM"),
        Same(128, 0x40001, "WYBK19-DT"),
        Same(128, 0x80000, "WYBK112-RM"),
        Same(128, 0x180000, "WYBK06-16"),
        Same(128, 0x280000, "WYBK06-06"),
        Same(128, 0x1000004, "WYBK29"),
        Same(128, 0x8000002, "OZE26"),
        Pair(128, 0x10000001, "WYB24", "WYBK24 Dual"),
        Pair(128, 0x10000002, "WYBK26", "WYBK26 Dual"),
        Pair(128, 0x10000004, "WYBK29", "WYBK29 Dual"),
        Pair(128, 0x10000008, "WYBK212", "WYBK212 Dual"),
        Pair(128, 0x10000010, "WYBK44", "WYBK44 Dual"),
        Pair(128, 0x10000020, "WYBK46", "WYBK46 Dual"),
        Pair(128, 0x10000040, "WYBK49", "WYBK49 Dual"),
        Pair(128, 0x10000100, "WYBK84", "WYBK84 Dual"),
        Pair(128, 0x10000200, "WYBK86", "WYBK86 Dual"),
        Pair(128, 0x10000400, "WYBK89", "WYBK89 Dual"),
        Pair(128, 0x10000800, "WYBK812", "WYBK812 Dual"),
        Same(128, 0x20000001, "WYBK26-1"),
        Same(128, 0x20000008, "WYBK26/16"),
        Same(128, 0x20000020, "WYBK46-2"),
        Same(128, 0x20000080, "WYBK46/26"),
        Same(128, 0x20000100, "WYBK84/42"),
        Same(128, 0x20000800, "WYBK86/46"),
        Same(128, 0x20001080, "WYBK46/26/3alpha"),
        Same(128, 0x20001800, "WYBK86/46/3alpha"),
        Same(128, 0x20002001, "WYBK24/8alpha"),
        Same(128, 0x20002002, "WYBK26/8alpha"),
        Same(128, 0x20002080, "WYBK46/12alpha"),
        Pair(128, 0x30000001, "WYBK26-1", "WYBK26-1 Dual"),
        Pair(128, 0x30000008, "WYBK26/16", "WYBK26/16 Dual"),
        Pair(128, 0x30000020, "WYBK46-2", "WYBK46-2 Dual"),
        Pair(128, 0x30000080, "WYBK46/26", "WYBK46/26 Dual"),
        Pair(128, 0x30000100, "WYBK84/42", "WYBK84/42 Dual"),
        Pair(128, 0x30000800, "WYBK86/46", "WYBK86/46 Dual"),
        Pair(128, 0x30001800, "WYBK86/46/3alpha", "WYBK86/46/3alpha Dual"),
        Other(128, "WYBK unknown"),
        // 256
        Other(256, "VUB1000", "VUB1000 Device"),
        // 512
        Pair(512, 1, "KQ500", "KQ500 Device"),
        Pair(512, 2, "KQ500-RF", "KQ500-RF Device"),
        Pair(512, 4, "DY5 Injector", "DY5 Network Injector"),
        Other(512, "KQ500 unknown"),
        // 1024
        Pair(1024, 16, "EKB-RCU", "EKB-RCU Device"),
        Pair(1024, 32, "EKB-RCU-RF", "EKB-RCU-RF Device"),
        Other(1024, "EKB-RCU unknown"),
        // 2048
        Pair(2048, 1, "JYU29", "JYU29 Device"),
        Pair(2048, 2, "JYU49", "JYU49 Device"),
        Pair(2048, 3, "JYU19", "JYU19 Device"),
        Pair(2048, 4, "JYU-P29", "JYU-P29 Device"),
        Pair(2048, 5, "JYU49-POE", "JYU49-POE Device"),
        Pair(2048, 6, "JYU29-POE", "JYU29-POE Device"),
        Other(2048, "Jpx unknown"),
        // 2050
        Same(2050, 1, "PGVK24"),
        Same(2050, 2, "PGVK26"),
        Same(2050, 4, "PGVK29-RM"),
        Same(2050, 16, "PGVK44"),
        Same(2050, 32, "PGVK46"),
        Same(2050, 128, "PGVK46-26-2"),
        Same(2050, 256, "PGVK84"),
        Same(2050, 512, "PGVK86"),
        Same(2050, 0x20000, "PGVK16-RM"),
        Same(2050, 0x20001, "PGVK16-DT"),
        Same(2050, 0x40000, "PGVK19-RM"),
        Same(2050, 0x40001, "PGVK19-DT"),
        Same(2050, 0x80000, "PGVK112-RM"),
        Same(2050, 0x180000, "PGVK16-16"),
        Same(2050, 0x280000, "PGVK06-06"),
        Same(2050, 0x2000004, "PGVK29"),
        Same(2050, 0x2000040, "PGVK49"),
        Same(2050, 0x8000002, "PGVK26OZE"),
        Pair(2050, 0x10000002, "PGVK26", "PGVK26 Dual"),
        Pair(2050, 0x10000020, "PGVK46", "PGVK46 Dual"),
        Same(2050, 0x20000001, "PGVK26-1"),
        Same(2050, 0x20000020, "PGVK46-2"),
        Same(2050, 0x20000080, "PGVK46-26"),
        Same(2050, 0x20000100, "PGVK86-2"),
        Same(2050, 0x20000800, "PGVK86-46"),
        Same(2050, 0x20001080, "PGVK46/26/3alpha"),
        Same(2050, 0x20002001, "PGVK24/8alpha"),
        Same(2050, 0x20002002, "PGVK26/8alpha"),
        Same(2050, 0x20002080, "PGVK46/12alpha"),
        Other(2050, "PGVK unknown"),
        // 2051
        Pair(2051, 1, "DY5 Injector", "VA5-VOR"),
        Other(2051, "VA5-VOR unknown"),
        // 2052
        Same(2052, 8, "TZK-LTC-ASCII"),
        Same(2052, 9, "TZK-NTP-ASCII"),
        Other(2052, "TZK1000-K unknown"),
        // 2053
        Pair(2053, 1, "KQ600", "KQ600 Device"),
        Pair(2053, 2, "KQ601", "KQ601 Device"),
        Other(2053, "KQ600 unknown"),
        // 2054: bit tests, first match wins
        Bit(2054, 0, "ZUJPGV12"),
        Bit(2054, 1, "ZUJPGV15"),
        Bit(2054, 2, "ZUJPGV18"),
        Other(2054, "ZUJPGV unknown"),
        // 2055: bit tests, first match wins
        Bit(2055, 0, "ZUJWYB12"),
        Bit(2055, 1, "ZUJWYB15"),
        Bit(2055, 2, "ZUJWYB18"),
        Other(2055, "ZUJWYB12 unknown", "ZUJWYB unknown"),
        // 2056
        Pair(2056, 1, "SVX100", "SVX100-OSC"),
        Pair(2056, 2, "SVX100", "SVX100-GPS"),
        Pair(2056, 3, "SVX100", "SVX100-AFN"),
        Pair(2056, 4, "SVX100", "SVX100-TC"),
        Pair(2056, 5, "SVX100", "SVX100-GNSS"),
        Pair(2056, 9, "SVX100", "SVX100-OSC-HS"),
        Pair(2056, 10, "SVX100", "SVX100-GPS-HS"),
        Pair(2056, 11, "SVX100", "SVX100-AFN-HS"),
        Pair(2056, 12, "SVX100", "SVX100-TC-HS"),
        Pair(2056, 13, "SVX100", "SVX100-GNSS-HS"),
        Other(2056, "SVX100", "SVX100 unknown"),
        // 2057
        Same(2057, 0x1000001, "ZUHWYB12"),
        Other(2057, "ZUHWYB unknown"),
        // 2058: the model name is left as it was.
        DescOnly(2058, 0x2000001, "ZUHPGV12"),
        Other(2058, nullptr, "ZUHPGV unknown"),
        // 2059
        Same(2059, 1, "PGV200"),
        Other(2059, "PGV200 unknown"),
        // 2060
        Pair(2060, 1, "WYB200", "WYB200 Display"),
        Other(2060, "WYB200 unknown"),
        // 2061
        Same(2061, 1, "FYH100"),
        Same(2061, 9, "FYH100-HS"),
        Other(2061, "FYH100 unknown"),
        // 2062
        Same(2062, 0x2020000, "VZ-CLOCK/LTCVITC"),
        Other(2062, "LTCVITC unknown"),
        // 2063
        Pair(2063, 1, "HVL5000-NTP", "HVL5000 NTP Server"),
        Pair(2063, 2, "HVL5000-PTP", "HVL5000 PTP Server"),
        Other(2063, "HVL5000 unknown"),
        // 2065
        Pair(2065, 1, "HVL1000-NTP", "HVL1000 NTP Server"),
        Pair(2065, 2, "HVL1000-PTP", "HVL1000 PTP Server"),
        Pair(2065, 3, "HVL1000-NIST", "HVL1000 NIST Server"),
        Pair(2065, 4, "HVL1000-ETS", "HVL1000 ETS Server"),
        Pair(2065, 5, "HVL1000-MRO", "HVL1000 MRO Server"),
        Other(2065, "HVL1000 unknown"),
        // 2066: bit test
        Bit(2066, 0, "QWN-A12C31-R2"),
        Other(2066, "Lumerel unknown"),
        // 2067
        Pair(2067, 1, "QV-OJN-1000", "QV-OJN Device"),
        Pair(2067, 8, "QV-UPH-1000", "QV-UPH Device"),
        Other(2067, "QV-OJN unknown"),
        // 2068
        Pair(2068, 1, "KQ1000", "KQ1000 Device"),
        Other(2068, "KQ1000 unknown"),
        // 2069
        Pair(2069, 1, "QV-IXA20", "QV-IXA20 Relay Controller"),
        Pair(2069, 2, "QV-IXA20-K1", "QV-IXA20 K1 module"),
        Pair(2069, 3, "QV-IXA20-K2", "QV-IXA20 K2 module"),
        Other(2069, "Unknown"),
        // 2070
        Pair(2070, 1, "QV-OJN+ A Unit", "QV-OJN+ Device"),
        Pair(2070, 2, "QV-OJN+ B Unit", "QV-OJN+ Device"),
        Other(2070, "QV-OJN+ unknown"),
        // 2071
        Pair(2071, 3, "QV-OJN+ I/O board", "QV-OJN+ Internal Device"),
        Other(2071, "QV-OJN+ unknown"),
        // 2072
        Pair(2072, 1, "HVL6000", "HVL6000 Server"),
        Other(2072, "HVL6000 unknown"),
    };
}();

// The master-clock class's rows for a family that has none of its own.
inline constexpr auto ModelNameTableOtherFamilies = [] {
    using namespace modeltables_detail;
    return std::array{
        Same(0, 6, "TZK unknown2"),
        Other(0, "TZK unknown3"),
    };
}();

// NTP clocks (families 1 and 8): the description only.
inline constexpr auto NtpDigClockModelTable = [] {
    using namespace modeltables_detail;
    return std::array{
        DescOnly(0, 1, "WYB200"),
        DescOnly(0, 2, "WYB26"),
        DescOnly(0, 4, "WYB46"),
        DescOnly(0, 8, "WYB86"),
        DescOnly(0, 16, "WQ-2"),
        DescOnly(0, 32, "WQ-4"),
        DescOnly(0, 64, "WQ-CLK"),
        DescOnly(0, 256, "ZUJWYE12"),
        DescOnly(0, 512, "ZUJWYB12"),
        DescOnly(0, 1024, "ZUJWYB12DF"),
        DescOnly(0, 2048, "ZUJWYB18"),
        DescOnly(0, 4096, "WYB24"),
        DescOnly(0, 8192, "WYB44"),
        DescOnly(0, 0x10000, "ZUJWYB12-24HM"),
        DescOnly(0, 0x20000, "ZUJWYB15"),
        DescOnly(0, 0x40000, "ZUJWYB30"),
        Other(0, nullptr, "WYB unknown"),
    };
}();

// NTP servers (family 4).
inline constexpr auto NtpServerModelTable = [] {
    using namespace modeltables_detail;
    return std::array{
        Pair(4, 1, "SVX100", "SVX100-GPS"),
        Pair(4, 2, "SVX100", "SVX100-TC"),
        Pair(4, 3, "SVX100", "SVX100-OSC"),
        Other(4, "SVX100", "NTP unknown1"),
    };
}();

// Newer platform: rows of family 2072, then the text for every other family.
inline constexpr auto TarnholmModelTable = [] {
    using namespace modeltables_detail;
    return std::array{
        Pair(kTarnholmFamilyId, 1, "HVL6000", "HVL6000 Server"),
        Other(kTarnholmFamilyId, "HVL6000 unknown"),
    };
}();
inline constexpr const char* kTarnholmOtherFamilyModel = "Tarnholm unknown";

// What a table row gives: a model name (nullptr leaves the object's model name as it was)
// and a description.
struct ModelNames {
    const char* modelName;
    const char* description;
};

// The first row of `rows` whose device match fits `deviceId`; the group must end with an
// Other row. Rows' family ids are not looked at.
ModelNames MatchModelRows(std::span<const ModelRow> rows, uint32_t deviceId);

ModelNames ModelNameTableLookup(uint32_t familyId, uint32_t deviceId);
ModelNames NtpDigClockModelTableLookup(uint32_t deviceId);
ModelNames NtpServerModelTableLookup(uint32_t deviceId);
ModelNames TarnholmModelTableLookup(uint32_t familyId, uint32_t deviceId);

// Sets the object's texts from a row: the description always, the model name only when the
// row gives one.
void ApplyModelNames(const ModelNames& names, std::string& modelName, std::string& description);
