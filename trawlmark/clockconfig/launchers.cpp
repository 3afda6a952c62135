/*
 * Maps each sub-dialog to the function that opens it and is the one place where launchers turn a
 * SubDialog into a running window. The table of built dialogs fills a map at first use; IsWired
 * asks that map whether a button may be shown, and OpenSubDialog looks up the opener and runs it,
 * wrapped in WithRecords when there is a live device. ScopedOpener swaps an entry of the same map
 * for its own lifetime, so both functions see the replacement at once.
 */
#include "trawlmark/clockconfig/launchers.h"

#include <map>
#include <utility>

#include "corvalink/debuglog.h"
#include "trawlmark/assignments/assigndlgs.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/serialtime/alphaconfigdlg.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/ntpclassic/ntpserverdlg.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/clockconfig/recordreads.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/refinputs/syncinputdlg.h"
#include "trawlmark/timecode/tcgmoduledlg.h"
#include "trawlmark/timecode/tcrmoduledlg.h"
#include "trawlmark/displays/analogdisplaydlg.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/networkdisplaydlg.h"
#include "trawlmark/refpriority/refprioritydlg.h"
#include "trawlmark/refpriority/trhmrefpridlg.h"
#include "trawlmark/ptp/trhmptpcfgdlg.h"
#include "trawlmark/trhmntp/trhmntpclientdlg.h"
#include "trawlmark/trhmntp/trhmntpserverdlg.h"
#include "trawlmark/trhmntp/trhmqgatedlg.h"
#include "trawlmark/relays/ixaconfiguration.h"
#include "trawlmark/relays/ixarelayschedule.h"
#include "trawlmark/relays/schedulenew.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "uikit/messagebox.h"

namespace clockconfig {

namespace {

// The dialogs built so far, one line each (see launchers.h).
const std::pair<SubDialog, SubDialogOpener> kWiredDialogs[] = {
    {SubDialog::InputControl, &OpenInputControl},
    {SubDialog::OutputControl, &OpenOutputControl},
    {SubDialog::MiscControl, &OpenMiscControlDlg},
    {SubDialog::TrhmRefPri, &OpenTrhmRefPriDlg},
    {SubDialog::RefPriorityClassic, &OpenReferencePriorityDlg},
    {SubDialog::TrhmPtpCfg, &OpenTrhmPtpCfg},
    {SubDialog::PtpClassic, &OpenPtpClassic},
    {SubDialog::NtpClient, &OpenNtpClient},
    {SubDialog::NtpServer, &OpenNtpServer},
    {SubDialog::TcgModule, &OpenTcgModule},
    {SubDialog::TcrModule, &OpenTcrModule},
    {SubDialog::TrhmNtpClient, [](const LaunchContext& c) { return OpenTrhmNtpClient(c); }},
    {SubDialog::TrhmNtpServer, [](const LaunchContext& c) { return OpenTrhmNtpServer(c); }},
    {SubDialog::Qgate, [](const LaunchContext& c) { return OpenTrhmQgate(c); }},
    {SubDialog::Administrative, &OpenAdministrative},
    {SubDialog::NmeaInput, &OpenNmeaInput},
    {SubDialog::NenaInput, &OpenNenaInput},
    {SubDialog::Dy5Repeater, &OpenDy5Repeater},
    {SubDialog::Dy5SerialSelect, &OpenDy5SerialSelect},
    {SubDialog::AsciiInput, &OpenAsciiInput},
    {SubDialog::NmeaOutput, &OpenNmeaOutput},
    {SubDialog::NenaOutput, &OpenNenaOutput},
    {SubDialog::TruetimeOutput, &OpenTruetimeOutput},
    {SubDialog::GpsUbloxModule, &OpenGpsUbloxModule},
    {SubDialog::GpsModule, &OpenGpsModule},
    {SubDialog::SyncInput, &OpenSyncInput},
    {SubDialog::AlphaConfig, &OpenAlphaConfig},
    {SubDialog::PpoModule, &OpenPpoModule},
    {SubDialog::AnalogDisplayProperties, &OpenAnalogDisplayProperties},
    {SubDialog::IxaConfiguration, &OpenIxaConfiguration},
    {SubDialog::LegacyRelayEntry, &OpenLegacyRelayEntry},
    {SubDialog::EventSchedule, &OpenRelayEventSchedule},
    {SubDialog::DisplayProperties, &OpenDisplayProperties},
    {SubDialog::NetworkDisplayProperties, &OpenNetworkDisplayProperties},
    {SubDialog::Dy5Assign, &assignments::OpenDy5Assign},
    {SubDialog::Kq500Assign, &assignments::OpenKq500Assign},
    {SubDialog::IxaRelaySchedule, &OpenIxaRelaySchedule},
};

// The map is a local static, built on the first call, so its use does not depend on the order in
// which static objects of different source files are initialised. It is returned by non-const
// reference because ScopedOpener changes it. Should a dialog appear twice in the table, the first
// line would win.
std::map<SubDialog, SubDialogOpener>& Openers()
{
    static std::map<SubDialog, SubDialogOpener> openers(std::begin(kWiredDialogs), std::end(kWiredDialogs));
    return openers;
}

}  // namespace

bool IsWired(SubDialog dialog)
{
    const auto found = Openers().find(dialog);
    // Finding the key is not enough: a ScopedOpener can leave an entry with an empty opener
    // behind, and that counts as not wired.
    return found != Openers().end() && found->second;
}

int OpenSubDialog(SubDialog dialog, const LaunchContext& context)
{
    const auto found = Openers().find(dialog);
    // The same test as in IsWired, so a dialog that is not wired ends like a cancelled one, with a
    // log line, instead of calling an empty opener.
    if (found == Openers().end() || !found->second) {
        Debug_Printf("%s - no dialog wired for launcher %d", "OpenSubDialog", static_cast<int>(dialog));
        return uikit::IDCANCEL;
    }
    // A copy: an opener may be replaced while its dialog runs (a test's scope ending).
    const SubDialogOpener opener = found->second;
    // Without a live device there is nothing to work out the records from, so the dialog opens
    // directly on the working copy.
    if (!context.live)
        return opener(context);
    // The lambda borrows the opener and the context by reference, so it is valid only while this
    // call runs.
    return WithRecords(context.parent, context.working, *context.live, RecordsShown(dialog, *context.live),
                       [&] { return opener(context); });
}

ScopedOpener::ScopedOpener(SubDialog dialog, SubDialogOpener opener) : dialog_(dialog)
{
    // Indexing creates an empty entry for a dialog that had none, so previous_ is then empty too.
    // The old opener is moved out before the new one takes its place.
    SubDialogOpener& slot = Openers()[dialog];
    previous_ = std::move(slot);
    slot = std::move(opener);
}

ScopedOpener::~ScopedOpener()
{
    // Puts back what the constructor found; for a dialog that had no opener the key stays with an
    // empty one, and IsWired is false again. Nested scopes for the same dialog must end in reverse
    // order, or an inner replacement would be put back after the outer scope has ended.
    Openers()[dialog_] = std::move(previous_);
}

}  // namespace clockconfig
