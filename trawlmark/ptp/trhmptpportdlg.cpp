/*
 * Shows and edits the port records of a PTP block, one tab page for each interface shown. The
 * dialog owns the block copy; a page keeps no block, only controls, which Fill loads from one port
 * record and Entry reads back as the fields the person touched. OnInitDialog has to create the
 * pages before filling them, and OnOK runs each page's entry through CheckPtpPort on one scratch
 * block that replaces the copy only if every page passes.
 */
#include "trawlmark/ptp/trhmptpportdlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "trawlmark/ptp/ptpwidgets.h"
#include "uikit/form.h"

using namespace reference;

// Builds the controls in two columns and leaves them empty. The page does not know its interface
// number; Fill gets it as an argument and does not keep it.
CTrhmPtpPortTabDlg::CTrhmPtpPortTabDlg(QWidget* parent) : CTabPageZmk(parent)
{
    uikit::Form form(this);
    uikit::Form columns = form.Row();
    // Both column layouts start without a parent; addLayout below makes them children of the row's
    // layout, which then owns them.
    uikit::Form left(new QVBoxLayout, this);
    uikit::Form right(new QVBoxLayout, this);
    columns.Layout()->addLayout(left.Layout());
    columns.Layout()->addLayout(right.Layout());

    // Takes the column as a parameter, so the same helper adds number fields on the left and on
    // the right.
    const auto number = [](uikit::Form& column, const char* label, int id, NumberSign sign) {
        uikit::Form row = column.Field(QString::fromLatin1(label));
        return AddNumberEdit(row, id, sign);
    };
    // In this box and the next two, the item data is the byte stored in the port record, so the
    // texts or their order can change without changing what is stored.
    m_transport = left.Field(QStringLiteral("Network Transport:")).Combo(IDC_TRANSPORT);
    m_transport->addItem(QStringLiteral("IPv4/Multicast"), ptpport::kTransportIpv4);
    m_transport->addItem(QStringLiteral("Layer 2 (802.3)"), ptpport::kTransportLayer2);
    m_delayMechanism = left.Field(QStringLiteral("Delay Mechanism:")).Combo(IDC_DELAY_MECHANISM);
    m_delayMechanism->addItem(QStringLiteral("End-to-End"), ptpport::kEndToEnd);
    m_delayMechanism->addItem(QStringLiteral("Peer-to-Peer"), ptpport::kPeerToPeer);
    m_delayMechanism->addItem(QStringLiteral("Auto"), ptpport::kAuto);
    m_announceReceiptTimeout = number(left, "Announce receipt timeout (messages):", IDC_ANNOUNCE_RECEIPT_TIMEOUT,
                                      NumberSign::Unsigned);
    m_delayResponseTimeout = number(left, "Delay response timeout (messages):", IDC_DELAY_RESPONSE_TIMEOUT,
                                    NumberSign::Unsigned);
    m_announceInterval = number(left, "Announce Interval (2^x seconds):", IDC_ANNOUNCE_INTERVAL, NumberSign::Signed);
    m_syncInterval = number(left, "Sync Interval (2^x seconds):", IDC_SYNC_INTERVAL, NumberSign::Signed);
    m_delayAsymmetry = number(left, "Delay asymmetry (ns):", IDC_DELAY_ASYMMETRY, NumberSign::Signed);
    m_hybridE2e = left.Field(QStringLiteral("Hybrid end-to-end:")).Check(IDC_HYBRID_E2E, QString());
    m_inhibitMulticast = left.Field(QStringLiteral("Inhibit multicast:")).Check(IDC_INHIBIT_MULTICAST, QString());

    m_unicastListen = right.Field(QStringLiteral("Unicast listen:")).Check(IDC_UNICAST_LISTEN, QString());
    m_unicastTable = right.Field(QStringLiteral("Unicast table:")).Combo(IDC_UNICAST_TABLE);
    // Table numbers are stored from 1, with 0 for no table, so a stored 3 selects the item "3".
    m_unicastTable->addItem(QStringLiteral("None"), 0);
    for (int table = 1; table <= static_cast<int>(kPtpUnicastTableCount); ++table)
        m_unicastTable->addItem(QString::number(table), table);
    m_requestDuration = number(right, "Unicast request duration:", IDC_REQUEST_DURATION, NumberSign::Signed);
    m_telecomLocalPriority = number(right, "Telecom Local Priority:", IDC_TELECOM_LOCAL_PRIORITY, NumberSign::Signed);
    m_powerGrandmasterId = number(right, "Power Grandmaster ID:", IDC_POWER_GRANDMASTER_ID, NumberSign::Signed);
    m_powerTotalInaccuracy =
        number(right, "Power Total Time Inaccuracy (ns):", IDC_POWER_TOTAL_INACCURACY, NumberSign::Signed);
    m_powerGrandmasterInaccuracy =
        number(right, "Power Grandmaster Inaccuracy (ns):", IDC_POWER_GRANDMASTER_INACCURACY, NumberSign::Signed);
    m_powerNetworkInaccuracy =
        number(right, "Power Network Time Inaccuracy (ns):", IDC_POWER_NETWORK_INACCURACY, NumberSign::Signed);
    // The left column has nine rows and the right one eight; the stretch at each end takes up
    // spare height, so the rows stay together at the top.
    left.Stretch();
    right.Stretch();
}

// Loads every control from one port record. The block is only read, and the page keeps no
// reference to it.
void CTrhmPtpPortTabDlg::Fill(corva::ConstByteSpan block, int port)
{
    using namespace ptpport;
    // Start of this port's record; the ptpport offsets below are relative to it, while the profile
    // further down is read from the block as a whole.
    const size_t at = PtpPortOffset(port);
    // The long long parameter holds every width shown here, from a signed byte to a signed 64-bit
    // asymmetry and an unsigned 32-bit duration, without changing the value.
    const auto show = [](QLineEdit* edit, long long value) { SetQuietText(edit, QString::number(value)); };
    SelectByData(m_transport, corva::u8(block, at + kTransport));
    SelectByData(m_delayMechanism, corva::u8(block, at + kDelayMechanism));
    show(m_announceReceiptTimeout, corva::u8(block, at + kAnnounceReceiptTimeout));
    show(m_delayResponseTimeout, corva::u8(block, at + kDelayResponseTimeout));
    // Intervals are powers of two in a signed byte: FD hex shows as -3, which is 2^-3 or 0.125
    // seconds. Without the cast it would show as 253.
    show(m_announceInterval, static_cast<int8_t>(corva::u8(block, at + kAnnounceInterval)));
    show(m_syncInterval, static_cast<int8_t>(corva::u8(block, at + kSyncInterval)));
    show(m_delayAsymmetry, static_cast<int64_t>(corva::le64(block, at + kDelayAsymmetry)));
    // The duration is 32 bits on the device; shown whole, so an edit never changes it.
    show(m_requestDuration, corva::le32(block, at + kRequestDuration));
    // The three check boxes differ only in box and offset. Any nonzero byte shows as checked, and
    // the blocker, made anew in each pass, keeps setChecked from sending signals.
    for (auto [box, offset] : {std::pair{m_hybridE2e, kHybridE2e}, std::pair{m_inhibitMulticast, kInhibitMulticast},
                               std::pair{m_unicastListen, kUnicastListen}}) {
        const QSignalBlocker quiet(box);
        box->setChecked(corva::u8(block, at + offset) != 0);
    }
    // A stored number above the last table has no item to select; if the person leaves the box
    // alone, OnOK keeps that byte.
    SelectByData(m_unicastTable, corva::u8(block, at + kUnicastTable));
    show(m_telecomLocalPriority, corva::u8(block, at + kTelecomLocalPriority));
    show(m_powerGrandmasterId, corva::le16(block, at + kPowerGrandmasterId));
    // The three inaccuracies are signed 32-bit values, so four FF bytes show as -1; the
    // grandmaster ID above is unsigned and shows up to 65535.
    show(m_powerTotalInaccuracy, static_cast<int32_t>(corva::le32(block, at + kPowerTotalInaccuracy)));
    show(m_powerGrandmasterInaccuracy, static_cast<int32_t>(corva::le32(block, at + kPowerGrandmasterInaccuracy)));
    show(m_powerNetworkInaccuracy, static_cast<int32_t>(corva::le32(block, at + kPowerNetworkInaccuracy)));

    // Which fields can be edited depends on the profile of the whole block, so it is the same on
    // every page. The fields are filled before this, so a disabled one still shows its stored
    // value.
    const PtpPortEditable editable = PtpPortEditableFields(PtpBlockProfile(block));
    m_telecomLocalPriority->setEnabled(editable.telecomLocalPriority);
    m_powerGrandmasterId->setEnabled(editable.powerGrandmasterId);
    m_powerGrandmasterInaccuracy->setEnabled(editable.powerGrandmasterInaccuracy);
    m_powerNetworkInaccuracy->setEnabled(editable.powerNetworkInaccuracy);
    m_powerTotalInaccuracy->setEnabled(editable.powerTotalInaccuracy);
}

// Collects the touched fields without checking them. Numbers go out as text and choices as item
// data; CheckPtpPort does the parsing and the range checks. A new control has to be added here as
// well as in Fill and BytesWritten, or its edits are lost on OK.
PtpPortEntry CTrhmPtpPortTabDlg::Entry() const
{
    PtpPortEntry e;
    e.transport = ActedData(m_transport);
    e.delayMechanism = ActedData(m_delayMechanism);
    e.announceReceiptTimeout = ActedText(m_announceReceiptTimeout);
    e.delayResponseTimeout = ActedText(m_delayResponseTimeout);
    e.announceInterval = ActedText(m_announceInterval);
    e.syncInterval = ActedText(m_syncInterval);
    e.delayAsymmetry = ActedText(m_delayAsymmetry);
    e.hybridE2e = ActedCheck(m_hybridE2e);
    e.inhibitMulticast = ActedCheck(m_inhibitMulticast);
    e.unicastListen = ActedCheck(m_unicastListen);
    e.requestDuration = ActedText(m_requestDuration);
    e.unicastTable = ActedData(m_unicastTable);
    e.telecomLocalPriority = ActedText(m_telecomLocalPriority);
    e.powerGrandmasterId = ActedText(m_powerGrandmasterId);
    e.powerGrandmasterInaccuracy = ActedText(m_powerGrandmasterInaccuracy);
    e.powerNetworkInaccuracy = ActedText(m_powerNetworkInaccuracy);
    e.powerTotalInaccuracy = ActedText(m_powerTotalInaccuracy);
    return e;
}

// Takes its own copy of the block and makes an empty tab control. There are no pages yet: Page()
// returns null until OnInitDialog has run.
CTrhmPtpPortDlg::CTrhmPtpPortDlg(QWidget* parent, const PtpBlock& block) : uikit::Dialog(parent), m_block(block)
{
    setWindowTitle(QStringLiteral("PTP - Port Settings"));
    uikit::Form form(this);
    m_tabs = form.Add(new CTabCtrlZmk(this));
    m_tabs->setMinimumSize(640, 360);
    form.OkCancel();
}

void CTrhmPtpPortDlg::OnInitDialog()
{
    // Has to come first, as it puts the pages into m_pages, which the loop below reads through
    // Page().
    AddNumberedPages(*m_tabs, this, "Interface", m_pages);
    // Interfaces count from 1, while m_pages counts from 0; Page() does the conversion, so
    // interface 1 is m_pages[0].
    for (int port = 1; port <= kPtpShownPorts; ++port)
        Page(port)->Fill(m_block, port);
}

// Builds the map from one table of fields, repeated for each port shown: 17 controls with three
// byte ranges each.
std::optional<uikit::WrittenBytes> CTrhmPtpPortDlg::BytesWritten() const
{
    using namespace ptpport;
    using Page = CTrhmPtpPortTabDlg;
    // Each page has the same control ids: a control's entry names its field in every port
    // shown, since an id alone does not tell the pages apart.
    struct Field {
        // The offset is counted from the start of a port record; the loop below adds PtpPortOffset
        // to place it in the whole block.
        int id;
        size_t at;
        size_t size;
    };
    // In this function Page is the alias for the page type, which hides the Page(port) method.
    // Each size has to match the width Fill reads at that offset, such as 8 for the asymmetry and
    // 2 for the grandmaster ID.
    const Field fields[] = {
        {Page::IDC_TRANSPORT, kTransport, 1},
        {Page::IDC_DELAY_MECHANISM, kDelayMechanism, 1},
        {Page::IDC_ANNOUNCE_RECEIPT_TIMEOUT, kAnnounceReceiptTimeout, 1},
        {Page::IDC_DELAY_RESPONSE_TIMEOUT, kDelayResponseTimeout, 1},
        {Page::IDC_ANNOUNCE_INTERVAL, kAnnounceInterval, 1},
        {Page::IDC_SYNC_INTERVAL, kSyncInterval, 1},
        {Page::IDC_DELAY_ASYMMETRY, kDelayAsymmetry, 8},
        {Page::IDC_HYBRID_E2E, kHybridE2e, 1},
        {Page::IDC_INHIBIT_MULTICAST, kInhibitMulticast, 1},
        {Page::IDC_UNICAST_LISTEN, kUnicastListen, 1},
        {Page::IDC_UNICAST_TABLE, kUnicastTable, 1},
        {Page::IDC_REQUEST_DURATION, kRequestDuration, 4},
        {Page::IDC_TELECOM_LOCAL_PRIORITY, kTelecomLocalPriority, 1},
        {Page::IDC_POWER_GRANDMASTER_ID, kPowerGrandmasterId, 2},
        {Page::IDC_POWER_TOTAL_INACCURACY, kPowerTotalInaccuracy, 4},
        {Page::IDC_POWER_GRANDMASTER_INACCURACY, kPowerGrandmasterInaccuracy, 4},
        {Page::IDC_POWER_NETWORK_INACCURACY, kPowerNetworkInaccuracy, 4},
    };
    uikit::WrittenBytes map;
    for (const Field& f : fields) {
        std::vector<uikit::RecordBytes> bytes;
        // For the request duration, for example, this gives three ranges of 4 bytes, one in each
        // port's record.
        for (int port = 1; port <= kPtpShownPorts; ++port)
            bytes.push_back({"TRHMPTP_CFG", PtpPortOffset(port) + f.at, f.size});
        map.push_back({f.id, bytes});
    }
    return map;
}

bool CTrhmPtpPortDlg::OnOK()
{
    // One scratch block runs through all ports. If interface 2 is refused, what interface 1 had
    // already put into it is dropped too, so m_block never holds part of the pages.
    PtpBlock scratch = m_block;
    for (int port = 1; port <= kPtpShownPorts; ++port) {
        // Every field left alone keeps the block's bytes, unchecked.
        if (const PtpCheckResult refusal = CheckPtpPort(scratch, port, Page(port)->Entry())) {
            // Stops at the first refusal; later interfaces are not checked until the person
            // presses OK again.
            ShowPtpRefusal(this, *refusal);
            return false;
        }
    }
    m_block = scratch;
    return true;
}
