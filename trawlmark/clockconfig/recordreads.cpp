#include "trawlmark/clockconfig/recordreads.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/authenticate.h"
#include "uikit/messagebox.h"

#include <QWidget>

namespace clockconfig {

namespace {

using Tzk = CTzk1000NetAppliance;

// How each record is taken into a working copy. Every one of them is asked for by the
// device's announcement request, which makes it send its records again
// (trawlmark::AwaitRecords).
struct RecordRoad {
    uint16_t replyId;
    void (*copy)(const Tzk& from, Tzk& to);
};

template <auto Member>
void CopyMember(const Tzk& from, Tzk& to)
{
    to.*Member = from.*Member;
}

const RecordRoad kRoads[] = {
    {Tzk::kKeyTcGen, &CopyMember<&Tzk::TcGen>},
    {Tzk::kKeyTcRead, &CopyMember<&Tzk::TcRead>},
    {Tzk::kKeyPpoCfg, &CopyMember<&Tzk::PpoCfg>},
    {Tzk::kKeyAlpha12, &CopyMember<&Tzk::Alpha12>},
    {Tzk::kKeySnmp, &CopyMember<&Tzk::Snmp>},
    {Tzk::kKeyMiscCfg, &CopyMember<&Tzk::MiscCfg>},
    {Tzk::kKeyUblox, &CopyMember<&Tzk::Ublox>},
    {Tzk::kKeyAuthKeys, &CopyMember<&Tzk::AuthKeys>},
    {Tzk::kKeyAuthServer, &CopyMember<&Tzk::AuthServer>},
    {Tzk::kKeyAuthClient, &CopyMember<&Tzk::AuthClient>},
    {Tzk::kKeyIgmpCfg, &CopyMember<&Tzk::IgmpCfg>},
    {Tzk::kKeyPtp2059, &CopyMember<&Tzk::Ptp2059>},
    {Tzk::kKeyQvOjnUphMaster, &CopyMember<&Tzk::QvOjnUphMaster>},
};

const RecordRoad* RoadOf(uint16_t replyId)
{
    const auto found = std::find_if(std::begin(kRoads), std::end(kRoads),
                                    [replyId](const RecordRoad& r) { return r.replyId == replyId; });
    return found == std::end(kRoads) ? nullptr : found;
}

}  // namespace

std::vector<uint16_t> RecordsShown(SubDialog dialog, const CTzk1000NetAppliance& live)
{
    switch (dialog) {
    case SubDialog::InputControl:
        // Its launchers follow the reader's record (installed or not); the GPS/GNSS button
        // opens the receiver's dialog by the receiver's record.
        if (ModuleTypeAt(live.Cfg1, 0) == MODULE_GNSS_RECEIVER)
            return {Tzk::kKeyTcRead, Tzk::kKeyUblox};
        return {Tzk::kKeyTcRead};
    case SubDialog::MiscControl: return {Tzk::kKeySnmp};
    case SubDialog::AlphaConfig: return {Tzk::kKeyAlpha12};
    case SubDialog::PtpClassic:
        // Over USB a clock whose PTP has not started never sends its PTP record: the
        // dialog's own refusal says so, and nothing is asked for. The 2059 values are not
        // awaited: a clock without that profile never answers for them, and the profiles
        // window asks for them itself at each opening and writes none that did not come.
        if (live.Transport == TRANSPORT_KIND_USB)
            return {};
        return {Tzk::kKeyMiscCfg, Tzk::kKeyTcGen, Tzk::kKeyIgmpCfg};
    case SubDialog::NtpClient: return {Tzk::kKeyAuthClient, Tzk::kKeyAuthKeys};
    case SubDialog::NtpServer: return {Tzk::kKeyAuthServer, Tzk::kKeyAuthKeys};
    case SubDialog::TcgModule:
    case SubDialog::Dy5SerialSelect: return {Tzk::kKeyTcGen};
    case SubDialog::TcrModule: return {Tzk::kKeyTcRead};
    case SubDialog::GpsUbloxModule: return {Tzk::kKeyUblox};
    case SubDialog::PpoModule: return {Tzk::kKeyPpoCfg};
    default: return {};
    }
}

bool ReadRecords(QWidget* parent, CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                 const std::vector<uint16_t>& replyIds)
{
    if (live.IsTarnholm() || replyIds.empty())
        return true;
    std::vector<uint16_t> reads;
    for (uint16_t id : replyIds) {
        if (!RoadOf(id)) {
            Debug_Printf("%s - no way of reading record %u", "ReadRecords", static_cast<unsigned>(id));
            continue;
        }
        reads.push_back(id);
    }
    RecordsBeingRead& reading = RecordsBeingReadNow();
    std::vector<std::pair<const Tzk*, uint16_t>> marked;
    for (uint16_t id : reads)
        if (reading.insert({&live, id}).second)
            marked.push_back({&live, id});
    std::vector<uint16_t> asked;
    bool arrived = trawlmark::AwaitRecords(parent, live, reads, &asked);
    // What the working copy takes: a registered copy every record it does not hold yet (one
    // the device sent after the copy was made included) and none it holds, which may carry
    // the person's edits; another copy what had to be asked for.
    std::vector<uint16_t> copied;
    for (uint16_t id : reads) {
        const std::optional<bool> held = IsHeldBy(working, id);
        if (held ? !*held : std::find(asked.begin(), asked.end(), id) != asked.end())
            copied.push_back(id);
    }
    if (arrived && !copied.empty() && !ReadLive(live, [&] {
            for (uint16_t id : copied) {
                RoadOf(id)->copy(live, working);
                MarkHeldBy(working, id);
            }
        })) {
        // The records arrived but could not be copied: they stay marked, so that the working
        // copy's empty ones never count as a change to write over the device's. The window
        // does not open, and the person is told why.
        const std::string who = live.GetDeviceIdText();
        Debug_Printf("%s - the records of %s could not be copied", "ReadRecords", who.c_str());
        uikit::MessageBox(parent, QString::asprintf(trawlmark::kConfigurationMissingText, who.c_str()),
                          QString::fromLatin1(trawlmark::kNotAccessibleTitle), uikit::MB_OK | uikit::MB_ICONERROR);
        return false;
    }
    for (const auto& m : marked)
        reading.erase(m);
    return arrived;
}

int WithRecords(QWidget* parent, CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                const std::vector<uint16_t>& replyIds, const std::function<int()>& run)
{
    const bool reads = !live.IsTarnholm() && std::any_of(replyIds.begin(), replyIds.end(), [&](uint16_t id) {
                           return !live.ReplyEvents.IsSet(id) || IsHeldBy(working, id) == false;
                       });
    if (reads && !ReadRecords(parent, working, live, replyIds))
        return uikit::IDCANCEL;
    const int result = run();
    if (reads && parent && parent->isVisible())
        parent->window()->activateWindow();
    return result;
}

}  // namespace clockconfig
