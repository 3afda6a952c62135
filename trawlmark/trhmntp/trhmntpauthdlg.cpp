/*
 * Shows and edits the authentication keys of an NTP client or server, together with the settings
 * that say where a key is required. One private constructor builds the controls for both sides and
 * hides those the side does not use. OnInitDialog fills them from the two blocks through
 * NtpAuthFormOf; on OK, ReadForm gathers them into the same kind of form and StoreNtpAuthForm
 * checks it and puts it into the blocks. BytesWritten separately declares which record bytes each
 * control stands for, so it has to be kept in step with what is stored.
 */
#include "trawlmark/trhmntp/trhmntpauthdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>

#include "trawlmark/trhmntp/trhmfields.h"
#include "uikit/acted.h"
#include "uikit/form.h"

using namespace reference;

namespace {

constexpr size_t kLeftColumnKeys = 8;  // entries 1-8 on the left, 9-15 on the right
// The widest key number an entry holds (16 bits), with room for a sign typed before it.
constexpr char kWidestKeyNumber[] = "-65535";
constexpr int kLineEditTextMargin = 2;  // what a line edit leaves either side of its text
const char* const kHeadings[] = {"Key #", "Trust", "Hash", "Key (Hex String)"};

// The width at which the edit shows `widest` whole, with its frame, margins and cursor:
// narrower, it scrolls the text and the first digits go out of sight.
int WidthShowing(const QLineEdit* edit, const QString& widest)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QMargins text = edit->textMargins();
    // The text margins set on this edit are added to the fixed ones, and the last pixel is for the
    // cursor.
    const int contents =
        edit->fontMetrics().horizontalAdvance(widest) + 2 * kLineEditTextMargin + text.left() + text.right() + 1;
    // The style adds its own frame to the contents. Only the width of the answer is used; the
    // height is passed because the style wants a full size.
    return edit->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, edit->sizeHint().height()), edit)
        .width();
}

}  // namespace

// The public constructors tie the side to the type of the block, so a client block cannot be
// opened as a server's or the other way round.
CTrhmNtpAuthDlg::CTrhmNtpAuthDlg(QWidget* parent, const NtpAuthBlock& keys, const NtpClientBlock& client)
    : CTrhmNtpAuthDlg(parent, Side::Client, keys, client)
{
}

CTrhmNtpAuthDlg::CTrhmNtpAuthDlg(QWidget* parent, const NtpAuthBlock& keys, const NtpServerBlock& server)
    : CTrhmNtpAuthDlg(parent, Side::Server, keys, server)
{
}

// The NTP block arrives as plain bytes and is copied, which lets one constructor serve both block
// types. From here on only m_side tells how those bytes are laid out.
CTrhmNtpAuthDlg::CTrhmNtpAuthDlg(QWidget* parent, Side side, const NtpAuthBlock& keys, corva::ConstByteSpan ntp)
    : uikit::Dialog(parent), m_side(side), m_keys(keys), m_ntp(ntp.begin(), ntp.end())
{
    uikit::Form form(this);
    {
        auto* table = new QGroupBox(QStringLiteral("Keys"), this);
        form.Add(table);
        auto* grid = new QGridLayout(table);
        for (int column = 0; column < 2; ++column)
            for (int h = 0; h < 4; ++h)
                grid->addWidget(new QLabel(QString::fromLatin1(kHeadings[h]), table), 0, column * 5 + h);
        for (size_t n = 0; n < kKeys; ++n) {
            // Row 0 holds the headings. Index 7 (entry 8) lands in row 8 on the left, index 8
            // (entry 9) in row 1 on the right.
            const int column = n < kLeftColumnKeys ? 0 : 5;
            const int row = 1 + static_cast<int>(n < kLeftColumnKeys ? n : n - kLeftColumnKeys);
            m_number[n] = NewNumberEdit(table, kKeyNumberIds[n], NumberSign::Signed);
            m_number[n]->setFixedWidth(WidthShowing(m_number[n], QString::fromLatin1(kWidestKeyNumber)));
            grid->addWidget(m_number[n], row, column);
            m_trusted[n] = uikit::SetControlId(new QCheckBox(table), kTrustIds[n]);
            grid->addWidget(m_trusted[n], row, column + 1);
            m_hash[n] = uikit::SetControlId(new QComboBox(table), kHashIds[n]);
            for (const char* name : kHashNames)
                m_hash[n]->addItem(QString::fromLatin1(name));
            grid->addWidget(m_hash[n], row, column + 2);
            m_key[n] = uikit::SetControlId(new QLineEdit(table), kKeyTextIds[n]);
            m_key[n]->setMaxLength(static_cast<int>(kKeyTextMaxLength));
            // Wide enough for the longest key in hex, two digits to a byte.
            m_key[n]->setMinimumWidth(m_key[n]->fontMetrics().horizontalAdvance(QString(2 * kKeyMaxBytes, QChar('f'))));
            grid->addWidget(m_key[n], row, column + 3);
        }
    }
    {
        uikit::Form choices = form.Group(QStringLiteral("Authentication"));
        m_clientRequest = choices.Check(IDC_CLIENT_REQUEST, QStringLiteral("Require for client request"));
        uikit::Form broadcast = choices.Row();
        m_broadcast = broadcast.Check(IDC_BROADCAST, QStringLiteral("Require for broadcast/multicast"));
        QLabel* broadcastLabel = broadcast.Label(QStringLiteral("Key #:"), IDC_BROADCAST_KEY_LABEL);
        m_broadcastKey = AddNumberEdit(broadcast, IDC_BROADCAST_KEY, NumberSign::Signed);
        uikit::Form manycast = choices.Row();
        manycast.Check(IDC_MANYCAST, QStringLiteral("Require for manycast discovery"))->hide();
        manycast.Label(QStringLiteral("Key #:"), IDC_MANYCAST_KEY_LABEL)->hide();
        manycast.Edit(IDC_MANYCAST_KEY)->hide();
        std::vector<QWidget*> serverRow;
        for (size_t s = 0; s < kNtpServerCount; ++s) {
            uikit::Form row = choices.Row();
            m_serverRequired[s] =
                row.Check(kServerBoxIds[s], QStringLiteral("Require for Server %1").arg(s + 1));
            QLabel* label = row.Label(QStringLiteral("Key #:"));
            m_serverKey[s] = AddNumberEdit(row, kServerKeyIds[s], NumberSign::Signed);
            // The rows are made on the server side too and only hidden, because OnInitDialog and
            // ReadForm go through all of them whatever the side.
            if (side == Side::Server) {
                m_serverRequired[s]->hide();
                label->hide();
                m_serverKey[s]->hide();
            }
        }
        // The broadcast box itself stays visible on the client side; only its key number goes,
        // since a client's broadcast key number is not among the bytes declared in BytesWritten.
        if (side == Side::Client) {
            m_clientRequest->hide();
            broadcastLabel->hide();
            m_broadcastKey->hide();
        }
    }
    {
        uikit::Form hex = form.Group(QStringLiteral("Generate Hex String"));
        QLineEdit* source = hex.Edit(IDC_HEX_SOURCE);
        QLineEdit* result = hex.Edit(IDC_HEX_RESULT);
        result->setReadOnly(true);
        // The result follows each change of the source text. Neither edit is kept in a member, so
        // ReadForm does not see them: a generated string counts only once it is entered in a key
        // field.
        connect(source, &QLineEdit::textChanged, this, [result](const QString& text) {
            result->setText(QString::fromLatin1(HexOfText(Latin1(text))));
        });
    }
    form.OkCancel();
    setWindowTitle(side == Side::Client ? QStringLiteral("NTP Client Authentication")
                                        : QStringLiteral("NTP Server Authentication"));
}

void CTrhmNtpAuthDlg::OnInitDialog()
{
    const NtpAuthForm f = NtpAuthFormOf(m_side, m_keys, m_ntp);
    for (size_t n = 0; n < kKeys; ++n) {
        // The row's controls send no signals while they are filled. The blockers end with each
        // pass of the loop, so signals are on again when the person starts to edit.
        const QSignalBlocker b1(m_number[n]), b2(m_trusted[n]), b3(m_hash[n]), b4(m_key[n]);
        m_number[n]->setText(FromLatin1(f.keys[n].number));
        m_trusted[n]->setChecked(f.keys[n].trusted);
        // A hash name that is not in the list gives index -1, which leaves the box with nothing
        // selected rather than showing a wrong hash.
        m_hash[n]->setCurrentIndex(m_hash[n]->findText(FromLatin1(f.keys[n].hash)));
        m_key[n]->setText(FromLatin1(f.keys[n].key));
    }
    m_clientRequest->setChecked(f.clientRequest);
    m_broadcast->setChecked(f.broadcast);
    m_broadcastKey->setText(FromLatin1(f.broadcastKey));
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        m_serverRequired[s]->setChecked(f.serverRequired[s]);
        m_serverKey[s]->setText(FromLatin1(f.serverKey[s]));
    }
}

// Copies the controls as they stand, without checking anything: a number stays the text that was
// typed, and a bad one is left for StoreNtpAuthForm to refuse.
NtpAuthForm CTrhmNtpAuthDlg::ReadForm() const
{
    NtpAuthForm f;
    for (size_t n = 0; n < kKeys; ++n) {
        f.keys[n].number = Latin1(m_number[n]->text());
        f.keys[n].trusted = m_trusted[n]->isChecked();
        // No selection is passed on as an empty name, the counterpart of the -1 that OnInitDialog
        // may set.
        f.keys[n].hash = m_hash[n]->currentIndex() < 0 ? std::string() : Latin1(m_hash[n]->currentText());
        f.keys[n].key = Latin1(m_key[n]->text());
    }
    f.clientRequest = m_clientRequest->isChecked();
    f.broadcast = m_broadcast->isChecked();
    f.broadcastKey = Latin1(m_broadcastKey->text());
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        f.serverRequired[s] = m_serverRequired[s]->isChecked();
        f.serverKey[s] = Latin1(m_serverKey[s]->text());
    }
    // Only what the person acted on is checked and stored; the rest keeps the blocks' bytes.
    f.acted.reset();
    // The field index must name the same control here as it does in the form, or a change would be
    // credited to another field. An untouched control has its bit cleared.
    const auto mark = [&f](size_t field, const QWidget* control) { f.acted.set(field, uikit::Acted(control)); };
    for (size_t n = 0; n < kKeys; ++n) {
        mark(KeyField(n, kKeyPartNumber), m_number[n]);
        mark(KeyField(n, kKeyPartTrusted), m_trusted[n]);
        mark(KeyField(n, kKeyPartHash), m_hash[n]);
        mark(KeyField(n, kKeyPartText), m_key[n]);
    }
    mark(kAuthFieldClientRequest, m_clientRequest);
    mark(kAuthFieldBroadcast, m_broadcast);
    mark(kAuthFieldBroadcastKey, m_broadcastKey);
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        mark(kAuthFieldServerRequired + s, m_serverRequired[s]);
        mark(kAuthFieldServerKey + s, m_serverKey[s]);
    }
    return f;
}

std::optional<uikit::WrittenBytes> CTrhmNtpAuthDlg::BytesWritten() const
{
    const bool client = m_side == Side::Client;
    // The record names depend on the side, while the layout of a key entry within its record is
    // the same for both.
    const std::string keys = client ? "TRHMNTPAUTH_CLIENT" : "TRHMNTPAUTH_SERVER";
    const std::string ntp = client ? "TRHMNTPCLIENT_CFG" : "TRHMNTPSERVER_CFG";
    uikit::WrittenBytes map;
    for (size_t n = 0; n < kKeys; ++n) {
        // Offsets within an entry are added to where the entry starts. The number takes two bytes,
        // trust and hash one each.
        const size_t at = NtpKeyAt(n);
        map.push_back({kKeyNumberIds[n], {{keys, at + kKeyNumberAt, 2}}});
        map.push_back({kTrustIds[n], {{keys, at + kKeyTrustedAt, 1}}});
        map.push_back({kHashIds[n], {{keys, at + kKeyHashAt, 1}}});
        // A key typed sets its length and all its bytes, zeros after the key.
        map.push_back({kKeyTextIds[n], {{keys, at + kKeyLengthAt, 1 + kKeyMaxBytes}}});
    }
    // Only controls the side shows are declared. The client has the broadcast box and a box and
    // key number for each server; the server has the client request box, the broadcast box and the
    // broadcast key number.
    if (client) {
        map.push_back({IDC_BROADCAST, {{ntp, kClientBroadcastKeyRequiredAt, 1}}});
        for (size_t s = 0; s < kNtpServerCount; ++s) {
            map.push_back({kServerBoxIds[s], {{ntp, ClientServerAt(s) + kServerKeyRequiredAt, 1}}});
            map.push_back({kServerKeyIds[s], {{ntp, ClientServerAt(s) + kServerKeyAt, 2}}});
        }
    } else {
        map.push_back({IDC_CLIENT_REQUEST, {{ntp, kServerClientKeyRequiredAt, 1}}});
        map.push_back({IDC_BROADCAST, {{ntp, kServerBroadcastKeyRequiredAt, 1}}});
        map.push_back({IDC_BROADCAST_KEY, {{ntp, kServerBroadcastKeyAt, 2}}});
    }
    return map;
}

bool CTrhmNtpAuthDlg::OnOK()
{
    // StoreNtpAuthForm returns a message when it refuses the form and nothing when it has stored
    // it. After a refusal the dialog stays open with the entries as typed, so the person can
    // correct them.
    if (const auto refused = StoreNtpAuthForm(m_side, ReadForm(), m_keys, m_ntp)) {
        ShowEntryError(this, *refused, kNtpAuthErrorTitle);
        return false;
    }
    return true;
}
