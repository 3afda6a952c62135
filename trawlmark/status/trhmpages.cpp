/*
 * Builds the five status tabs that belong to the newer platform and fills them from the device
 * object. Each constructor lays out labelled fields by control id; each UpdateStatus gives one
 * status record to a pure function of trhmpagetexts.h, which returns a PageView keyed by the same
 * ids, and Apply puts that on the page. Refresh is the way in from the status window, which calls
 * it with the device's mutex held because the reply thread rewrites the records. A field and its
 * text meet only through the id, so both sides must use the same one.
 */
#include "trawlmark/status/trhmpages.h"

#include <QLabel>

#include "corvalink/tarnholm.h"
#include "trawlmark/status/trhmpagetexts.h"
#include "uikit/color.h"
#include "uikit/controlid.h"
#include "uikit/form.h"

using namespace tzkstatus::trhmid;

namespace {

// The device's option byte decides whether interface 3 counts, not the status record; the network
// and NTP pages both pass the result on to their views.
bool HasSfp(const CTarnholmNetAppliance& d) { return (d.TarnholmOptions[0] & TARNHOLM_OPTION_SFP) != 0; }

}  // namespace

void CTrhmStatusPage::Refresh(const CTzk1000NetAppliance& device)
{
    // For an object of another class the pointer cast gives null, and the page keeps what it
    // shows.
    if (const auto* newer = dynamic_cast<const CTarnholmNetAppliance*>(&device))
        UpdateStatus(*newer);
}

// ---- network ----

CTrhmStatusTabNetworkDlg::CTrhmStatusTabNetworkDlg() : CTrhmStatusPage(StatusPageKind::TrhmNetwork, IDD)
{
    uikit::Form form(this);
    AddValue(form, "Name:", NetName);
    AddValue(form, "Model:", NetModel);
    struct Interface {
        const char* title;
        int group, mac, ipv6, ipv4, netmask, gateway, dns, dhcp;
        int labels[8];
    };
    // Only interface 3 has ids for its group and labels, because TrhmNetworkPageView greys those
    // and no others; -1 stands where no id is needed. The labels are in the order of the AddValue
    // calls below, so labels[3] must stay the netmask label.
    const Interface interfaces[3] = {
        {"[ Interface 1 Status ]", -1, Mac1, Ipv6_1, Ipv4_1, Netmask1, Gateway1, Dns1, Dhcp1, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"[ Interface 2 Status ]", -1, Mac2, Ipv6_2, Ipv4_2, Netmask2, Gateway2, Dns2, Dhcp2, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"[ Interface 3 Status ]", If3Group, Mac3, Ipv6_3, Ipv4_3, Netmask3, Gateway3, Dns3, Dhcp3,
         {If3MacLabel, If3Ipv6Label, If3Ipv4Label, If3NetmaskLabel, If3GatewayLabel, If3DnsLabel, If3DhcpLabel, -1}},
    };
    uikit::Form row = form.Row();
    for (const Interface& i : interfaces) {
        uikit::Form group = row.Group(QString::fromLatin1(i.title), i.group);
        AddValue(group, "MAC:", i.mac, i.labels[0]);
        AddValue(group, "IPv6:", i.ipv6, i.labels[1]);
        AddValue(group, "IPv4:", i.ipv4, i.labels[2]);
        AddValue(group, "Netmask:", i.netmask, i.labels[3]);
        AddValue(group, "Gateway:", i.gateway, i.labels[4]);
        AddValue(group, "DNS:", i.dns, i.labels[5]);
        AddValue(group, "DHCP:", i.dhcp, i.labels[6]);
    }
    form.Stretch();
    m_initialised = true;
}

void CTrhmStatusTabNetworkDlg::UpdateStatus(const CTarnholmNetAppliance& d)
{
    Apply(tzkstatus::TrhmNetworkPageView(d.Status215, d.ModelName, HasSfp(d)));
}

// ---- oscillator ----

CTrhmStatusTabHsoDlg::CTrhmStatusTabHsoDlg() : CTrhmStatusPage(StatusPageKind::TrhmHso, IDD)
{
    uikit::Form form(this);
    AddValue(form, "HSO Type:", tzkstatus::trhmid::HsoType);
    AddValue(form, "Phase Offset (ns):", HsoPhase);
    AddValue(form, "Frequency Drift (ps/s):", HsoDrift);
    AddValue(form, "Calibration Voltage:", HsoVoltage);
    AddValue(form, "HSO State:", HsoState);
    form.Stretch();
    m_initialised = true;
}

void CTrhmStatusTabHsoDlg::UpdateStatus(const CTarnholmNetAppliance& d)
{
    // The view is kept in a variable because the colour is worked out from the same text that
    // Apply shows.
    const tzkstatus::PageView view = tzkstatus::TrhmHsoPageView(d.Status216);
    Apply(view);
    // The search starts at this page because ids are unique only within a page: HsoState is 2065,
    // and so is Dns2 on the network page.
    if (auto* state = uikit::FindControl<QLabel>(this, HsoState)) {
        // A changed copy of the label's own palette goes back, so that just the text colour
        // differs.
        QPalette palette = state->palette();
        palette.setColor(QPalette::WindowText, uikit::FromColorRef(tzkstatus::TrhmHsoStateColour(view.At(HsoState))));
        state->setPalette(palette);
    }
}

// ---- NTP ----

CTrhmStatusTabNtpDlg::CTrhmStatusTabNtpDlg() : CTrhmStatusPage(StatusPageKind::TrhmNtp, IDD)
{
    uikit::Form form(this);
    uikit::Form row = form.Row();
    uikit::Form server = row.Group(QStringLiteral("[ Server ]"));
    AddCheck(server, "Enabled: ", SrvEnabled);
    AddValue(server, "Stratum: ", SrvStratum);
    AddValue(server, "Requests: ", SrvRequests);
    AddCheck(server, "Interface 1: ", SrvIf1);
    AddCheck(server, "Interface 2: ", SrvIf2);
    // Interface 3's label has an id of its own here and in the client group, so that the NTP view
    // can grey it when the SFP option is missing.
    AddCheck(server, "Interface 3: ", SrvIf3, SrvIf3Label);
    AddCheck(server, "Broadcast: ", SrvBroadcast);
    AddValue(server, "Address: ", SrvBroadcastAddress);
    AddValue(server, "Interval: ", SrvInterval);
    AddCheck(server, "Manycast: ", SrvManycast);
    AddValue(server, "Address: ", SrvManycastAddress);
    uikit::Form client = row.Group(QStringLiteral("[ Client ]"));
    AddCheck(client, "Enabled: ", CliEnabled);
    AddCheck(client, "Locked: ", CliLocked);
    AddValue(client, "Server:  ", CliServer);
    AddValue(client, "Stratum: ", CliStratum);
    AddCheck(client, "Interface 1: ", CliIf1);
    AddCheck(client, "Interface 2: ", CliIf2);
    AddCheck(client, "Interface 3: ", CliIf3, CliIf3Label);
    AddCheck(client, "Broadcast: ", CliBroadcast);
    AddValue(client, "Address: ", CliBroadcastAddress);
    AddCheck(client, "Manycast: ", CliManycast);
    AddValue(client, "Address: ", CliManycastAddress);
    uikit::Form stats = form.Group(QStringLiteral("Stats"));
    AddValue(stats, "Offset: ", StatOffset);
    AddValue(stats, "Delay: ", StatDelay);
    AddValue(stats, "Dispersion:  ", StatDispersion);
    AddValue(stats, "Jitter:  ", StatJitter);
    form.Stretch();
    m_initialised = true;
}

void CTrhmStatusTabNtpDlg::UpdateStatus(const CTarnholmNetAppliance& d)
{
    Apply(tzkstatus::TrhmNtpPageView(d.Status217, HasSfp(d)));
}

// ---- PTP ----

CTrhmStatusTabPtpDlg::CTrhmStatusTabPtpDlg() : CTrhmStatusPage(StatusPageKind::TrhmPtp, IDD)
{
    uikit::Form form(this);
    AddValue(form, "Status: ", PtpStatus);
    AddValue(form, "Clock Type: ", PtpClockType);
    AddValue(form, "Servo State: ", PtpServo);
    AddValue(form, "Path Delay (ns): ", PtpPathDelay);
    AddValue(form, "Current Offset (ns): ", PtpOffset);
    AddValue(form, "Mean Offset (ns): ", PtpMeanOffset);
    AddValue(form, "RMS Offset (ns): ", PtpRmsOffset);
    AddValue(form, "Std. Deviation (ns): ", PtpDeviation);
    AddValue(form, "Frequency Adjustment (ppb): ", PtpFrequency);
    AddValue(form, "Step Count: ", PtpSteps);
    uikit::Form ports = form.Group(QStringLiteral("[ Port State ]"));
    for (int port = 1; port <= 3; ++port) {
        // Port n has the ids n - 1 above those of port 1: port 2 gets label 2155, state 2152,
        // fault label 2176 and fault count 2158.
        const tzkstatus::TrhmPtpPortIds ids = tzkstatus::TrhmPtpPortControls(port);
        uikit::Form line = ports.Row();
        line.Label(QStringLiteral("Port %1: ").arg(port), ids.label);
        line.Label(QString(), ids.state)->setMinimumWidth(110);
        line.Label(QStringLiteral("Fault Count: "), ids.faultLabel);
        line.Label(QString(), ids.faults);
        line.Stretch();
        // These labels are made directly and not through AddValue, so the two that hold values are
        // entered in m_cleared by hand; the fixed captions stay out of it.
        m_cleared.push_back(ids.state);
        m_cleared.push_back(ids.faults);
    }
    form.Stretch();
    m_initialised = true;
}

void CTrhmStatusTabPtpDlg::UpdateStatus(const CTarnholmNetAppliance& d)
{
    Apply(tzkstatus::TrhmPtpPageView(d.Status218));
}

// ---- Quillgates ----

CTrhmStatusTabQgateDlg::CTrhmStatusTabQgateDlg() : CTrhmStatusPage(StatusPageKind::TrhmQgate, IDD)
{
    uikit::Form form(this);
    for (int port = 0; port < 4; ++port) {
        uikit::Form group = form.Group(QStringLiteral("[ Port %1 ]").arg(port + 1));
        // The four signal labels have consecutive ids, 2168 to 2171, and TrhmQgatePageView counts
        // up from QgatePort1 in the same way.
        AddValue(group, "Signal: ", QgatePort1 + port);
    }
    form.Stretch();
    m_initialised = true;
}

void CTrhmStatusTabQgateDlg::UpdateStatus(const CTarnholmNetAppliance& d)
{
    Apply(tzkstatus::TrhmQgatePageView(d.Status219));
}
