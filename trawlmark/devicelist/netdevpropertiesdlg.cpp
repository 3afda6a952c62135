/*
 * Builds a column of caption and value labels, then fills the values from the device when the
 * dialog opens. The constructor does not read the device; OnInitDialog finds the value labels by
 * control id and sets their text. The values are read once, so a later change in the device does
 * not appear in an open dialog. RunNetDevProperties ties construction and the modal run together.
 */
#include "trawlmark/devicelist/netdevpropertiesdlg.h"

#include "corvalink/builders.h"
#include "corvalink/netappliance.h"
#include "corvalink/platform/mutex.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>

CNetDevPropertiesDlg::CNetDevPropertiesDlg(QWidget* parent, std::shared_ptr<CNetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    uikit::Form form(this);
    // Adds one row and returns its value label. The caption is handed out only on request, which
    // the two DNS rows use because their captions may change later.
    auto field = [&form](const char* label, int id, QLabel** labelOut = nullptr) {
        uikit::Form row = form.Row();
        QLabel* l = row.Label(QString::fromLatin1(label));
        if (labelOut)
            *labelOut = l;
        // The id goes on the value, not the caption, so that OnInitDialog can look it up; it stays
        // empty until then.
        QLabel* value = row.Label(QString(), id);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row.Stretch();
        return value;
    };
    field("Name:", IDC_NAME);
    field("Model:", IDC_MODEL);
    field("Firmware:", IDC_FIRMWARE);
    field("Ethernet:", IDC_ETHERNET);
    field("IP:", IDC_IP);
    field("Netmask:", IDC_NETMASK);
    field("Gateway:", IDC_GATEWAY);
    field("DNS 1:", IDC_DNS_1, &m_dns1Label);
    field("DNS 2:", IDC_DNS_2, &m_dns2Label);
    field("DHCP:", IDC_DHCP);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    uikit::SetControlId(buttons->button(QDialogButtonBox::Ok), uikit::IDC_OK);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    form.Add(buttons);
}

void CNetDevPropertiesDlg::OnInitDialog()
{
    // Without a device the labels stay empty.
    if (!m_device)
        return;
    auto set = [this](int id, const std::string& text) {
        if (QLabel* value = Control<QLabel>(id))
            value->setText(QString::fromLatin1(text));
    };
    corva::TimedLock lock(m_device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    const CNetAppliance& d = *m_device;
    setWindowTitle(QString::fromLatin1(d.FamilyGroupName));
    set(IDC_NAME, d.DeviceName);
    set(IDC_MODEL, d.ModelName);
    set(IDC_FIRMWARE, StringPrintf("%u.%u.%u", unsigned(d.FirmwareVersion[0]), unsigned(d.FirmwareVersion[1]),
                                   unsigned(d.FirmwareVersion[2])));
    set(IDC_ETHERNET, d.GetMacAddressText());
    set(IDC_IP, CV_AddressToText(d.IpAddress));
    set(IDC_NETMASK, CV_AddressToText(d.Netmask));
    set(IDC_GATEWAY, CV_AddressToText(d.Gateway));
    set(IDC_DNS_1, CV_AddressToText(d.PrimaryDns));
    set(IDC_DNS_2, CV_AddressToText(d.SecondaryDns));
    set(IDC_DHCP, d.DhcpEnabled ? "Yes" : "No");
    // Must follow the general fill, since it blanks the DNS 2 value written there. The second row
    // keeps its place but shows nothing.
    if (trawlmark::HasSingleDns(d.FamilyId)) {
        m_dns1Label->setText(QStringLiteral("DNS:"));
        m_dns2Label->clear();
        set(IDC_DNS_2, std::string());
    }
}

int RunNetDevProperties(QWidget* parent, std::shared_ptr<CNetAppliance> device)
{
    // A null device gives the same result as a cancelled dialog, and no window appears.
    if (!device)
        return uikit::IDCANCEL;
    // The dialog holds its own shared reference, so the device outlives the modal run even if
    // other owners release it.
    CNetDevPropertiesDlg dialog(parent, std::move(device));
    return uikit::RunModal(dialog);
}
