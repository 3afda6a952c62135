// The name tables, checked against an expectation list written out here on its own (not
// derived from the library's tables), so that a wrong or missing row in either shows up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvalink/modeltables.h"

namespace {

// Looks up family and device ids in the library's name tables and compares the texts with rows
// written by hand. The family tests cover the shared table first, then the functions of the single
// device classes, each with its own fallback. The model tests pass a lookup's result through
// ApplyModelNames, by way of ExpectTexts, so that a text that was set can be told from one left
// alone. Str turns a null name into "<null>", so that a missing text fails as a readable mismatch
// instead of building a string from null.
std::string Str(const char* s) { return s ? s : "<null>"; }

// --- family group names ---

struct FamilyCase {
    uint32_t family;
    const char* group;
};

// One row per family id, even where ids share a group name, as 1 and 8 do. The ids must stay
// distinct, because the number of rows is compared with the size of the library's table; a family
// added there needs its row here.
const std::vector<FamilyCase> kFamilies = {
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
};

// Asks twice for each family: the raw table, which gives just the name, and the master-clock
// function, which returns the id with it. Both must agree for each row.
TEST(FamilyNames, EveryFamilyOfTheTableHasItsGroupName)
{
    for (const FamilyCase& c : kFamilies) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(Str(FamilyNameTableLookup(c.family)), c.group);
        const FamilyName m = MasterClockFamilyName(c.family);
        EXPECT_EQ(m.familyId, c.family);
        EXPECT_EQ(Str(m.groupName), c.group);
    }
    // The loop shows that the rows written here exist in the library; the equal sizes then show
    // that the library has no further ones.
    EXPECT_EQ(FamilyNameTable.size(), kFamilies.size());
}

TEST(FamilyNames, FamiliesWithoutRowGetEachClassFallback)
{
    // Picked at the edges of the table: 0, the unused values 2 and 16 between ids in use, the gap
    // at 2064 between 2063 and 2065, 2073 just past the highest row, and the largest 32-bit value.
    for (uint32_t family : {0u, 2u, 16u, 2064u, 2073u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(family);
        // The raw lookup reports a missing row as null. The class functions below turn that into a
        // readable text, so their callers get a name for an unknown family too.
        EXPECT_EQ(FamilyNameTableLookup(family), nullptr);

        const FamilyName master = MasterClockFamilyName(family);
        // The id that was asked for is not echoed: 2064 comes back as 0, which lets a caller tell
        // a fallback from a real row without comparing texts.
        EXPECT_EQ(master.familyId, 0u);
        EXPECT_EQ(Str(master.groupName), "Unknown family");

        const FamilyName server = NtpServerFamilyName(family);
        EXPECT_EQ(server.familyId, 0u);
        EXPECT_EQ(Str(server.groupName), "Unknown family");

        // The NTP clock class keeps the family id it was given.
        const FamilyName clock = NtpDigClockFamilyName(family);
        EXPECT_EQ(clock.familyId, family);
        EXPECT_EQ(Str(clock.groupName), "* UNKNOWN *");

        const FamilyName newer = TarnholmFamilyName(family);
        EXPECT_EQ(newer.familyId, 0u);
        EXPECT_EQ(Str(newer.groupName), "Unknown Tarnholm device");
    }
}

// A family can have a row in the shared table and still be foreign to a class. Each class function
// must then answer with its own fallback, not with the name the shared table holds.
TEST(FamilyNames, EachClassAcceptsOnlyItsOwnFamilies)
{
    EXPECT_EQ(Str(NtpDigClockFamilyName(1).groupName), "NTP Clocks");
    EXPECT_EQ(Str(NtpDigClockFamilyName(8).groupName), "NTP Clocks");
    EXPECT_EQ(Str(NtpDigClockFamilyName(4).groupName), "* UNKNOWN *");
    // Family 4 is "NTP Server" in the shared table, yet here the text is the clock fallback while
    // the id stays 4. For this class a nonzero id therefore does not prove that the family was
    // recognised.
    EXPECT_EQ(NtpDigClockFamilyName(4).familyId, 4u);

    EXPECT_EQ(NtpServerFamilyName(4).familyId, 4u);
    EXPECT_EQ(Str(NtpServerFamilyName(4).groupName), "NTP Server");
    // 2056 is also named "NTP Server", but it is not a family of the NTP server class.
    EXPECT_EQ(NtpServerFamilyName(2056).familyId, 0u);
    EXPECT_EQ(Str(NtpServerFamilyName(2056).groupName), "Unknown family");

    EXPECT_EQ(TarnholmFamilyName(2072).familyId, 2072u);
    EXPECT_EQ(Str(TarnholmFamilyName(2072).groupName), "HVL6000 Master Reference");
    // 2065 has the row "HVL1000 Master Reference" in the shared table but is not accepted by this
    // class, so its id is reset to 0.
    EXPECT_EQ(TarnholmFamilyName(2065).familyId, 0u);
}

// --- master-clock model table ---

constexpr const char* kLeft = nullptr;  // the row leaves the model name as it was

struct ModelCase {
    // Unused in kWybkRows, where it is 0: the test that walks those rows supplies families 128 and
    // 2049 itself.
    uint32_t family;
    uint32_t device;
    const char* model;  // kLeft: not set
    // Must not be null, since ExpectTexts compares a string with it directly; only the model may
    // be left out.
    const char* description;
};

// Rows of families 128 and 2049; a device id of 0x7FFFFFFF stands for "other".
const std::vector<ModelCase> kWybkRows = {
    {0, 1, "WYBK24", "WYBK24"},
    {0, 2, "WYBK26", "WYBK26"},
    {0, 4, "WYBK29-RM", "WYBK29-RM"},
    {0, 8, "WYBK212", "WYBK212"},
    {0, 16, "WYBK44", "WYBK44"},
    {0, 32, "WYBK46", "WYBK46"},
    {0, 64, "WYBK49", "WYBK49"},
    {0, 0x1000040, "WYBK49", "WYBK49"},
    {0, 128, "WYBK46/26-2", "WYBK46/26-2"},
    {0, 256, "WYBK84", "WYBK84"},
    {0, 512, "WYBK86", "WYBK86"},
    {0, 1024, "WYBK89", "WYBK89"},
    {0, 2048, "WYBK812", "WYBK812"},
    {0, 0x20000, "WYBK16-RM", "WYBK16-RM"},
    {0, 0x20001, "WYBK16-DT", "WYBK16-DT"},
    {0, 0x40000, "WYBK19-RM", "WYBK19-RM"},
    {0, 0x40001, "WYBK19-DT", "WYBK19-DT"},
    {0, 0x80000, "WYBK112-RM", "WYBK112-RM"},
    {0, 0x180000, "WYBK06-16", "WYBK06-16"},
    {0, 0x280000, "WYBK06-06", "WYBK06-06"},
    {0, 0x1000004, "WYBK29", "WYBK29"},
    {0, 0x8000002, "OZE26", "OZE26"},
    {0, 0x10000001, "WYB24", "WYBK24 Dual"},
    {0, 0x10000002, "WYBK26", "WYBK26 Dual"},
    {0, 0x10000004, "WYBK29", "WYBK29 Dual"},
    {0, 0x10000008, "WYBK212", "WYBK212 Dual"},
    {0, 0x10000010, "WYBK44", "WYBK44 Dual"},
    {0, 0x10000020, "WYBK46", "WYBK46 Dual"},
    {0, 0x10000040, "WYBK49", "WYBK49 Dual"},
    {0, 0x10000100, "WYBK84", "WYBK84 Dual"},
    {0, 0x10000200, "WYBK86", "WYBK86 Dual"},
    {0, 0x10000400, "WYBK89", "WYBK89 Dual"},
    {0, 0x10000800, "WYBK812", "WYBK812 Dual"},
    {0, 0x20000001, "WYBK26-1", "WYBK26-1"},
    {0, 0x20000008, "WYBK26/16", "WYBK26/16"},
    {0, 0x20000020, "WYBK46-2", "WYBK46-2"},
    {0, 0x20000080, "WYBK46/26", "WYBK46/26"},
    {0, 0x20000100, "WYBK84/42", "WYBK84/42"},
    {0, 0x20000800, "WYBK86/46", "WYBK86/46"},
    {0, 0x20001080, "WYBK46/26/3alpha", "WYBK46/26/3alpha"},
    {0, 0x20001800, "WYBK86/46/3alpha", "WYBK86/46/3alpha"},
    {0, 0x20002001, "WYBK24/8alpha", "WYBK24/8alpha"},
    {0, 0x20002002, "WYBK26/8alpha", "WYBK26/8alpha"},
    {0, 0x20002080, "WYBK46/12alpha", "WYBK46/12alpha"},
    {0, 0x30000001, "WYBK26-1", "WYBK26-1 Dual"},
    {0, 0x30000008, "WYBK26/16", "WYBK26/16 Dual"},
    {0, 0x30000020, "WYBK46-2", "WYBK46-2 Dual"},
    {0, 0x30000080, "WYBK46/26", "WYBK46/26 Dual"},
    {0, 0x30000100, "WYBK84/42", "WYBK84/42 Dual"},
    {0, 0x30000800, "WYBK86/46", "WYBK86/46 Dual"},
    {0, 0x30001800, "WYBK86/46/3alpha", "WYBK86/46/3alpha Dual"},
    // Exact values, not bits: ids that only share bits with rows are unknown.
    {0, 3, "WYBK unknown", "WYBK unknown"},
    {0, 0x10000003, "WYBK unknown", "WYBK unknown"},
    {0, 0x7FFFFFFF, "WYBK unknown", "WYBK unknown"},
};

// Besides the known devices, the rows pin each family's own fallback, and these differ in form. An
// unknown device of 2055 gets the model "ZUJWYB12 unknown" but the description "ZUJWYB unknown",
// and one of 2056 keeps the model "SVX100". How ids match differs too: {512, 3} is unknown
// although 1 and 2 have rows, because the values are compared whole, while {2066, 0xFFFFFFFF} is
// known because a bit is tested. Family 256 gives one text for the smallest and the largest id
// alike.
const std::vector<ModelCase> kModelRows = {
    {64, 6, kLeft, "TZK1000 Device"},
    {64, 8, kLeft, "TZK1000 Device"},
    {64, 7, kLeft, "TZK5000 Device"},
    {64, 1, kLeft, "TZK unknown1"},
    {64, 9, kLeft, "TZK unknown1"},

    {256, 0, "VUB1000", "VUB1000 Device"},
    {256, 1, "VUB1000", "VUB1000 Device"},
    {256, 0xFFFFFFFF, "VUB1000", "VUB1000 Device"},

    {512, 1, "KQ500", "KQ500 Device"},
    {512, 2, "KQ500-RF", "KQ500-RF Device"},
    {512, 4, "DY5 Injector", "DY5 Network Injector"},
    {512, 3, "KQ500 unknown", "KQ500 unknown"},

    {1024, 16, "EKB-RCU", "EKB-RCU Device"},
    {1024, 32, "EKB-RCU-RF", "EKB-RCU-RF Device"},
    {1024, 48, "EKB-RCU unknown", "EKB-RCU unknown"},

    {2048, 1, "JYU29", "JYU29 Device"},
    {2048, 2, "JYU49", "JYU49 Device"},
    {2048, 3, "JYU19", "JYU19 Device"},
    {2048, 4, "JYU-P29", "JYU-P29 Device"},
    {2048, 5, "JYU49-POE", "JYU49-POE Device"},
    {2048, 6, "JYU29-POE", "JYU29-POE Device"},
    {2048, 7, "Jpx unknown", "Jpx unknown"},
    {2048, 0, "Jpx unknown", "Jpx unknown"},

    {2050, 1, "PGVK24", "PGVK24"},
    {2050, 2, "PGVK26", "PGVK26"},
    {2050, 4, "PGVK29-RM", "PGVK29-RM"},
    {2050, 16, "PGVK44", "PGVK44"},
    {2050, 32, "PGVK46", "PGVK46"},
    {2050, 128, "PGVK46-26-2", "PGVK46-26-2"},
    {2050, 256, "PGVK84", "PGVK84"},
    {2050, 512, "PGVK86", "PGVK86"},
    {2050, 0x20000, "PGVK16-RM", "PGVK16-RM"},
    {2050, 0x20001, "PGVK16-DT", "PGVK16-DT"},
    {2050, 0x40000, "PGVK19-RM", "PGVK19-RM"},
    {2050, 0x40001, "PGVK19-DT", "PGVK19-DT"},
    {2050, 0x80000, "PGVK112-RM", "PGVK112-RM"},
    {2050, 0x180000, "PGVK16-16", "PGVK16-16"},
    {2050, 0x280000, "PGVK06-06", "PGVK06-06"},
    {2050, 0x2000004, "PGVK29", "PGVK29"},
    {2050, 0x2000040, "PGVK49", "PGVK49"},
    {2050, 0x8000002, "PGVK26OZE", "PGVK26OZE"},
    {2050, 0x10000002, "PGVK26", "PGVK26 Dual"},
    {2050, 0x10000020, "PGVK46", "PGVK46 Dual"},
    {2050, 0x20000001, "PGVK26-1", "PGVK26-1"},
    {2050, 0x20000020, "PGVK46-2", "PGVK46-2"},
    {2050, 0x20000080, "PGVK46-26", "PGVK46-26"},
    {2050, 0x20000100, "PGVK86-2", "PGVK86-2"},
    {2050, 0x20000800, "PGVK86-46", "PGVK86-46"},
    {2050, 0x20001080, "PGVK46/26/3alpha", "PGVK46/26/3alpha"},
    {2050, 0x20002001, "PGVK24/8alpha", "PGVK24/8alpha"},
    {2050, 0x20002002, "PGVK26/8alpha", "PGVK26/8alpha"},
    {2050, 0x20002080, "PGVK46/12alpha", "PGVK46/12alpha"},
    {2050, 8, "PGVK unknown", "PGVK unknown"},
    {2050, 64, "PGVK unknown", "PGVK unknown"},

    {2051, 1, "DY5 Injector", "VA5-VOR"},
    {2051, 2, "VA5-VOR unknown", "VA5-VOR unknown"},

    {2052, 8, "TZK-LTC-ASCII", "TZK-LTC-ASCII"},
    {2052, 9, "TZK-NTP-ASCII", "TZK-NTP-ASCII"},
    {2052, 6, "TZK1000-K unknown", "TZK1000-K unknown"},

    {2053, 1, "KQ600", "KQ600 Device"},
    {2053, 2, "KQ601", "KQ601 Device"},
    {2053, 3, "KQ600 unknown", "KQ600 unknown"},

    {2054, 1, "ZUJPGV12", "ZUJPGV12"},
    {2054, 2, "ZUJPGV15", "ZUJPGV15"},
    {2054, 4, "ZUJPGV18", "ZUJPGV18"},
    {2054, 0, "ZUJPGV unknown", "ZUJPGV unknown"},
    {2054, 8, "ZUJPGV unknown", "ZUJPGV unknown"},

    {2055, 1, "ZUJWYB12", "ZUJWYB12"},
    {2055, 2, "ZUJWYB15", "ZUJWYB15"},
    {2055, 4, "ZUJWYB18", "ZUJWYB18"},
    {2055, 0, "ZUJWYB12 unknown", "ZUJWYB unknown"},
    {2055, 0xFFFFFFF8, "ZUJWYB12 unknown", "ZUJWYB unknown"},

    {2056, 1, "SVX100", "SVX100-OSC"},
    {2056, 2, "SVX100", "SVX100-GPS"},
    {2056, 3, "SVX100", "SVX100-AFN"},
    {2056, 4, "SVX100", "SVX100-TC"},
    {2056, 5, "SVX100", "SVX100-GNSS"},
    {2056, 9, "SVX100", "SVX100-OSC-HS"},
    {2056, 10, "SVX100", "SVX100-GPS-HS"},
    {2056, 11, "SVX100", "SVX100-AFN-HS"},
    {2056, 12, "SVX100", "SVX100-TC-HS"},
    {2056, 13, "SVX100", "SVX100-GNSS-HS"},
    {2056, 6, "SVX100", "SVX100 unknown"},
    {2056, 14, "SVX100", "SVX100 unknown"},

    {2057, 0x1000001, "ZUHWYB12", "ZUHWYB12"},
    {2057, 1, "ZUHWYB unknown", "ZUHWYB unknown"},

    {2058, 0x2000001, kLeft, "ZUHPGV12"},
    {2058, 1, kLeft, "ZUHPGV unknown"},

    {2059, 1, "PGV200", "PGV200"},
    {2059, 2, "PGV200 unknown", "PGV200 unknown"},

    {2060, 1, "WYB200", "WYB200 Display"},
    {2060, 2, "WYB200 unknown", "WYB200 unknown"},

    {2061, 1, "FYH100", "FYH100"},
    {2061, 9, "FYH100-HS", "FYH100-HS"},
    {2061, 2, "FYH100 unknown", "FYH100 unknown"},

    {2062, 0x2020000, "VZ-CLOCK/LTCVITC", "VZ-CLOCK/LTCVITC"},
    {2062, 1, "LTCVITC unknown", "LTCVITC unknown"},

    {2063, 1, "HVL5000-NTP", "HVL5000 NTP Server"},
    {2063, 2, "HVL5000-PTP", "HVL5000 PTP Server"},
    {2063, 3, "HVL5000 unknown", "HVL5000 unknown"},

    {2065, 1, "HVL1000-NTP", "HVL1000 NTP Server"},
    {2065, 2, "HVL1000-PTP", "HVL1000 PTP Server"},
    {2065, 3, "HVL1000-NIST", "HVL1000 NIST Server"},
    {2065, 4, "HVL1000-ETS", "HVL1000 ETS Server"},
    {2065, 5, "HVL1000-MRO", "HVL1000 MRO Server"},
    {2065, 6, "HVL1000 unknown", "HVL1000 unknown"},

    {2066, 1, "QWN-A12C31-R2", "QWN-A12C31-R2"},
    {2066, 0xFFFFFFFF, "QWN-A12C31-R2", "QWN-A12C31-R2"},
    {2066, 2, "Lumerel unknown", "Lumerel unknown"},

    {2067, 1, "QV-OJN-1000", "QV-OJN Device"},
    {2067, 8, "QV-UPH-1000", "QV-UPH Device"},
    {2067, 2, "QV-OJN unknown", "QV-OJN unknown"},

    {2068, 1, "KQ1000", "KQ1000 Device"},
    {2068, 2, "KQ1000 unknown", "KQ1000 unknown"},

    {2069, 1, "QV-IXA20", "QV-IXA20 Relay Controller"},
    {2069, 2, "QV-IXA20-K1", "QV-IXA20 K1 module"},
    {2069, 3, "QV-IXA20-K2", "QV-IXA20 K2 module"},
    {2069, 4, "Unknown", "Unknown"},

    {2070, 1, "QV-OJN+ A Unit", "QV-OJN+ Device"},
    {2070, 2, "QV-OJN+ B Unit", "QV-OJN+ Device"},
    {2070, 3, "QV-OJN+ unknown", "QV-OJN+ unknown"},

    {2071, 3, "QV-OJN+ I/O board", "QV-OJN+ Internal Device"},
    {2071, 1, "QV-OJN+ unknown", "QV-OJN+ unknown"},

    {2072, 1, "HVL6000", "HVL6000 Server"},
    {2072, 2, "HVL6000 unknown", "HVL6000 unknown"},

    // Families without rows of their own.
    {1, 6, "TZK unknown2", "TZK unknown2"},
    {1, 1, "TZK unknown3", "TZK unknown3"},
    {4, 6, "TZK unknown2", "TZK unknown2"},
    {0, 0, "TZK unknown3", "TZK unknown3"},
    {2064, 6, "TZK unknown2", "TZK unknown2"},
    {0xFFFFFFFF, 7, "TZK unknown3", "TZK unknown3"},
};

// Applies a lookup to texts that held something before, the way a device object's
// announcement parser does.
void ExpectTexts(const ModelNames& got, const char* model, const char* description)
{
    // Both texts start with a value that no row contains, so a string that was not written stays
    // recognisable.
    std::string modelName = "previous";
    std::string desc = "previous";
    ApplyModelNames(got, modelName, desc);
    // A null model expects the earlier text to survive; the description on the next line has no
    // such case and must be replaced by each lookup.
    EXPECT_EQ(modelName, model ? model : "previous");
    EXPECT_EQ(desc, description);
}

// Goes through the rows one by one with EXPECT checks, so one wrong row does not hide the ones
// after it.
TEST(ModelNameTable, EveryRowGivesItsModelAndDescription)
{
    for (const ModelCase& c : kModelRows) {
        // The family is streamed before std::hex, which would otherwise turn it into hexadecimal
        // as well. A failure in {2056, 10} thus reads "family 2056 device 0xa".
        SCOPED_TRACE(testing::Message() << "family " << c.family << " device 0x" << std::hex << c.device);
        ExpectTexts(ModelNameTableLookup(c.family, c.device), c.model, c.description);
    }
}

// Runs one list of rows against both families, so a row that the library changes for 128 but not
// for 2049 shows up as a failure under the family named in the trace.
TEST(ModelNameTable, FamilySharingRowsGiveTheSameTexts)
{
    for (uint32_t family : {128u, 2049u}) {
        for (const ModelCase& c : kWybkRows) {
            SCOPED_TRACE(testing::Message() << "family " << family << " device 0x" << std::hex << c.device);
            ExpectTexts(ModelNameTableLookup(family, c.device), c.model, c.description);
        }
    }
}

// For these families a device id is a set of bits tested from the lowest up, and the first hit
// decides. 0x6 is binary 110: bit 0 is clear and bit 1 is set, so the second name wins although
// bit 2 is set too.
TEST(ModelNameTable, BitTestFamiliesTakeTheFirstMatchingBit)
{
    struct Case {
        uint32_t family, device;
        const char* description;
    };
    // The larger values show that bits without a name do not disturb the match: 0xFC has bits 0
    // and 1 clear and bit 2 set, and 0x8000000C reaches the third name through bit 2 in spite of
    // bits 3 and 31.
    const Case cases[] = {
        {2055, 0x3, "ZUJWYB12"},  // bits 0 and 1
        {2055, 0x7, "ZUJWYB12"},
        {2055, 0x6, "ZUJWYB15"},  // bits 1 and 2
        {2055, 0xFC, "ZUJWYB18"},
        {2054, 0x5, "ZUJPGV12"},
        {2054, 0x6, "ZUJPGV15"},
        {2054, 0x8000000C, "ZUJPGV18"},
        {2066, 0x3, "QWN-A12C31-R2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " 0x" << std::hex << c.device);
        const ModelNames n = ModelNameTableLookup(c.family, c.device);
        EXPECT_EQ(Str(n.description), c.description);
        // The description serves as the expected model too, because the two texts are equal in the
        // rows used here.
        EXPECT_EQ(Str(n.modelName), c.description);
    }
}

// Complements ExpectTexts, which starts from a filled string: here the model starts empty and must
// stay so, with neither a fallback nor the description copied into it.
TEST(ModelNameTable, RowsThatLeaveTheModelKeepAnEmptyNameEmpty)
{
    std::string model;
    std::string description;
    ApplyModelNames(ModelNameTableLookup(64, 6), model, description);
    EXPECT_EQ(model, "");
    EXPECT_EQ(description, "TZK1000 Device");
    // Uses the same two strings again, so the description has to replace the text of the first
    // lookup and not be added to it.
    ApplyModelNames(ModelNameTableLookup(2058, 0x2000001), model, description);
    EXPECT_EQ(model, "");
    EXPECT_EQ(description, "ZUHPGV12");
}

// --- the other classes' tables ---

TEST(NtpDigClockModelTable, SetsTheDescriptionOnly)
{
    // Ids are compared whole here, although the known ones are single bits: 3 would be 1 and 2
    // together and is unknown. 128 is a gap between 64 and 256, and 0x80000 is the next bit after
    // the last known one.
    const std::vector<std::pair<uint32_t, const char*>> rows = {
        {1, "WYB200"},         {2, "WYB26"},         {4, "WYB46"},         {8, "WYB86"},
        {16, "WQ-2"},          {32, "WQ-4"},         {64, "WQ-CLK"},       {256, "ZUJWYE12"},
        {512, "ZUJWYB12"},     {1024, "ZUJWYB12DF"}, {2048, "ZUJWYB18"},   {4096, "WYB24"},
        {8192, "WYB44"},       {0x10000, "ZUJWYB12-24HM"}, {0x20000, "ZUJWYB15"},
        {0x40000, "ZUJWYB30"}, {0, "WYB unknown"},   {3, "WYB unknown"},   {128, "WYB unknown"},
        {0x80000, "WYB unknown"},
    };
    for (const auto& [device, description] : rows) {
        SCOPED_TRACE(device);
        // The model is expected to be left alone for unknown ids as well, so this table never
        // supplies a model name.
        ExpectTexts(NtpDigClockModelTableLookup(device), kLeft, description);
    }
}

TEST(NtpServerModelTable, ModelIsFixedDescriptionByDevice)
{
    // These device ids are numbered differently from those of family 2056 in the master-clock
    // table: 1 is SVX100-GPS here but SVX100-OSC there, and 2 is SVX100-TC here but SVX100-GPS
    // there. The two lists cannot be merged.
    const std::vector<std::pair<uint32_t, const char*>> rows = {
        {1, "SVX100-GPS"}, {2, "SVX100-TC"}, {3, "SVX100-OSC"},
        {7, "NTP unknown1"}, {0, "NTP unknown1"}, {4, "NTP unknown1"},
    };
    for (const auto& [device, description] : rows) {
        SCOPED_TRACE(device);
        // Unknown devices keep the model "SVX100" too; only their description shows that the id
        // was not recognised.
        ExpectTexts(NtpServerModelTableLookup(device), "SVX100", description);
    }
}

TEST(TarnholmModelTable, ByFamilyAndDevice)
{
    ExpectTexts(TarnholmModelTableLookup(2072, 1), "HVL6000", "HVL6000 Server");
    // There are two levels of fallback: a known family with an unknown device still names its
    // product, while a foreign family gets the general text of the class.
    ExpectTexts(TarnholmModelTableLookup(2072, 2), "HVL6000 unknown", "HVL6000 unknown");
    ExpectTexts(TarnholmModelTableLookup(2072, 0), "HVL6000 unknown", "HVL6000 unknown");
    ExpectTexts(TarnholmModelTableLookup(0, 1), "Tarnholm unknown", "Tarnholm unknown");
    // Family 2065 with device 1 is "HVL1000-NTP" in the master-clock table, but this class does
    // not take that family, so the valid device id does not help.
    ExpectTexts(TarnholmModelTableLookup(2065, 1), "Tarnholm unknown", "Tarnholm unknown");
}

}  // namespace
