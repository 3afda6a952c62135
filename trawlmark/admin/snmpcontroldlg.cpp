/*
 * Shows an SNMP record in form fields and turns the edited fields back into record bytes. The
 * constructor creates the controls with the firmware-dependent ones hidden, then OnInitDialog
 * fills them from m_record and picks the form in m_form, which OnOK later relies on. ENABLE and
 * DISABLE change m_record directly, whereas the other fields stay in their widgets until OnOK
 * collects them through Entries() together with flags telling which were acted on.
 * StoreSnmpEntries applies both to a scratch record, which replaces m_record and the working
 * copy's record only when it reports no refusal.
 */
#include "trawlmark/admin/snmpcontroldlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/tzk1000.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

constexpr char kUnsecuredNote[] =
    "This version of firmware does not secure the reading of data via V1 or V2.\nPlease update this device to the "
    "latest firmware release to gain that security.";
constexpr char kCommunityList[] = "0 - public\n1 - private";
constexpr char kPending[] = "PENDING";

// Latin-1 maps every byte to exactly one character, so stored text outside ASCII is shown without
// decoding errors.
QString FieldText(corva::ConstByteSpan record, size_t at)
{
    return QString::fromLatin1(SnmpFieldText(record, at));
}

// toLatin1 cannot represent characters above U+00FF, which is why OnOK checks the edited texts
// before it calls Entries().
std::string Latin1(const QLineEdit* edit)
{
    return edit->text().toLatin1().toStdString();
}

}  // namespace

CSNMPControlDlg::CSNMPControlDlg(QWidget* parent, CTzk1000NetAppliance& working)
    : uikit::Dialog(parent), m_working(working), m_record(working.Snmp)
{
    setWindowTitle(QStringLiteral("SNMP Control"));
    uikit::Form form(this);
    {
        uikit::Form row = form.Field(QStringLiteral("SNMP Agent Status:"));
        m_status = row.Edit(IDC_AGENT_STATUS);
        m_status->setReadOnly(true);
        m_enable = row.Button(IDC_ENABLE, QStringLiteral("ENABLE"));
        m_disable = row.Button(IDC_DISABLE, QStringLiteral("DISABLE"));
    }
    const int textMax = static_cast<int>(kSnmpTextMax);
    m_contact = form.Field(QStringLiteral("Contact:")).Edit(IDC_CONTACT, textMax);
    m_location = form.Field(QStringLiteral("Location:")).Edit(IDC_LOCATION, textMax);
    m_name = form.Field(QStringLiteral("Name:")).Edit(IDC_NAME, textMax);
    {
        uikit::Form community = form.Group(QStringLiteral("Community"));
        community.Label(QString::fromLatin1(kCommunityList), IDC_COMMUNITY_LIST);
        uikit::Form current = community.Field(QStringLiteral("Current Community:"), IDC_CURRENT_COMMUNITY_LABEL);
        m_currentCommunity = current.Edit(IDC_CURRENT_COMMUNITY);
        // "&&" shows one "&"; a single one would mark " " as a shortcut and vanish.
        m_v1v2Access = community.Check(IDC_V1V2_ACCESS, QStringLiteral("Enable V1 && V2 Access"));
        uikit::Form string = community.Row();
        string.Label(QStringLiteral("2"), IDC_COMMUNITY_2_LABEL);
        string.Label(QStringLiteral("V1 - 2 Community"), IDC_V1V2_COMMUNITY_LABEL);
        m_community = string.Edit(IDC_COMMUNITY, textMax);
        community.Label(QString::fromLatin1(kUnsecuredNote), IDC_UNSECURED_NOTE)->setWordWrap(true);
    }
    {
        uikit::Form traps = form.Group(QStringLiteral("Trap Receivers"));
        // Captions count from 1 while the index counts from 0. The control ids come from kTrapIds
        // because they are not consecutive: the third is 1145, between 1690 and 1692.
        for (size_t i = 0; i < kSnmpTrapCount; ++i)
            m_traps[i] = traps.Field(QStringLiteral("%1:").arg(i + 1)).Add(new IPv4AddressEdit(traps.Host()), kTrapIds[i]);
        traps.Label(QStringLiteral("Enter 0.0.0.0 to delete."));
    }
    form.Label(QStringLiteral("Spaces not allowed."));
    form.Label(QStringLiteral("SNMPv3 Encryption Mechanism:"), IDC_ENCRYPTION_LABEL);
    m_encryption = form.Combo(IDC_ENCRYPTION_LIST);
    form.OkCancel();

    // Hidden until the firmware's form shows them.
    for (int id : {IDC_COMMUNITY_LIST, IDC_CURRENT_COMMUNITY_LABEL, IDC_COMMUNITY_2_LABEL, IDC_CURRENT_COMMUNITY,
                   IDC_V1V2_COMMUNITY_LABEL, IDC_V1V2_ACCESS, IDC_UNSECURED_NOTE, IDC_COMMUNITY})
        Control(id)->hide();
    connect(m_enable, &QPushButton::clicked, this, &CSNMPControlDlg::OnEnable);
    connect(m_disable, &QPushButton::clicked, this, &CSNMPControlDlg::OnDisable);
}

// Greys out the order that matches the state: 1 disables ENABLE and 0 disables DISABLE. Any other
// byte, such as 2, leaves both available.
void CSNMPControlDlg::ShowAgentButtons(uint8_t state)
{
    m_enable->setEnabled(state != 1);
    m_disable->setEnabled(state != 0);
}

void CSNMPControlDlg::OnInitDialog()
{
    const uint8_t state = m_record[kSnmpAgentAt];
    m_status->setText(QString::fromLatin1(SnmpAgentStatusText(state)));
    ShowAgentButtons(state);
    m_contact->setText(FieldText(m_record, kSnmpContactAt));
    m_location->setText(FieldText(m_record, kSnmpLocationAt));
    m_name->setText(FieldText(m_record, kSnmpNameAt));
    m_community->setText(FieldText(m_record, kSnmpCommunityAt));
    for (size_t i = 0; i < kSnmpTrapCount; ++i)
        m_traps[i]->SetAddress(trawlmark::NetworkOrderFromDotted(SnmpTrapAddress(m_record, i)));

    // A zero byte means no mechanism to choose, so list and label disappear and the list stays
    // empty. Otherwise the byte is one more than the list index: 1 selects SHA128/AES128, 2
    // selects SHA256/AES256, and 3 or more selects nothing (-1) rather than showing a wrong
    // choice.
    const uint8_t encryption = m_record[kSnmpEncryptionAt];
    if (encryption != 0) {
        m_encryption->addItem(QStringLiteral("SHA128/AES128"));
        m_encryption->addItem(QStringLiteral("SHA256/AES256"));
        m_encryption->setCurrentIndex(encryption == 1 ? 0 : encryption == 2 ? 1 : -1);
    } else {
        m_encryption->hide();
        Control(IDC_ENCRYPTION_LABEL)->hide();
    }

    // Kept in a member because OnOK must read the access setting from the control that this form
    // shows.
    m_form = SnmpFormOf(m_working);
    switch (m_form) {
    case SnmpForm::AccessSwitch:
        Control(IDC_V1V2_ACCESS)->show();
        Control(IDC_V1V2_COMMUNITY_LABEL)->show();
        // The box is the inverse of the byte: 0 shows as ticked, any other value as unticked.
        m_v1v2Access->setChecked(m_record[kSnmpAccessAt] == 0);
        m_community->show();
        break;
    // Only the note appears in this form; the community and access controls stay hidden as the
    // constructor left them.
    case SnmpForm::UnsecuredNote:
        Control(IDC_UNSECURED_NOTE)->show();
        break;
    case SnmpForm::CommunityNumber:
        for (int id : {IDC_COMMUNITY_LIST, IDC_CURRENT_COMMUNITY_LABEL, IDC_COMMUNITY_2_LABEL, IDC_CURRENT_COMMUNITY})
            Control(id)->show();
        // The same byte that drives the tick box in the AccessSwitch form is shown here as a plain
        // decimal number.
        m_currentCommunity->setText(QString::number(m_record[kSnmpAccessAt]));
        m_community->show();
        break;
    }
}

// Takes every field, touched or not. The flags in SnmpActed, built alongside in OnOK, tell
// StoreSnmpEntries which of them the person changed.
SnmpEntries CSNMPControlDlg::Entries() const
{
    SnmpEntries entries;
    entries.community = Latin1(m_community);
    entries.v1v2Access = m_v1v2Access->isChecked();
    entries.currentCommunity = Latin1(m_currentCommunity);
    entries.contact = Latin1(m_contact);
    entries.location = Latin1(m_location);
    entries.name = Latin1(m_name);
    for (size_t i = 0; i < kSnmpTrapCount; ++i)
        entries.traps[i] = trawlmark::DottedFromNetworkOrder(m_traps[i]->Address());
    // isHidden reports an explicit hide(), which OnInitDialog uses for a zero encryption byte;
    // isVisible would also be false whenever the dialog itself is not on screen. A hidden list and
    // a list without a selection both give -1.
    entries.encryptionSelection = m_encryption->isHidden() ? -1 : m_encryption->currentIndex();
    return entries;
}

// The status reads PENDING because the order so far exists only in m_record. Pressing DISABLE
// afterwards overwrites the same byte, so the last press counts.
void CSNMPControlDlg::OnEnable()
{
    m_status->setText(QString::fromLatin1(kPending));
    m_record[kSnmpAgentAt] = 1;
    ShowAgentButtons(1);
}

// Mirror of OnEnable: it stores 0 and leaves ENABLE as the button that can be pressed. The order
// needs no flag in SnmpActed, since OnOK starts its scratch copy from m_record.
void CSNMPControlDlg::OnDisable()
{
    m_status->setText(QString::fromLatin1(kPending));
    m_record[kSnmpAgentAt] = 0;
    ShowAgentButtons(0);
}

std::optional<uikit::WrittenBytes> CSNMPControlDlg::BytesWritten() const
{
    using namespace clockconfig;
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"SNMP", offset, size}; };
    uikit::WrittenBytes map{{IDC_COMMUNITY, {at(kSnmpCommunityAt, kSnmpTextField)}},
                            {IDC_V1V2_ACCESS, {at(kSnmpAccessAt, 1)}},
                            {IDC_CURRENT_COMMUNITY, {at(kSnmpAccessAt, 1)}},
                            {IDC_CONTACT, {at(kSnmpContactAt, kSnmpTextField)}},
                            {IDC_LOCATION, {at(kSnmpLocationAt, kSnmpTextField)}},
                            {IDC_NAME, {at(kSnmpNameAt, kSnmpTextField)}},
                            {IDC_ENCRYPTION_LIST, {at(kSnmpEncryptionAt, 1)}}};
    // Receivers lie back to back at four bytes each, so the third one (i = 2) starts 8 bytes after
    // kSnmpTrapAt.
    for (size_t i = 0; i < kSnmpTrapCount; ++i)
        map.push_back({kTrapIds[i], {at(kSnmpTrapAt + 4 * i, 4)}});
    return map;
}

bool CSNMPControlDlg::OnOK()
{
    // An octet above 255 the person typed is never cut down to another address: nothing is
    // stored until it is mended.
    for (size_t i = 0; i < kSnmpTrapCount; ++i) {
        // Acted is tested first, so an address nobody touched can neither raise a message nor
        // block OK.
        if (uikit::Acted(m_traps[i]) &&
            m_traps[i]->RefuseOutOfRange(this, QStringLiteral("Trap receiver %1").arg(i + 1),
                                         QString::fromLatin1(kInvalidParameterTitle)))
            return false;
    }
    // The device keeps these texts as Latin-1 bytes: another character would become '?'.
    const std::pair<QLineEdit*, const char*> texts[] = {
        {m_community, "The community"}, {m_contact, "The contact"}, {m_location, "The location"}, {m_name, "The name"}};
    // The order of the table decides which text is reported first; the loop stops at the first
    // refusal, so one OK shows at most one of these messages.
    for (const auto& [edit, field] : texts)
        if (uikit::Acted(edit) && RefuseOutsideLatin1(this, edit, QString::fromLatin1(field),
                                                      QString::fromLatin1(kInvalidParameterTitle)))
            return false;
    SnmpActed acted;
    acted.community = uikit::Acted(m_community);
    // The tick box and the number field write the same byte, so only the one belonging to the
    // current form may count as acted on. The cast gives both branches a common type, as
    // QCheckBox* and QLineEdit* do not convert to each other.
    acted.access = uikit::Acted(m_form == SnmpForm::AccessSwitch ? static_cast<QWidget*>(m_v1v2Access) : m_currentCommunity);
    acted.contact = uikit::Acted(m_contact);
    acted.location = uikit::Acted(m_location);
    acted.name = uikit::Acted(m_name);
    for (size_t i = 0; i < kSnmpTrapCount; ++i)
        acted.traps[i] = uikit::Acted(m_traps[i]);
    acted.encryption = uikit::Acted(m_encryption);
    // Stored into a scratch copy first: a refusal leaves the dialog's record as it was.
    Record edited = m_record;
    // The refusal brings its own text and title. Returning false keeps the window open with the
    // entries still in the fields, and an earlier ENABLE or DISABLE order stays in m_record.
    if (const std::optional<EntryRefusal> refusal = StoreSnmpEntries(edited, m_form, Entries(), acted)) {
        uikit::MessageBox(this, QString::fromLatin1(refusal->text), QString::fromLatin1(refusal->title), uikit::kTopmostModal);
        return false;
    }
    m_record = edited;
    // The whole record is handed over, including an ENABLE or DISABLE order given without any
    // field being edited.
    m_working.Snmp = m_record;
    return true;
}
