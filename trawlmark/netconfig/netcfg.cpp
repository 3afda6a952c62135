/*
 * Fills a network-settings window from a device object and, at OK, puts the acted-on controls back
 * into that object. The constructor only builds controls; OnInitDialog loads their values, so the
 * object must be complete before the window runs. OnOK first checks, then stores, and when
 * ReadAgainAtOk was called beforehand it goes on to OverWhatTheDeviceHolds, which merges those
 * stored acts with a fresh reading. A field given up in that merge comes back through
 * ShowDevicesValue. The byte offsets used by BytesWritten and ShowDevicesValue must agree, since
 * they tie record bytes to controls.
 */
#include "trawlmark/netconfig/netcfg.h"

#include "corvalink/netappliance.h"
#include "corvalink/platform/mutex.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/shell/bothchanged.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

using namespace trawlmark;

namespace {

constexpr const char* kNetCfgCaller = "CNetCfg::OnOK";

// Where the controls' fields lie in the device's network record.
constexpr char kRecordName[] = "NET_CFG";
// One byte shorter than the 33-byte name field of the device object that BytesWritten also maps.
constexpr size_t kRecordNameField = 32;
// Five addresses of four bytes each fill bytes 96 to 115, so the DHCP flag follows directly at
// 116.
constexpr size_t kRecordAddressesAt = 96;
constexpr size_t kRecordDhcpAt = 116;

// The device's five addresses, in the order of the controls.
std::array<uint32_t*, kNetAddressCount> AddressFields(CNetAppliance& d)
{
    // These point into the device object itself, so storing through them changes it. One index
    // serves this array, kAddressIds, kAddressLabels and m_addresses, so their orders must stay
    // the same.
    return {&d.IpAddress, &d.Netmask, &d.Gateway, &d.PrimaryDns, &d.SecondaryDns};
}

}  // namespace

CNetCfg::CNetCfg(QWidget* parent, CNetAppliance& device) : uikit::Dialog(parent), m_device(device)
{
    setWindowTitle(QStringLiteral("Network Configuration"));
    uikit::Form form(this);
    uikit::Form nameRow = form.Field(QStringLiteral("Device Name:"));
    m_name = nameRow.Edit(IDC_DEVICE_NAME, static_cast<int>(CV_DEVICE_NAME_LENGTH));
    uikit::Form macRow = form.Field(QStringLiteral("MAC Address:"));
    m_mac = macRow.Edit(IDC_MAC_ADDRESS);
    m_mac->setReadOnly(true);
    {
        uikit::Form row = form.Row();
        m_ipv6Label = row.Label(QStringLiteral("IPv6 link-local:"), IDC_IPV6_LABEL);
        m_ipv6 = row.Edit(IDC_IPV6_ADDRESS);
        m_ipv6->setReadOnly(true);
        // The row starts hidden and OnInitDialog shows it only for a device with a usable
        // interface identifier.
        m_ipv6Label->hide();
        m_ipv6->hide();
    }
    m_dhcp = form.Check(IDC_DHCP, QStringLiteral(" Automatically obtain network configuration from DHCP/BOOTP"));
    // QCheckBox emits clicked for the person's clicks but not for setChecked, so code that sets
    // the box must call EnableAddresses itself.
    connect(m_dhcp, &QCheckBox::clicked, this, &CNetCfg::OnDhcpClicked);

    std::array<QLabel*, kNetAddressCount> addressLabels{};
    for (size_t f = 0; f < kNetAddressCount; ++f) {
        uikit::Form row = form.Row();
        // Just the two DNS labels get ids of their own and are kept as members, because
        // OnInitDialog may rename the first and hide the second.
        const int labelId = f == 3 ? IDC_PRIMARY_DNS_LABEL : f == 4 ? IDC_SECONDARY_DNS_LABEL : -1;
        QLabel* label = row.Label(QString::fromLatin1(kAddressLabels[f]), labelId);
        if (f == 3)
            m_primaryDnsLabel = label;
        if (f == 4)
            m_secondaryDnsLabel = label;
        m_addresses[f] = row.Add(new IPv4AddressEdit(this), kAddressIds[f]);
        addressLabels[f] = label;
    }
    // The fields line up in one column, whatever their labels' lengths.
    uikit::SameWidth({nameRow.Layout()->itemAt(0)->widget(), macRow.Layout()->itemAt(0)->widget(), m_ipv6Label,
                      addressLabels[0], addressLabels[1], addressLabels[2], addressLabels[3], addressLabels[4]});
    form.OkCancel();
}

void CNetCfg::OnInitDialog()
{
    corva::TimedLock lock(m_device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    if (HasIpv6InterfaceId(m_device.Ipv6InterfaceId)) {
        m_ipv6->setText(QString::fromLatin1(Ipv6LinkLocalText(m_device.Ipv6InterfaceId)));
        m_ipv6Label->show();
        m_ipv6->show();
    }
    // A name longer than the limit is shown cut, which is harmless to the stored name as long as
    // nobody edits the control.
    m_name->setText(QString::fromLatin1(m_device.DeviceName).left(static_cast<int>(CV_DEVICE_NAME_LENGTH)));
    const auto fields = AddressFields(m_device);
    for (size_t f = 0; f < kNetAddressCount; ++f)
        m_addresses[f]->SetAddress(NetworkOrderFromDotted(*fields[f]));
    m_mac->setText(QString::fromStdString(m_device.GetMacAddressText()));
    // With a single DNS server the fifth control stays in m_addresses but is hidden, so loops over
    // the five addresses need no special case.
    if (HasSingleDns(m_device.FamilyId)) {
        m_addresses[4]->hide();
        m_secondaryDnsLabel->hide();
        m_primaryDnsLabel->setText(QStringLiteral("DNS:"));
    }
    m_dhcp->setChecked(m_device.DhcpEnabled != 0);
    // Addresses can be edited only while DHCP is off; any non-zero flag counts as on.
    EnableAddresses(m_device.DhcpEnabled == 0);
}

void CNetCfg::EnableAddresses(bool enable)
{
    // OnOK goes by Acted alone and does not ask whether a control is enabled.
    for (IPv4AddressEdit* edit : m_addresses)
        edit->setEnabled(enable);
}

void CNetCfg::OnDhcpClicked(bool checked)
{
    EnableAddresses(!checked);
}

std::optional<uikit::WrittenBytes> CNetCfg::BytesWritten() const
{
    constexpr size_t kNameField = 33;
    // In "NET" the DHCP flag lies after the name and the addresses, at 33 + 4 * 5 = 53.
    uikit::WrittenBytes map{
        {IDC_DEVICE_NAME, {{"NET", 0, kNameField}, {kRecordName, 0, kRecordNameField}}},
        {IDC_DHCP, {{"NET", kNameField + 4 * kNetAddressCount, 1}, {kRecordName, kRecordDhcpAt, 1}}}};
    // For the gateway, f = 2, this gives byte 33 + 8 = 41 in "NET" and 96 + 8 = 104 in "NET_CFG".
    for (size_t f = 0; f < kNetAddressCount; ++f)
        map.push_back({kAddressIds[f], {{"NET", kNameField + 4 * f, 4}, {kRecordName, kRecordAddressesAt + 4 * f, 4}}});
    return map;
}

// Every check comes before the first store, so a refused entry leaves the working copy as it was.
// A false from the later merge differs: the acts are by then in the working copy, and the next OK
// stores them again from the controls.
bool CNetCfg::OnOK()
{
    // A field nobody touched is not written, so it is not checked either: the device keeps
    // its own bytes (a DHCP flag other than 1, a name the edit cuts, any address).
    if (uikit::Acted(m_name) && RefuseOutsideLatin1(this, m_name, QStringLiteral("The device name"),
                                                    QString::fromLatin1(kNetworkConfigurationErrorTitle)))
        return false;
    for (size_t f = 0; f < kNetAddressCount; ++f) {
        if (!uikit::Acted(m_addresses[f]))
            continue;
        // The DNS names are read from the labels on screen, so a device with one server is told
        // about "DNS:" and not "Primary DNS:".
        const QString label = f == 3 ? m_primaryDnsLabel->text() : f == 4 ? m_secondaryDnsLabel->text()
                                                                          : QString::fromLatin1(kAddressLabels[f]);
        if (m_addresses[f]->RefuseOutOfRange(this, label, QString::fromLatin1(kNetworkConfigurationErrorTitle)))
            return false;
    }
    {
        // The block ends the lock before OverWhatTheDeviceHolds runs, which takes the same mutex
        // itself and may wait for the device or the person.
        corva::TimedLock lock(m_device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        if (uikit::Acted(m_name)) {
            // Latin-1 uses one byte per character, so the cut in characters is also the limit in
            // bytes.
            const QByteArray name = m_name->text().left(static_cast<int>(CV_DEVICE_NAME_LENGTH)).toLatin1();
            m_device.DeviceName.assign(name.constData(), static_cast<size_t>(name.size()));
        }
        const auto fields = AddressFields(m_device);
        for (size_t f = 0; f < kNetAddressCount; ++f)
            if (uikit::Acted(m_addresses[f]))
                *fields[f] = DottedFromNetworkOrder(m_addresses[f]->Address());
        if (uikit::Acted(m_dhcp))
            m_device.DhcpEnabled = m_dhcp->isChecked() ? 1 : 0;
    }
    // Without a live device, OK is done once the working copy is updated.
    return !m_live || OverWhatTheDeviceHolds();
}

void CNetCfg::ReadAgainAtOk(CNetAppliance& live, const NetworkRecord& opened)
{
    // A non-null m_live is what switches on the second reading at OK; the opening record is
    // copied, the device is only pointed to.
    m_live = &live;
    m_opened = opened;
}

bool CNetCfg::OverWhatTheDeviceHolds()
{
    // What the device holds now decides the write, not what it announced when the window
    // opened: a change made on it since (its front panel, another program) may never have
    // been sent, and a copy from its address may have been damaged or forged on the way.
    const std::optional<NetworkRecord> read = displays::ReadRecordAgain<NetworkRecord>(
        this, *m_live, {CV_REPLY_ANNOUNCEMENT}, kNetCfgCaller,
        [this](NetworkRecord& found) { m_live->BuildNetworkRecord(found); }, m_opened);
    if (!read)
        return false;
    // Built after OnOK stored the acts, so it holds the person's values where they acted and the
    // opening values elsewhere.
    NetworkRecord working{};
    {
        corva::TimedLock lock(m_device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        m_device.BuildNetworkRecord(working);
    }
    // The device's value of a field the person chose to keep, shown as the window's own.
    const auto kept = [&](const uikit::RecordBytes& field) {
        {
            // The record goes into the working copy first because ShowDevicesValue reads from
            // there, and that method takes the lock itself.
            corva::TimedLock lock(m_device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
            m_device.TakeNetworkRecord(working);
        }
        ShowDevicesValue(field);
    };
    // Each field whole: the name, every address, the DHCP flag.
    if (!trawlmark::ActsOverWhatTheDeviceHolds(this, kRecordName, working, m_opened, *read,
                                               uikit::DeclaredFields(*this), kept))
        return false;
    // Only a completed merge reaches this point; the caller then builds the record it sends from
    // this working copy.
    corva::TimedLock lock(m_device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    m_device.TakeNetworkRecord(working);
    return true;
}

// Finds the control by the field's offset in the record: 0 is the name, 116 the DHCP flag, and 96
// to 115 an address.
void CNetCfg::ShowDevicesValue(const uikit::RecordBytes& field)
{
    const uikit::FillingControls filling(this);
    corva::TimedLock lock(m_device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    if (field.at == 0) {
        m_name->setText(QString::fromLatin1(m_device.DeviceName).left(static_cast<int>(CV_DEVICE_NAME_LENGTH)));
        // Once the act is forgotten, a later OK neither checks this control nor stores from it.
        uikit::ForgetActs(m_name);
    } else if (field.at == kRecordDhcpAt) {
        m_dhcp->setChecked(m_device.DhcpEnabled != 0);
        EnableAddresses(m_device.DhcpEnabled == 0);
        uikit::ForgetActs(m_dhcp);
    } else if (field.at >= kRecordAddressesAt && field.at < kRecordDhcpAt) {
        // Offset 104, for example, gives (104 - 96) / 4 = 2, the gateway.
        const size_t f = (field.at - kRecordAddressesAt) / 4;
        m_addresses[f]->SetAddress(NetworkOrderFromDotted(*AddressFields(m_device)[f]));
        uikit::ForgetActs(m_addresses[f]);
    }
}
