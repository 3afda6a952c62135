#include "trawlmark/netconfig/trhmnetcfgdlg.h"

#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/shell/bothchanged.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

using namespace trawlmark;

namespace {

const char* const kGroupTitles[kTrhmNetInterfaceCount] = {"[ Interface 1 ]", "[ Interface 2 ]", "[ Interface 3 ]"};
constexpr size_t kSfpInterface = 2;
constexpr char kTrhmNetRecord[] = "TRHMNET_CFG";
constexpr const char* kTrhmNetCfgCaller = "CTrhmNetCfgDlg::OnOK";

}  // namespace

CTrhmNetCfgDlg::CTrhmNetCfgDlg(QWidget* parent, const CTarnholmNetAppliance& device) : uikit::Dialog(parent)
{
    {
        // The caller's working copy is not shared with the reply thread, but the lock is
        // cheap and makes no assumption about that.
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        std::copy(device.NetCfg.begin(), device.NetCfg.end(), m_block.begin());
        m_held = m_block;
        m_opened = m_block;
        m_hasSfp = (device.TarnholmOptions[0] & TARNHOLM_OPTION_SFP) != 0;
    }

    setWindowTitle(QStringLiteral("Network Configuration"));
    uikit::Form form(this);
    m_name = form.Field(QStringLiteral("Device Name:")).Edit(IDC_DEVICE_NAME, static_cast<int>(kTrhmNetNameMaxLength));
    connect(m_name, &QLineEdit::textEdited, this, &CTrhmNetCfgDlg::OnNameEdited);

    uikit::Form interfaces = form.Row();
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i) {
        uikit::Form group = interfaces.Group(QString::fromLatin1(kGroupTitles[i]));
        m_groups[i] = static_cast<QGroupBox*>(group.Host());
        m_dhcp[i] = group.Check(kDhcpIds[i], QStringLiteral("Enable DHCP"));
        connect(m_dhcp[i], &QCheckBox::clicked, this, [this, i](bool checked) { OnDhcpClicked(i, checked); });
        for (size_t f = 0; f < kNetAddressCount; ++f) {
            uikit::Form row = group.Row();
            m_labels[i].push_back(row.Label(QString::fromLatin1(kAddressLabels[f])));
            m_addresses[i][f] = row.Add(new IPv4AddressEdit(group.Host()), kAddressIds[i][f]);
            connect(m_addresses[i][f], &QLineEdit::textEdited, this, [this, i, f] { OnAddressEdited(i, f); });
        }
        // The interface's fields line up in one column.
        const std::vector<QWidget*>& labels = m_labels[i];
        uikit::SameWidth({labels[0], labels[1], labels[2], labels[3], labels[4]});
    }
    form.OkCancel();
}

void CTrhmNetCfgDlg::OnInitDialog()
{
    RefreshControls();
}

void CTrhmNetCfgDlg::RefreshControls()
{
    {
        const QSignalBlocker block(m_name);
        m_name->setText(QString::fromLatin1(TrhmNetName(m_block)));
    }
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i)
        ShowInterface(i);
}

void CTrhmNetCfgDlg::ShowInterface(size_t i)
{
    const QSignalBlocker blockBox(m_dhcp[i]);
    m_dhcp[i]->setChecked(false);
    m_dhcp[i]->setEnabled(true);
    for (IPv4AddressEdit* edit : m_addresses[i]) {
        const QSignalBlocker blockEdit(edit);
        edit->setEnabled(true);
        edit->ClearAddress();
    }
    for (QWidget* label : m_labels[i])
        label->setEnabled(true);
    m_groups[i]->setEnabled(true);

    if (i == kSfpInterface && !m_hasSfp) {
        // No SFP port installed: the interface is shown, but cannot be edited.
        m_dhcp[i]->setEnabled(false);
        for (IPv4AddressEdit* edit : m_addresses[i])
            edit->setEnabled(false);
        for (QWidget* label : m_labels[i])
            label->setEnabled(false);
        m_groups[i]->setEnabled(false);
        return;
    }
    if (TrhmNetDhcp(m_block, i)) {
        m_dhcp[i]->setChecked(true);
        for (IPv4AddressEdit* edit : m_addresses[i])
            edit->setEnabled(false);
        return;
    }
    for (size_t f = 0; f < kNetAddressCount; ++f) {
        const QSignalBlocker blockEdit(m_addresses[i][f]);
        m_addresses[i][f]->SetAddress(NetworkOrderFromDotted(TrhmNetAddress(m_block, i, static_cast<NetAddress>(f))));
    }
}

void CTrhmNetCfgDlg::OnNameEdited(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    SetTrhmNetName(m_block, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void CTrhmNetCfgDlg::OnDhcpClicked(size_t interfaceIndex, bool checked)
{
    SetTrhmNetDhcp(m_block, interfaceIndex, checked);
    // Only this interface is shown again: what was typed into the others stays in sight.
    ShowInterface(interfaceIndex);
}

void CTrhmNetCfgDlg::OnAddressEdited(size_t interfaceIndex, size_t field)
{
    // An octet above 255 is never stored as another address (nor as what the text held on
    // its way there): the block keeps the device's address, the field keeps the text, and
    // OK refuses it while the field is open.
    const auto which = static_cast<NetAddress>(field);
    IPv4AddressEdit* edit = m_addresses[interfaceIndex][field];
    const uint32_t address =
        edit->IsValid() ? DottedFromNetworkOrder(edit->Address()) : TrhmNetAddress(m_held, interfaceIndex, which);
    SetTrhmNetAddress(m_block, interfaceIndex, which, address);
}

std::optional<uikit::WrittenBytes> CTrhmNetCfgDlg::BytesWritten() const
{
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{kTrhmNetRecord, offset, size}; };
    uikit::WrittenBytes map{{IDC_DEVICE_NAME, {at(kTrhmNetNameOffset, kTrhmNetNameField)}}};
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i) {
        // The DHCP bit is bit 0 of the interface's flags, least significant byte first.
        map.push_back({kDhcpIds[i], {at(TrhmNetInterfaceOffset(i), 1)}});
        for (size_t f = 0; f < kNetAddressCount; ++f)
            map.push_back({kAddressIds[i][f], {at(TrhmNetAddressOffset(i, static_cast<NetAddress>(f)), 4)}});
    }
    return map;
}

bool CTrhmNetCfgDlg::OnOK()
{
    if (uikit::Acted(m_name) && RefuseOutsideLatin1(this, m_name, QStringLiteral("The device name"),
                                                    QString::fromLatin1(kNetworkConfigurationErrorTitle)))
        return false;
    // Only what the person typed is checked: the addresses the device holds are its own, also
    // two interfaces holding the same one.
    std::array<bool, kTrhmNetInterfaceCount> entered{};
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i) {
        for (size_t f = 0; f < kNetAddressCount; ++f) {
            if (!uikit::Acted(m_addresses[i][f]))
                continue;
            const QString name = QStringLiteral("Interface %1 %2").arg(i + 1).arg(QString::fromLatin1(kAddressLabels[f]));
            if (m_addresses[i][f]->RefuseOutOfRange(this, name, QString::fromLatin1(kNetworkConfigurationErrorTitle)))
                return false;
        }
        entered[i] = uikit::Acted(m_addresses[i][static_cast<size_t>(NetAddress::Address)]);
    }
    if (HasDuplicateAddresses(m_block, entered)) {
        uikit::MessageBox(this, QString::fromLatin1(kDuplicateAddressText),
                          QString::fromLatin1(kNetworkConfigurationErrorTitle), uikit::MB_OK);
        return false;
    }
    return !m_live || OverWhatTheDeviceHolds();
}

void CTrhmNetCfgDlg::ReadAgainAtOk(CTarnholmNetAppliance& live, const NetBlock& opened)
{
    m_live = &live;
    m_opened = opened;
}

bool CTrhmNetCfgDlg::OverWhatTheDeviceHolds()
{
    // What the device holds now decides the write, not what it sent at the log-in before
    // the window opened: a change made on it since (its front panel, another program) may
    // never have been sent, and a copy from its address may have been damaged or forged on
    // the way. Its block comes again at a log-in under the key its object holds.
    const std::optional<NetBlock> read = displays::ReadRecordAgain<NetBlock>(
        this, *m_live, {CTarnholmNetAppliance::kKeyNetCfg}, kTrhmNetCfgCaller,
        [this](NetBlock& found) { found = m_live->NetCfg; }, m_opened);
    if (!read)
        return false;
    // Each field whole: the name, each interface's DHCP bit, every address.
    return trawlmark::ActsOverWhatTheDeviceHolds(this, kTrhmNetRecord, m_block, m_opened, *read,
                                                 uikit::DeclaredFields(*this),
                                                 [this](const uikit::RecordBytes& field) { ShowDevicesValue(field); });
}

void CTrhmNetCfgDlg::ShowDevicesValue(const uikit::RecordBytes& field)
{
    const uikit::FillingControls filling(this);
    if (field.at == kTrhmNetNameOffset) {
        m_name->setText(QString::fromLatin1(TrhmNetName(m_block)));
        uikit::ForgetActs(m_name);
        return;
    }
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i) {
        if (field.at == TrhmNetInterfaceOffset(i)) {
            ShowInterface(i);
            uikit::ForgetActs(m_dhcp[i]);
            return;
        }
        for (size_t f = 0; f < kNetAddressCount; ++f) {
            const auto which = static_cast<NetAddress>(f);
            if (field.at != TrhmNetAddressOffset(i, which))
                continue;
            if (m_addresses[i][f]->isEnabled())
                m_addresses[i][f]->SetAddress(NetworkOrderFromDotted(TrhmNetAddress(m_block, i, which)));
            uikit::ForgetActs(m_addresses[i][f]);
            return;
        }
    }
}
