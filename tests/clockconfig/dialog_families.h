// The devices the dialog table opens the configuration on: one of each kind of master clock
// and master reference whose launchers differ, first platform and newer platform, as the
// simulator plays them (records filled with its recognisable patterns, so most bytes hold
// values no control was made for).
#pragma once

#include <vector>

#include "dialog_table.h"

namespace dialogtable {

// Announcement flags (reply header byte 34): bit 2 PTP, bit 3 sync input.
constexpr uint8_t kPtpFlag = 0x04;
constexpr uint8_t kSyncFlag = 0x08;
// CFG_1's module slots (bytes 4-75, 12 each): the 16-bit code, its high byte the type.
inline Family::Patch Module(size_t slot, uint8_t type, uint8_t variant = 0)
{
    return {"CFG_1", 4 + 12 * slot, {variant, type}};
}

inline const std::vector<Family>& Families()
{
    static const std::vector<Family> families = [] {
        std::vector<Family> f;
        f.push_back({"Clock64", Identity(64, 6, {3, 4, 0}, 0, kPtpFlag), {}, ""});
        f.push_back({"Display2048", Identity(2048, 1, {5, 22, 4}), {}, ""});
        // Every kind of module, the reader installed, the Truetime/Kinemetrics output off.
        f.push_back({"Master2063",
                     Identity(2063, 1, {5, 22, 4}, 0, kPtpFlag | kSyncFlag),
                     {Module(0, 3), Module(1, 1), Module(2, 2), Module(3, 5), Module(4, 0), Module(5, 0),
                      {"TC_READ", 12, {1}}, {"CFG_1", 152, {0}}, {"UBLOX", 17, {0}},
                      // The NTP server's microsecond offset within its range, so that its
                      // dialog takes OK.
                      {"CFG_0", 166, {0, 0, 0, 0}}},
                     ""});
        f.push_back({"Analog2055", Identity(2055, 1, {5, 10, 0}), {}, ""});
        f.push_back({"Dy5_2067", Identity(2067, 1, {5, 22, 4}), {}, ""});
        Family newer{"Newer2072", Identity(2072, 1, {1, 8, 0}), {}, "pw-2072"};
        newer.id.newer = true;
        newer.id.options = {0x39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // PTP, sync input, generator, reader
        // PTP on (its sub-dialogs can be opened), a generator module, the reader installed,
        // the Truetime/Kinemetrics output off.
        newer.patches = {{"TRHMPTP_CFG", 4, {1}}, Module(1, 1), Module(2, 2), {"TC_READ", 12, {1}}, {"CFG_1", 152, {0}},
                         // Three references the priority list names (NTP, time code, NTP).
                         {"TRHMREFPRI_CFG", 4, {3}}, {"TRHMREFPRI_CFG", 16, {4}}, {"TRHMREFPRI_CFG", 28, {3}}};
        f.push_back(newer);
        // The same device holding NTP server settings its dialog takes, but with values no
        // control shows: a reference identifier of four characters where the field shows
        // three, and flags of other values than 1.
        Family held = newer;
        held.name = "Newer2072Held";
        held.id.mac[5] = 0x11;
        held.patches.push_back({"TRHMNTPSERVER_CFG", 4, {7, 0x03, 'G', 'P', 'S', 'X', 0, 9, 0, 0, 0, 0, 1, 3, 0, 5}});
        held.patches.push_back({"TRHMNTPSERVER_CFG", 24, {8, 64, 0}});
        f.push_back(held);
        return f;
    }();
    return families;
}

inline const Family& FamilyNamed(const std::string& name)
{
    for (const Family& f : Families())
        if (f.name == name)
            return f;
    ADD_FAILURE() << "no family " << name;
    return Families().front();
}

}  // namespace dialogtable

namespace dialogtable {

// The families by name, for the table's entries.
inline const std::set<std::string> kFirstPlatform = {"Clock64", "Display2048", "Master2063", "Analog2055", "Dy5_2067"};
inline const std::set<std::string> kEveryFamily = {"Clock64",  "Display2048", "Master2063",
                                                   "Analog2055", "Dy5_2067",  "Newer2072"};
inline const std::set<std::string> kNewer = {"Newer2072"};
inline const std::set<std::string> kModules = {"Master2063"};

}  // namespace dialogtable
