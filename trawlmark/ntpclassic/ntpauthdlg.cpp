/*
 * Puts one side's MD5 switches and key numbers beside the fifteen key rows and takes the edits in
 * two stages. A derived constructor hands Build its lists of control ids and record bytes, and
 * OnInitDialog fills the controls from the dialog's copies. Box clicks write into those copies at
 * once, while typed text stays in the edits until OnOK. OnOK runs CheckAuthentication on scratch
 * copies and keeps them only when nothing is refused.
 */
#include "trawlmark/ntpclassic/ntpauthdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/acted.h"
#include "uikit/form.h"

namespace clockconfig {

// The derived class's m_record does not exist yet while this base is constructed, so the controls
// cannot be bound to it here. The derived constructor's body calls Build once the record is
// initialised.
NtpAuthDlgBase::NtpAuthDlgBase(QWidget* parent, const CTzk1000NetAppliance& device, AuthSide side,
                               const AuthKeyTable& keys)
    : uikit::Dialog(parent), m_limits(KeyLimitsOf(side, device)), m_keys(keys)
{
}

void NtpAuthDlgBase::Build(corva::ByteSpan switches, const std::vector<SwitchBox>& boxes,
                           const std::vector<KeyNumberEdit>& numbers)
{
    // This is a view and not a copy: clicks and OnOK write through it into the derived dialog's
    // m_record, which Switches() returns.
    m_switches = switches;
    uikit::Form form(this);
    // The switches beside the fifteen keys, not above them: stacked, the window was taller
    // than a 1366x768 screen leaves.
    uikit::Form sides = form.Row();
    {
        uikit::Form column = sides.Column();
        uikit::Form group = column.Group(QStringLiteral("Authentication"));
        for (const SwitchBox& box : boxes) {
            QCheckBox* check = group.Check(box.id, QString::fromLatin1(box.text));
            // A hidden box still gets its control, so it is filled and listed in BytesWritten like
            // the visible ones.
            check->setVisible(!box.hidden);
            m_boxes.emplace_back(check, box);
            // `box` is captured by value because the list it comes from is a temporary of the
            // constructor's call and is gone by the time of a click.
            connect(check, &QCheckBox::clicked, this, [this, box](bool on) {
                corva::setU8(m_switches, box.byte, on ? 1 : 0);
                // Offset 0 stands for no second byte. Ticking the client's primary box writes 1 to
                // bytes 12 and 13, and unticking it writes 0 to both.
                if (box.alsoByte)
                    corva::setU8(m_switches, box.alsoByte, on ? 1 : 0);
            });
        }
        // OnOK pairs m_numbers[s] with SidesOf()[s] by position, so this list must keep the order
        // of the sides.
        for (const KeyNumberEdit& number : numbers) {
            uikit::Form row = group.Field(QString::fromLatin1(number.label));
            m_numbers.emplace_back(row.Edit(number.id), number);
        }
        column.Stretch();
    }
    {
        uikit::Form group = sides.Group(QStringLiteral("MD5 Keys"));
        auto* grid = new QGridLayout;
        group.Layout()->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Key #"), group.Host()), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Trusted"), group.Host()), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Key"), group.Host()), 0, 2);
        // Row 0 holds the headings, so key k sits in row k + 1 and is labelled with its number: k
        // = 0 shows as 1, k = 14 as 15.
        for (size_t k = 0; k < kAuthKeyCount; ++k) {
            const int row = static_cast<int>(k + 1);
            grid->addWidget(new QLabel(QString::number(k + 1), group.Host()), row, 0);
            m_trusted[k] = uikit::SetControlId(new QCheckBox(group.Host()), TrustedId(k));
            grid->addWidget(m_trusted[k], row, 1);
            m_keyEdits[k] = uikit::SetControlId(new QLineEdit(group.Host()), KeyId(k));
            // The edit takes more characters than either stored form holds, so the device's key
            // length is enforced by the check at OK and not here.
            m_keyEdits[k]->setMaxLength(static_cast<int>(kKeyEditMaxLength));
            grid->addWidget(m_keyEdits[k], row, 2);
            connect(m_trusted[k], &QCheckBox::clicked, this, [this, k](bool on) { OnTrustedClicked(k, on); });
        }
    }
    form.OkCancel();
}

void NtpAuthDlgBase::OnInitDialog()
{
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        QSignalBlocker block(m_trusted[k]);
        m_trusted[k]->setChecked(KeyTrusted(m_keys, k));
        m_keyEdits[k]->setText(QString::fromLatin1(KeyText(m_keys, k)));
    }
    for (auto& [edit, number] : m_numbers) {
        const uint8_t value = corva::u8(m_switches, number.byte);
        // Key number 0 is shown as an empty edit, while 7 shows as "7".
        edit->setText(value ? QString::number(value) : QString());
    }
    for (auto& [check, box] : m_boxes) {
        QSignalBlocker block(check);
        // A nonzero byte shows as ticked, but filling does not rewrite it; the byte becomes 0 or 1
        // when its box is clicked.
        check->setChecked(corva::u8(m_switches, box.byte) != 0);
    }
}

void NtpAuthDlgBase::OnTrustedClicked(size_t k, bool checked) { SetKeyTrusted(m_keys, k, checked); }

std::optional<uikit::WrittenBytes> NtpAuthDlgBase::BytesWritten() const
{
    const std::string record = m_limits.side == AuthSide::Server ? "AUTH_SERVER" : "AUTH_CLIENT";
    uikit::WrittenBytes map;
    for (const auto& [check, box] : m_boxes) {
        std::vector<uikit::RecordBytes> bytes{{record, box.byte, 1}};
        if (box.alsoByte)
            bytes.push_back({record, box.alsoByte, 1});
        map.push_back({box.id, bytes});
    }
    for (const auto& [edit, number] : m_numbers)
        map.push_back({number.id, {{record, number.byte, 1}}});
    // The key table in the device's own form: each entry a key number, the trusted flag and
    // the text (a long entry ends in a zero byte); an edited text also sets the number.
    const size_t entrySize = m_limits.longKeys ? kLongKeyEntrySize : kShortKeyEntrySize;
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        // For k = 2 a long entry starts at 12 + 2 * 36 = 84, with its flag at 85 and 34 text bytes
        // from 86. A short one starts at 12 + 2 * 18 = 48, with its flag at 49 and 16 key bytes
        // from 50.
        const size_t at = kAuthKeyEntriesAt + k * entrySize;
        map.push_back({TrustedId(k), {{"AUTH_KEYS", at + 1, 1}}});
        map.push_back({KeyId(k), {{"AUTH_KEYS", at, 1}, {"AUTH_KEYS", at + 2, entrySize - 2}}});
    }
    return map;
}

bool NtpAuthDlgBase::OnOK()
{
    AuthEntries entries;
    for (size_t k = 0; k < kAuthKeyCount; ++k) {
        entries.keys[k] = EnteredText(m_keyEdits[k]->text());
        entries.keyEdited[k] = uikit::Acted(m_keyEdits[k]);
        entries.trustActed[k] = uikit::Acted(m_trusted[k]);
    }
    const std::span<const AuthSwitch> sides = SidesOf(m_limits.side);
    // The arrays have room for the client's three sides. The server has two, so its third slot
    // must be set to empty and not acted on, because AuthEntries starts with everything marked as
    // acted on.
    for (size_t s = 0; s < entries.keyNumbers.size(); ++s) {
        const bool offered = s < m_numbers.size() && s < sides.size();
        entries.keyNumbers[s] = offered ? EnteredText(m_numbers[s].first->text()) : std::string();
        entries.numberEdited[s] = offered && uikit::Acted(m_numbers[s].first);
        entries.md5Acted[s] = false;
        // The side's box is found by its MD5 byte and not by position, because m_boxes also holds
        // the ignore boxes and the server's client-request box, which belong to no side.
        for (const auto& [check, box] : m_boxes)
            if (offered && box.byte == sides[s].md5)
                entries.md5Acted[s] = uikit::Acted(check);
    }
    // The check writes accepted entries as it goes, so it works on copies; a refusal part way
    // through then leaves m_keys and the record as they were.
    AuthKeyTable keys = m_keys;
    std::vector<uint8_t> switches(m_switches.begin(), m_switches.end());
    if (auto refused = CheckAuthentication(m_limits, entries, keys, switches)) {
        ShowRefusal(this, *refused);
        return false;
    }
    m_keys = keys;
    std::copy(switches.begin(), switches.end(), m_switches.begin());
    return true;
}

}  // namespace clockconfig

using clockconfig::NtpAuthDlgBase;

CTzk1000NtpAuthClient::CTzk1000NtpAuthClient(QWidget* parent, const CTzk1000NetAppliance& working,
                                             const clockconfig::AuthClientRecord& switches,
                                             const clockconfig::AuthKeyTable& keys)
    : NtpAuthDlgBase(parent, working, clockconfig::AuthSide::Client, keys), m_record(switches)
{
    setWindowTitle(QStringLiteral("NTP Client Authentication"));
    // "Enable MD5 Authentication" of a side sets its ignore byte too; the ignore boxes
    // themselves are not offered.
    Build(m_record,
          {{IDC_PRIMARY_MD5, "Primary server: Enable MD5 Authentication", 12, 13, false},
           {IDC_PRIMARY_IGNORE, "Ignore Response if not authenticated", 13, 0, true},
           {IDC_SECONDARY_MD5, "Secondary server: Enable MD5 Authentication", 15, 16, false},
           {IDC_SECONDARY_IGNORE, "Ignore Response if not authenticated", 16, 0, true},
           {IDC_BROADCAST_MD5, "Broadcast/Multicast: Enable MD5 Authentication", 18, 19, false},
           {IDC_BROADCAST_IGNORE, "Ignore Response if not authenticated", 19, 0, true}},
          {{IDC_PRIMARY_KEY, "Primary server key number:", 14},
           {IDC_SECONDARY_KEY, "Secondary server key number:", 17},
           {IDC_BROADCAST_KEY, "Broadcast/Multicast key number:", 20}});
}

CTzkNtpAuthServer::CTzkNtpAuthServer(QWidget* parent, const CTzk1000NetAppliance& working,
                                     const clockconfig::AuthServerRecord& switches, const clockconfig::AuthKeyTable& keys)
    : NtpAuthDlgBase(parent, working, clockconfig::AuthSide::Server, keys), m_record(switches)
{
    setWindowTitle(QStringLiteral("NTP Server Authentication"));
    // Ignoring unauthenticated requests has its own visible box here, so no box sets a second
    // byte. The client-request switch has no key number, which leaves two number edits for four
    // boxes.
    Build(m_record,
          {{IDC_CLIENT_MD5, "MD5 authentication for client requests", 12, 0, false},
           {IDC_IGNORE_UNAUTHENTICATED, "Ignore requests that are not authenticated", 13, 0, false},
           {IDC_BROADCAST_MD5, "MD5 authentication for broadcast", 14, 0, false},
           {IDC_MULTICAST_MD5, "MD5 authentication for multicast", 16, 0, false}},
          {{IDC_BROADCAST_KEY, "Broadcast key number:", 15}, {IDC_MULTICAST_KEY, "Multicast key number:", 17}});
}
