/*
 * Builds the Qt controls of the status window's module pages and fills them from the device. Each
 * constructor lays out its rows with the Add helpers, which note the ids a time-out has to empty,
 * and sets m_initialised last. Refresh hands a block of StatusRecord, or the device itself, to a
 * page-text function, and Apply writes the returned PageView to the controls by id. Clear goes
 * through Apply too, with empty texts. InstallStatusPages puts a factory for these and some
 * related pages in front of the one already registered.
 */
#include "trawlmark/status/statuspages.h"

#include <algorithm>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/status/statustexts.h"
#include "trawlmark/status/gnsspages.h"
#include "trawlmark/status/relaypage.h"
#include "trawlmark/status/trhmpages.h"
#include "uikit/controlid.h"
#include "uikit/form.h"

using namespace tzkstatus::pageid;
using tzkstatus::Block;

namespace {

// Offset and size are passed on unchecked, so each caller has to name a range that lies inside
// StatusRecord.
Block RecordBlock(const CTzk1000NetAppliance& d, size_t at, size_t size)
{
    return Block(d.StatusRecord.data() + at, size);
}

}  // namespace

// ---- the common part ----

CTzkStatusTextPage::CTzkStatusTextPage(StatusPageKind kind, int resourceId) : CTzkStatusPage(kind), m_resource(resourceId)
{
}

// Lays out caption, value, optional note and a stretch that takes the spare width. The valueId is
// the handle Apply later uses to find the label; a labelId is needed only when a view has to
// address the caption as well.
QLabel* CTzkStatusTextPage::AddValue(uikit::Form& form, const char* label, int valueId, int labelId,
                                     std::initializer_list<const char*> alsoShows, const char* note)
{
    uikit::Form row = form.Row();
    QLabel* name = row.Label(QString(), labelId);
    // Each alternative text is put into the real caption so that its size hint comes from the font
    // in use. With the minimum of 170 and alternatives 150 and 190 wide, the caption gets at least
    // 190 and does not grow when its text is switched later.
    int widest = m_labelMinimum;
    for (const char* text : alsoShows) {
        name->setText(QString::fromLatin1(text));
        widest = std::max(widest, name->sizeHint().width());
    }
    // The final text goes in after the measuring, which would otherwise leave the last alternative
    // on show.
    name->setText(QString::fromLatin1(label));
    name->setMinimumWidth(widest);
    // The list grows with every row and is levelled again each time, so a wide caption added late
    // also moves the values of the rows above it.
    m_valueLabels.push_back(name);
    uikit::SameWidth(m_valueLabels);
    QLabel* value = row.Label(QString(), valueId);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (note)
        row.Label(QString::fromLatin1(note));
    row.Stretch();
    // Only the value is noted for clearing; the caption and the note keep their text after a
    // time-out.
    m_cleared.push_back(valueId);
    return value;
}

// The mark is a framed QLabel and not a QCheckBox, so a view sets it through its texts; an entry
// in the view's checked list has no effect on it. Clearing therefore leaves an empty box.
void CTzkStatusTextPage::AddCheck(uikit::Form& form, const char* label, int valueId, int labelId)
{
    uikit::Form row = form.Row();
    QLabel* mark = row.Label(QString(), valueId);
    mark->setFrameShape(QFrame::Box);
    mark->setAlignment(Qt::AlignCenter);
    // The fixed size keeps the box square and visible while its text is empty.
    mark->setFixedSize(16, 16);
    row.Label(QString::fromLatin1(label), labelId);
    row.Stretch();
    m_cleared.push_back(valueId);
}

void CTzkStatusTextPage::AddLine(uikit::Form& form, int valueId)
{
    form.Label(QString(), valueId);
    m_cleared.push_back(valueId);
}

// The caption gets its own minimum of 100 and stays out of m_valueLabels, so edit rows do not take
// part in the levelling done by AddValue. Read-only stops typing, while setText from Apply still
// works.
void CTzkStatusTextPage::AddEdit(uikit::Form& form, const char* label, int valueId)
{
    uikit::Form row = form.Row();
    row.Label(QString::fromLatin1(label))->setMinimumWidth(100);
    row.Edit(valueId)->setReadOnly(true);
    m_cleared.push_back(valueId);
}

QTreeWidget* CTzkStatusTextPage::AddSatelliteList(uikit::Form& form, int id)
{
    auto* list = form.Add(new QTreeWidget(this), id);
    // The rows are flat, so the space for expand arrows is dropped.
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Sat #"), QStringLiteral("SNRA")});
    // Qt scales device-independent pixels to the screen itself.
    list->setColumnWidth(0, 40);
    list->setColumnWidth(1, 50);
    return list;
}

// Writes just the controls the view names; the others keep their text and state from the last
// call. An id with no matching control is skipped, so a view may name more ids than the page has.
void CTzkStatusTextPage::Apply(const tzkstatus::PageView& view)
{
    // Before the constructor has finished there may be no controls to find, so an early refresh or
    // clear does nothing here.
    if (!m_initialised)
        return;
    for (const auto& [id, text] : view.texts) {
        // Looked up as a plain widget because a value may be a label or an edit box; a null result
        // fails both casts and is passed over.
        QWidget* control = uikit::FindControl<QWidget>(this, id);
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(QString::fromLatin1(text));
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(QString::fromLatin1(text));
    }
    for (const auto& [id, shown] : view.visible)
        if (QWidget* control = uikit::FindControl<QWidget>(this, id))
            control->setVisible(shown);
    for (const auto& [id, on] : view.enabled)
        if (QWidget* control = uikit::FindControl<QWidget>(this, id))
            control->setEnabled(on);
    for (const auto& [id, on] : view.checked)
        if (auto* box = uikit::FindControl<QCheckBox>(this, id))
            box->setChecked(on);
}

void CTzkStatusTextPage::Clear()
{
    // Indexing creates an entry with an empty text for each noted id, and Apply writes those. The
    // view's other lists stay empty, so visibility, enabling and check boxes survive a time-out.
    tzkstatus::PageView empty;
    for (int id : m_cleared) empty.texts[id].clear();
    Apply(empty);
}

// ---- network ----

CTzkStatusTabNetworkDlg::CTzkStatusTabNetworkDlg() : CTzkStatusTextPage(StatusPageKind::Network, IDD)
{
    uikit::Form form(this);
    AddValue(form, "Name:", Name);
    AddValue(form, "Model:", Model);
    AddValue(form, "Ethernet:", Ethernet);
    AddValue(form, "IPv4:", Ipv4);
    AddValue(form, "IPv6:", Ipv6);
    AddValue(form, "Netmask:", Netmask);
    AddValue(form, "Gateway:", Gateway);
    AddValue(form, "DNS:", Dns);
    AddValue(form, "DHCP:", Dhcp);
    form.Stretch();
    m_initialised = true;
}

// Passes the whole device, where the other pages built here cut a block out of the status record.
void CTzkStatusTabNetworkDlg::Refresh(const CTzk1000NetAppliance& device)
{
    Apply(tzkstatus::NetworkPageView(device));
}

// ---- NTP ----

CTzkStatusTabNtpDlg::CTzkStatusTabNtpDlg() : CTzkStatusTextPage(StatusPageKind::Ntp, IDD)
{
    uikit::Form form(this);
    uikit::Form client = form.Group(QStringLiteral("NTP Client"));
    AddCheck(client, "NTP Client is enabled", NtpClientEnabled);
    AddValue(client, "Active Server:", ActiveServer);
    AddValue(client, "NTP Status:", NtpStatus);
    AddValue(client, "Last NTP Time Stamp:", LastNtpTimeStamp);
    AddValue(client, "Largest Time Adjustment:", LargestAdjustment);
    AddValue(client, "Average Time Adjustment:", AverageAdjustment);
    // The server group and its captions carry ids of their own, unlike those of the client group,
    // so a view can hide, disable or relabel the server part as a whole.
    uikit::Form server = form.Group(QStringLiteral("NTP Server"), ServerGroup);
    AddCheck(server, "NTP Server is enabled", ServerEnabled, ServerEnabledLabel);
    AddValue(server, "# of NTP Requests Serviced:", Requests, RequestsLabel);
    AddValue(server, "Server Stratum:", Stratum, StratumLabel);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabNtpDlg::Refresh(const CTzk1000NetAppliance& d)
{
    Apply(tzkstatus::NtpPageView(RecordBlock(d, tzkstatus::kNtpBlock, tzkstatus::kNtpBlockSize), d.AuthClient,
                                 d.FamilyId));
}

// ---- NENA and NMEA ----

CTzkStatusTabSerialDlg::CTzkStatusTabSerialDlg(bool nmea)
    : CTzkStatusTextPage(nmea ? StatusPageKind::Nmea : StatusPageKind::Nena, nmea ? 196 : 210), m_nmea(nmea)
{
    // Both variants build the same rows but take their ids from separate sets. Refresh gives the
    // same m_nmea to SerialPageView, whose ids must match the set chosen here.
    uikit::Form form(this);
    AddCheck(form, nmea ? "NMEA Client is enabled" : "NENA Client is enabled", nmea ? NmeaEnabled : NenaEnabled);
    AddValue(form, "Status:", nmea ? NmeaStatus : NenaStatus);
    AddValue(form, "Baud:", nmea ? NmeaBaud : NenaBaud);
    AddValue(form, "Data Bits:", nmea ? NmeaDataBits : NenaDataBits);
    AddValue(form, "Stop Bits:", nmea ? NmeaStopBits : NenaStopBits);
    AddValue(form, "Parity:", nmea ? NmeaParity : NenaParity);
    AddValue(form, "Timeout:", nmea ? NmeaTimeout : NenaTimeout);
    AddValue(form, "Max Change:", nmea ? NmeaMaxChange : NenaMaxChange);
    AddValue(form, "Last Time Stamp:", nmea ? NmeaLastTimeStamp : NenaLastTimeStamp);
    AddValue(form, "Largest Change:", nmea ? NmeaLargestChange : NenaLargestChange);
    AddValue(form, "Average Change:", nmea ? NmeaAverageChange : NenaAverageChange);
    AddValue(form, "Max Exceeded:", nmea ? NmeaMaxExceeded : NenaMaxExceeded);
    AddValue(form, "Last Message:", nmea ? NmeaLastMessage : NenaLastMessage);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabSerialDlg::Refresh(const CTzk1000NetAppliance& d)
{
    const Block block = m_nmea ? RecordBlock(d, tzkstatus::kNmeaBlock, tzkstatus::kNmeaBlockSize)
                               : RecordBlock(d, tzkstatus::kNenaBlock, tzkstatus::kNenaBlockSize);
    Apply(tzkstatus::SerialPageView(block, m_nmea, d.FamilyId));
}

// ---- GPS ----

CTzkStatusTabGpsDlg::CTzkStatusTabGpsDlg() : CTzkStatusTextPage(StatusPageKind::Gps, IDD)
{
    uikit::Form form(this);
    AddValue(form, "Lock Lost (UTC):", GpsLockLost);
    AddValue(form, "Lock Restored (UTC):", GpsLockRestored);
    uikit::Form lists = form.Row();
    // The ids are written with their full namespace because the class has methods called
    // ReceiverList and SatelliteList, which would hide the plain names.
    m_receiver = lists.Add(new QListWidget(this), tzkstatus::pageid::ReceiverList);
    m_satellites = AddSatelliteList(lists, tzkstatus::pageid::SatelliteList);
    AddValue(form, "Latitude:", Latitude);
    AddValue(form, "Longitude:", Longitude);
    AddValue(form, "Altitude:", Altitude);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabGpsDlg::Refresh(const CTzk1000NetAppliance& d)
{
    const tzkstatus::GpsView view =
        tzkstatus::GpsPageView(RecordBlock(d, tzkstatus::kGpsBlock1, tzkstatus::kGpsBlockSize), d.Record802C);
    // Items are appended below, so without emptying both lists first each refresh would repeat the
    // earlier lines.
    m_receiver->clear();
    m_satellites->clear();
    for (const std::string& line : view.receiverLines) m_receiver->addItem(QString::fromLatin1(line));
    // The tree takes ownership of the items, and its clear deletes them.
    for (const auto& [number, snr] : view.satellites)
        m_satellites->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(number), QString::fromLatin1(snr)}));
    Apply(view.page);
}

void CTzkStatusTabGpsDlg::Clear()
{
    // The lists hold items, not a text under an id in m_cleared, so the base version would leave
    // them filled.
    m_receiver->clear();
    m_satellites->clear();
    CTzkStatusTextPage::Clear();
}

// ---- time-code reader ----

CTzkStatusTabTcrDlg::CTzkStatusTabTcrDlg() : CTzkStatusTextPage(StatusPageKind::Tcr, IDD)
{
    uikit::Form form(this);
    AddLine(form, TcrType);
    AddValue(form, "Raw Timecode:", TcrRaw);
    AddValue(form, "Lock Lost:", TcrLockLost);
    AddValue(form, "Lock Restored:", TcrLockRestored);
    AddLine(form, TcrAdvanced);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabTcrDlg::Refresh(const CTzk1000NetAppliance& d)
{
    Apply(tzkstatus::TcrPageView(RecordBlock(d, tzkstatus::kTcrBlock1, tzkstatus::kTcrBlockSize)));
}

// ---- time-code generator ----

CTzkStatusTabTcgDlg::CTzkStatusTabTcgDlg(bool second)
    : CTzkStatusTextPage(second ? StatusPageKind::TcgB : StatusPageKind::TcgA, IDD), m_second(second)
{
    uikit::Form form(this);
    // This heading has no id and is not noted for clearing, so it stays after a time-out while the
    // type line below it is emptied.
    form.Label(QStringLiteral("Type of Time Code Being Generated"));
    AddLine(form, TcgType);
    AddValue(form, "Raw Time Code:", TcgRaw);
    AddCheck(form, "UTC - No Offset", TcgUtc);
    AddCheck(form, "Local", TcgLocal);
    AddCheck(form, "Custom", TcgCustom);
    AddLine(form, TcgAdvanced);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabTcgDlg::Refresh(const CTzk1000NetAppliance& d)
{
    // Both generator blocks have the same size and go through the same text function; just the
    // offset tells the two pages apart.
    const size_t at = m_second ? tzkstatus::kTcgBlock2 : tzkstatus::kTcgBlock1;
    Apply(tzkstatus::TcgPageView(RecordBlock(d, at, tzkstatus::kTcgBlockSize)));
}

// ---- pulse output ----

CTzkStatusTabPpoDlg::CTzkStatusTabPpoDlg() : CTzkStatusTextPage(StatusPageKind::Ppo, IDD)
{
    uikit::Form form(this);
    AddEdit(form, "Output Mode:", PpoMode);
    AddEdit(form, "Output State:", PpoState);
    AddEdit(form, "Output Level:", PpoLevel);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabPpoDlg::Refresh(const CTzk1000NetAppliance& d)
{
    Apply(tzkstatus::PpoPageView(RecordBlock(d, tzkstatus::kPpoBlock1, tzkstatus::kPpoBlockSize)));
}

// ---- oscillator ----

CTzkStatusTabHsoDlg::CTzkStatusTabHsoDlg() : CTzkStatusTextPage(StatusPageKind::Hso, IDD)
{
    // The rows come first because every AddValue appends its id to m_cleared, and the end of the
    // constructor replaces that list with a shorter one.
    uikit::Form form(this);
    AddValue(form, "HSO type:", HsoType);
    AddValue(form, "Current Calibration Level:", HsoCalibration);
    // The caption starts empty and is filled through its id; both texts it may take are measured
    // now so that the column keeps its width.
    AddValue(form, "", HsoAdjust, HsoAdjustLabel, {tzkstatus::kRubidiumAdjustLabel, tzkstatus::kVoltageLevelLabel});
    AddValue(form, "HSO Holdover State:", HsoHoldover);
    form.Stretch();
    // A time-out empties the calibration level and the holdover state only.
    m_cleared = {HsoCalibration, HsoHoldover};
    m_initialised = true;
}

void CTzkStatusTabHsoDlg::Refresh(const CTzk1000NetAppliance& d)
{
    // The earlier flags go back in with the new configuration, so the set builds up over
    // refreshes. It has to be updated before HsoPageView reads it, and Clear does not reset it.
    m_seen = tzkstatus::SeenOscillators(m_seen, d.Cfg1);
    Apply(tzkstatus::HsoPageView(RecordBlock(d, tzkstatus::kHsoBlock1, tzkstatus::kHsoBlockSize), m_seen, d.FamilyId,
                                 IsFirmwareAtLeast(d, 5, 22, 6)));
}

// ---- registration ----

void InstallStatusPages()
{
    // A second call would wrap the factory around itself once more, so it returns early.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The old factory is known only when SetStatusPageFactory returns, after the new one has been
    // handed over. The lambda therefore captures a shared holder that this assignment fills; a
    // captured copy of the factory would stay empty.
    auto previous = std::make_shared<StatusPageFactory>();
    *previous = SetStatusPageFactory([previous](StatusPageKind kind, const char* label) -> CTzkStatusPage* {
        // Every request creates a new page. The label is not used for the kinds listed here and
        // just travels on to the previous factory.
        switch (kind) {
        case StatusPageKind::Network: return new CTzkStatusTabNetworkDlg;
        case StatusPageKind::Ntp: return new CTzkStatusTabNtpDlg;
        case StatusPageKind::Nena: return new CTzkStatusTabNenaDlg;
        case StatusPageKind::Nmea: return new CTzkStatusTabNmeaDlg;
        case StatusPageKind::Gps: return new CTzkStatusTabGpsDlg;
        case StatusPageKind::Tcr: return new CTzkStatusTabTcrDlg;
        case StatusPageKind::TcgA: return new CTzkStatusTabTcgDlg(false);
        case StatusPageKind::TcgB: return new CTzkStatusTabTcgDlg(true);
        case StatusPageKind::Ppo: return new CTzkStatusTabPpoDlg;
        case StatusPageKind::Hso: return new CTzkStatusTabHsoDlg;
        case StatusPageKind::GnssStatus: return new CTzkStatusTabUbloxDlg;
        case StatusPageKind::GnssSatellites: return new CTzkStatusTabUblox2Dlg;
        case StatusPageKind::Ptp: return new CTzkStatusTabPtp;
        case StatusPageKind::Relays: return new CTzkStatusTabIXA20;
        case StatusPageKind::TrhmNetwork: return new CTrhmStatusTabNetworkDlg;
        case StatusPageKind::TrhmHso: return new CTrhmStatusTabHsoDlg;
        case StatusPageKind::TrhmNtp: return new CTrhmStatusTabNtpDlg;
        case StatusPageKind::TrhmPtp: return new CTrhmStatusTabPtpDlg;
        case StatusPageKind::TrhmQgate: return new CTrhmStatusTabQgateDlg;
        // Without an earlier factory an unlisted kind yields null.
        default: return *previous ? (*previous)(kind, label) : nullptr;
        }
    });
}
