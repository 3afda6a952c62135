#include "trawlmark/status/gnsspages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include "corvalink/tzk1000.h"
#include "trawlmark/status/gnsspagetexts.h"
#include "trawlmark/status/statustexts.h"
#include "uikit/controlid.h"
#include "uikit/form.h"

using namespace tzkstatus::gnssid;

namespace {

tzkstatus::Block GpsBlock(const CTzk1000NetAppliance& d)
{
    return tzkstatus::Block(d.StatusRecord.data() + tzkstatus::kGpsBlock1, tzkstatus::kGpsBlockSize);
}

}  // namespace

// ---- GNSS (Status) ----

CTzkStatusTabUbloxDlg::CTzkStatusTabUbloxDlg() : CTzkStatusTextPage(StatusPageKind::GnssStatus, IDD)
{
    uikit::Form form(this);
    AddValue(form, "Lock Lost (UTC):", LockLost);
    AddValue(form, "Lock Restored (UTC):", LockRestored);
    uikit::Form details = form.Group(QStringLiteral("Receiver Details"));
    m_receiver = details.Add(new QListWidget(this), Receiver);
    m_receiver->setMaximumHeight(70);
    // Two columns under the receiver's details (where it stands, what disturbs it), so the
    // page is not taller than the window's others.
    uikit::Form columns = form.Row();
    uikit::Form place = columns.Column();
    AddValue(place, "Time to First Fix:", FirstFix);
    AddValue(place, "Est. PPS accuracy:", PpsAccuracy);
    AddValue(place, "RAIM:", Raim);
    AddValue(place, "Survey In:", SurveyIn);
    AddValue(place, "Latitude:", Latitude);
    AddValue(place, "Longitude:", Longitude);
    AddValue(place, "Altitude:", Altitude);
    place.Stretch();
    uikit::Form signal = columns.Column();
    AddValue(signal, "Interference detection:", Interference);
    AddValue(signal, "Jam state:", JamState);
    // Each fixed range stands after its value, in its row: the page stays low enough for the
    // window to fit a 1366x768 screen.
    AddValue(signal, "Jam broadband threshold:", JamBroadbandThreshold, -1, {}, "(range 1dB - 15dB)");
    AddValue(signal, "Jam broadband level:", JamBroadbandLevel, -1, {}, "(range 1dB - 15dB)");
    AddValue(signal, "Jam CW threshold:", JamCwThreshold, -1, {}, "(range 1dB - 31dB)");
    AddValue(signal, "Scaled jamming indicator:", JammingIndicator, -1, {}, "(range 0 - 255)");
    AddValue(signal, "Spoof state:", SpoofState);
    AddValue(signal, "Noise / Meter Squared:", Noise, -1, {}, "(range 0 - 65535)");
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabUbloxDlg::Refresh(const CTzk1000NetAppliance& d)
{
    const tzkstatus::GnssStatusView view = tzkstatus::GnssStatusPageView(GpsBlock(d), d.GnssStatus);
    m_receiver->clear();
    for (const std::string& line : view.receiverLines) m_receiver->addItem(QString::fromLatin1(line));
    Apply(view.page);
}

// ---- GNSS (Satellites) ----

CTzkStatusTabUblox2Dlg::CTzkStatusTabUblox2Dlg() : CTzkStatusTextPage(StatusPageKind::GnssSatellites, IDD)
{
    uikit::Form form(this);
    const char* const titles[4] = {"GPS:", "GLONASS:", "GALILEO:", "BEIDOU:"};
    const int ids[4] = {GpsList, GlonassList, GalileoList, BeidouList};
    uikit::Form row = form.Row();
    for (size_t i = 0; i < 4; ++i) {
        uikit::Form column = row.Group(QString());
        column.Label(QString::fromLatin1(titles[i]));
        m_lists[i] = AddSatelliteList(column, ids[i]);
    }
    AddEdit(form, "Augmentation system(s) in use:", Augmentation);
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabUblox2Dlg::Refresh(const CTzk1000NetAppliance& d)
{
    const tzkstatus::GnssSatellitesView view = tzkstatus::GnssSatellitesPageView(d.GnssStatus);
    for (size_t i = 0; i < 4; ++i) {
        QTreeWidget* list = m_lists[i];
        list->setEnabled(view.enabled[i]);
        if (!view.lists[i])
            continue;
        list->clear();
        for (const auto& [number, snr] : *view.lists[i])
            list->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(number), QString::fromLatin1(snr)}));
    }
    tzkstatus::PageView page;
    page.texts[Augmentation] = view.augmentation;
    Apply(page);
}

// ---- first-platform PTP ----

CTzkStatusTabPtp::CTzkStatusTabPtp() : CTzkStatusTextPage(StatusPageKind::Ptp, IDD)
{
    uikit::Form form(this);
    // Two columns (this clock and its port; the grandmaster and the time it gives), so the
    // page is not taller than the window's others; their labels are only as wide as their
    // texts, leaving the values the room.
    m_labelMinimum = 0;
    uikit::Form columns = form.Row();
    uikit::Form own = columns.Column();
    uikit::Form theirs = columns.Column();
    // A clock class or accuracy with its meaning ("193, Out of holdover spec for class 14,
    // degradation B") is wider than its column: it wraps there, whole, so the page and the
    // window keep their width whatever the device reports. It takes the rest of its row, so
    // it wraps only where that is too narrow.
    const auto addWrapping = [this](uikit::Form& group, const char* label, int id) {
        QLabel* value = AddValue(group, label, id);
        value->setWordWrap(true);
        QSizePolicy policy = value->sizePolicy();
        policy.setHorizontalStretch(255);
        value->setSizePolicy(policy);
    };
    uikit::Form local = own.Group(QStringLiteral("Local Clock"));
    AddValue(local, "Clock ID:", ClockId);
    AddValue(local, "Domain:", Domain);
    addWrapping(local, "Clock class:", ClockClass);
    addWrapping(local, "Clock accuracy:", ClockAccuracy);
    AddValue(local, "Priority 1:", Priority1);
    AddValue(local, "Priority 2:", Priority2);
    AddValue(local, "Announces:", Announces);
    // The two identities are kept on the page but not shown, as on the device's own tools.
    const auto hiddenValue = [this](uikit::Form& group, const char* label, int id) {
        uikit::Form row = group.Row();
        row.Label(QString::fromLatin1(label))->hide();
        row.Label(QString(), id)->hide();
        m_cleared.push_back(id);
    };
    hiddenValue(local, "Grandmaster ID:", GrandmasterId);
    uikit::Form port = own.Group(QStringLiteral("Port"));
    hiddenValue(port, "Port ID:", PortId);
    AddValue(port, "Port state:", PortState);
    own.Stretch();
    uikit::Form master = theirs.Group(QStringLiteral("Grandmaster"));
    addWrapping(master, "Clock class:", GmClockClass);
    addWrapping(master, "Clock accuracy:", GmClockAccuracy);
    AddValue(master, "Priority 1:", GmPriority1);
    AddValue(master, "Priority 2:", GmPriority2);
    uikit::Form time = theirs.Group(QStringLiteral("Time Properties"));
    AddValue(time, "UTC offset:", UtcOffset);
    for (const auto& [label, id] : {std::pair<const char*, int>{"UTC offset valid:", UtcOffsetValid},
                                    {"Leap 59:", Leap59}, {"Leap 61:", Leap61}}) {
        QCheckBox* box = time.Check(id, QString::fromLatin1(label));
        box->setEnabled(false);
    }
    AddValue(time, "Timescale:", Timescale);
    theirs.Stretch();
    form.Stretch();
    m_initialised = true;
}

void CTzkStatusTabPtp::Refresh(const CTzk1000NetAppliance& d)
{
    Apply(tzkstatus::PtpPageView(d.PtpStatus, d.MiscCfg));
}

void CTzkStatusTabPtp::Clear()
{
    Apply(tzkstatus::PtpPageEmpty());
}
