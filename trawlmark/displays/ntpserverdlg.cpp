#include "trawlmark/displays/brightnessslider.h"
#include "trawlmark/displays/ntpserverdlg.h"

#include <algorithm>
#include <mutex>
#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/ntpdevices.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using namespace displays;

namespace {

constexpr const char* kServerDlgCaller = "CNtpServerDlg";

void DigitsOnly(QLineEdit* edit)
{
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

std::optional<uint32_t> WholeOf(const QLineEdit* edit)
{
    return ReadWholeNumber(edit->text().toStdString());
}

bool FitsSixteenBits(const QLineEdit* edit)
{
    const std::optional<uint32_t> value = WholeOf(edit);
    return value && *value <= CNtpServerDlg::kPortMax;
}

// A port or count typed into `edit` that fits 16 bits; a refusal names the range and
// leaves the focus on the edit.
bool CheckSixteenBits(QWidget* dialog, QLineEdit* edit)
{
    if (FitsSixteenBits(edit))
        return true;
    uikit::MessageBox(dialog, QString::fromStdString(RangeMessage(0, CNtpServerDlg::kPortMax)),
                      QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::kTopmostModal | uikit::MB_ICONERROR);
    edit->setFocus();
    return false;
}

// A field the person never edited stays as the server holds it: what the server changes
// while the window is open is never taken back from the field's stale text.
void StoreSixteenBits(const QLineEdit* edit, corva::ByteSpan record, size_t at)
{
    if (uikit::Acted(edit) && FitsSixteenBits(edit))
        corva::setLe16(record, at, static_cast<uint16_t>(*WholeOf(edit)));
}

// The box into a 0/1 flag byte once the person clicked it; until then a byte the box
// cannot show (neither 0 nor 1) stays as the server has it.
void TakeFlag(const QCheckBox* box, uint8_t& flag)
{
    if (uikit::Acted(box))
        flag = box->isChecked() ? 1 : 0;
}

// The multicast address as the record holds it (first octet most significant) and as
// the address field takes it (first octet in the lowest-addressed byte).
uint32_t FieldAddress(uint32_t recordValue)
{
    return __builtin_bswap32(recordValue);
}

}  // namespace

CNtpServerDlg::CNtpServerDlg(QWidget* parent, CNtpServer& working, std::shared_ptr<CNtpServer> live,
                             const char* password)
    : uikit::Dialog(parent),
      m_working(working),
      m_live(std::move(live)),
      m_held(HeldCopy(*m_live, working)),
      m_password(password)
{
    setWindowTitle(QStringLiteral("SVX100 Server - Basic Configuration"));
    uikit::Form form(this);
    DigitsOnly(form.Field(QStringLiteral("Server port:")).Edit(IDC_SERVER_PORT, 5));
    form.Label(QStringLiteral("Setting server port to zero disables responding to NTP requests from clients"));
    form.Check(IDC_BROADCAST, QStringLiteral("Provide NTP using broadcast address (255.255.255.255)"));
    form.Check(IDC_MULTICAST, QStringLiteral("Provide NTP using multicast address below"));
    m_address = form.Add(new IPv4AddressEdit(this), IDC_MULTICAST_ADDRESS);
    uikit::Form frequency = form.Field(QStringLiteral("Broadcast frequency:"));
    DigitsOnly(frequency.Edit(IDC_FREQUENCY, 5));
    frequency.Label(QStringLiteral("(minutes)"));
    DigitsOnly(form.Field(QStringLiteral("Broadcast port:")).Edit(IDC_BROADCAST_PORT, 5));
    uikit::Form slider = form.Row();
    slider.Label(QStringLiteral("Dim"));
    m_brightness = slider.Add(displays::NewBrightnessSlider(this), IDC_BRIGHTNESS);
    slider.Label(QStringLiteral("Bright"));
    uikit::Form strata = form.Group(QStringLiteral("Stratum levels"));
    strata.Field(QStringLiteral("External High Precision ")).Combo(IDC_EXTERNAL_STRATUM);
    strata.Field(QStringLiteral("Internal Clock")).Combo(IDC_INTERNAL_STRATUM);
    for (int id : {IDC_EXTERNAL_STRATUM, IDC_INTERNAL_STRATUM}) {
        QComboBox* combo = Combo(id);
        for (unsigned level = 0; level <= kStratumMax; ++level)
            combo->addItem(QString::number(level));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        DigitsOnly(combo->lineEdit());
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id] { OnStratumChosen(id); });
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, id] { OnStratumTyped(id); });
    }
    uikit::Form buttons = form.Row();
    buttons.Button(IDC_ADVANCED, QStringLiteral("Ad&vanced"));
    buttons.Stretch();
    std::tie(m_apply, m_applyAndClose) = AddApplyButtons(this, buttons, IDC_APPLY, [this] { OnBnClickedApply(); });
    connect(Control<QPushButton>(IDC_ADVANCED), &QPushButton::clicked, this, &CNtpServerDlg::OnAdvanced);
    for (int id : {IDC_BROADCAST, IDC_MULTICAST})
        connect(Control<QCheckBox>(id), &QCheckBox::clicked, this, &CNtpServerDlg::UpdateEnabling);

    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CNtpServerDlg::OnTimer);
}

CNtpServerDlg::~CNtpServerDlg() = default;

QComboBox* CNtpServerDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

void CNtpServerDlg::OnInitDialog()
{
    const auto& c0 = m_working.Sequence0;
    auto& c2 = m_working.Sequence2;
    m_brightness->setRange(kBrightnessMin, kBrightnessMax);
    m_brightness->setValue(c0[kSrv0Brightness]);
    Control<QLineEdit>(IDC_SERVER_PORT)->setText(QString::number(corva::le16(c0, kSrv0ServerPort)));
    Control<QCheckBox>(IDC_BROADCAST)->setChecked(c0[kSrv0Broadcast] == 1);
    Control<QLineEdit>(IDC_FREQUENCY)->setText(QString::number(corva::le16(c0, kSrv0BroadcastFrequency)));
    Control<QLineEdit>(IDC_BROADCAST_PORT)->setText(QString::number(corva::le16(c0, kSrv0BroadcastPort)));
    Control<QCheckBox>(IDC_MULTICAST)->setChecked(c2[kSrv2Multicast] == 1);
    m_address->SetAddress(FieldAddress(corva::le32(c2, kSrv2MulticastAddress)));

    m_strataShown = HasStrata(m_working);
    if (m_strataShown) {
        Combo(IDC_EXTERNAL_STRATUM)->setEnabled(m_working.DeviceId != kServerOscillator);
        Combo(IDC_INTERNAL_STRATUM)->setEnabled(true);
        // The server's own levels, also a pair the check would refuse; each byte stays as
        // it is until its level is chosen or typed.
        m_strata = Strata{c2[kSrv2ExternalStratum], c2[kSrv2InternalStratum]};
        SelectStrata();
    } else {
        Combo(IDC_EXTERNAL_STRATUM)->setEnabled(false);
        Combo(IDC_INTERNAL_STRATUM)->setEnabled(false);
    }
    m_multicastShown = HasMulticast(m_working);
    Control(IDC_MULTICAST)->setVisible(m_multicastShown);
    m_address->setVisible(m_multicastShown);
    UpdateEnabling();
    m_timer->start();
}

void CNtpServerDlg::SelectStrata()
{
    const std::pair<int, unsigned> pairs[] = {{IDC_EXTERNAL_STRATUM, m_strata.external},
                                              {IDC_INTERNAL_STRATUM, m_strata.internal}};
    for (const auto& [id, level] : pairs) {
        QComboBox* combo = Combo(id);
        if (level <= kStratumMax)
            combo->setCurrentIndex(static_cast<int>(level));
        else
            combo->setEditText(QString::number(level));
    }
}

void CNtpServerDlg::UpdateEnabling()
{
    const bool multicast = m_multicastShown && Control<QCheckBox>(IDC_MULTICAST)->isChecked();
    const bool sending = Control<QCheckBox>(IDC_BROADCAST)->isChecked() || multicast;
    Control(IDC_FREQUENCY)->setEnabled(sending);
    Control(IDC_BROADCAST_PORT)->setEnabled(sending);
    m_address->setEnabled(multicast);
}

void CNtpServerDlg::OnStratumChosen(int id)
{
    unsigned& level = id == IDC_EXTERNAL_STRATUM ? m_strata.external : m_strata.internal;
    level = static_cast<unsigned>(Combo(id)->currentIndex());
}

void CNtpServerDlg::OnStratumTyped(int id)
{
    QComboBox* combo = Combo(id);
    unsigned& level = id == IDC_EXTERNAL_STRATUM ? m_strata.external : m_strata.internal;
    // The whole typed number: a level beyond a byte is refused, not cut to another one.
    level = ReadWholeNumber(combo->currentText().toStdString()).value_or(0xFFFFFFFFu);
    if (level <= kStratumMax && combo->currentIndex() != static_cast<int>(level)) {
        const QString typed = combo->currentText();
        combo->setCurrentIndex(static_cast<int>(level));
        combo->setEditText(typed);
    }
}

void CNtpServerDlg::CollectControls()
{
    auto& c0 = m_working.Sequence0;
    auto& c2 = m_working.Sequence2;
    // Only levels that can be written reach the copy; Apply refuses the others.
    StoreActedStrata();
    StoreSixteenBits(Control<QLineEdit>(IDC_SERVER_PORT), c0, kSrv0ServerPort);
    TakeFlag(Control<QCheckBox>(IDC_BROADCAST), c0[kSrv0Broadcast]);
    StoreSixteenBits(Control<QLineEdit>(IDC_FREQUENCY), c0, kSrv0BroadcastFrequency);
    StoreSixteenBits(Control<QLineEdit>(IDC_BROADCAST_PORT), c0, kSrv0BroadcastPort);
    // A level the slider cannot show stays as the server has it until the person acts on
    // the slider.
    if (uikit::Acted(m_brightness))
        c0[kSrv0Brightness] = static_cast<uint8_t>(m_brightness->value());
    if (m_multicastShown) {
        TakeFlag(Control<QCheckBox>(IDC_MULTICAST), c2[kSrv2Multicast]);
        if (uikit::Acted(m_address) && m_address->IsValid())
            corva::setLe32(c2, kSrv2MulticastAddress, FieldAddress(m_address->Address()));
    }
}

bool CNtpServerDlg::IsChanged()
{
    return m_working.IsConfigurationDifferent(*m_held);
}

bool CNtpServerDlg::HoldsRefusedEntry() const
{
    // What the person typed that the copy cannot take never reaches it: Apply is offered
    // all the same, for the refusal to tell them.
    for (int id : {IDC_SERVER_PORT, IDC_FREQUENCY, IDC_BROADCAST_PORT})
        if (Acted(id) && Control(id)->isEnabled() && !FitsSixteenBits(Control<QLineEdit>(id)))
            return true;
    Strata checked = m_strata;  // the check resets a refused choice; only Apply's may
    return StrataActed() && CheckStrata(m_working.DeviceId, checked) != StratumProblem::None;
}

void CNtpServerDlg::StoreActedStrata()
{
    if (m_strataShown)
        StoreStrata(m_working, m_strata, Acted(IDC_EXTERNAL_STRATUM), Acted(IDC_INTERNAL_STRATUM));
}

void CNtpServerDlg::OnTimer()
{
    if (m_inTick)
        return;
    m_inTick = true;
    CollectControls();
    OfferApply(IsChanged() || HoldsRefusedEntry(), m_live.get(), m_apply, m_applyAndClose);
    m_inTick = false;
}

bool CNtpServerDlg::ValidateEntries()
{
    if (!CheckSixteenBits(this, Control<QLineEdit>(IDC_SERVER_PORT)))
        return false;
    for (int id : {IDC_FREQUENCY, IDC_BROADCAST_PORT})
        if (Control(id)->isEnabled() && !CheckSixteenBits(this, Control<QLineEdit>(id)))
            return false;
    return !m_address->RefuseOutOfRange(this, QStringLiteral("Multicast address"),
                                        QString::fromLatin1(trawlmark::kInvalidEntryTitle));
}

bool CNtpServerDlg::StrataActed() const
{
    return m_strataShown && (Acted(IDC_EXTERNAL_STRATUM) || Acted(IDC_INTERNAL_STRATUM));
}

bool CNtpServerDlg::ValidateStratum()
{
    // Levels nobody chose stay as the server holds them, even ones the boxes cannot show:
    // only a choice is checked and written.
    if (!StrataActed())
        return true;
    const StratumProblem problem = CheckStrata(m_working.DeviceId, m_strata);
    if (problem == StratumProblem::None)
        return true;
    if (problem == StratumProblem::Level)
        SelectStrata();
    const std::string text = problem == StratumProblem::Level
                                 ? std::string(kInvalidStratumLevel)
                                 : StrataRefusalText(m_strata, Acted(IDC_EXTERNAL_STRATUM), Acted(IDC_INTERNAL_STRATUM));
    uikit::MessageBox(this, QString::fromStdString(text), QString::fromLatin1(trawlmark::kInvalidEntryTitle),
                      uikit::kTopmostModal);
    return false;
}

std::optional<uikit::WrittenBytes> CNtpServerDlg::BytesWritten() const
{
    const auto seq = [](int n, size_t at, size_t size) {
        return uikit::RecordBytes{"SEQ_" + std::to_string(n), at, size};
    };
    uikit::WrittenBytes map{{IDC_SERVER_PORT, {seq(0, kSrv0ServerPort, 2)}},
                            {IDC_BROADCAST, {seq(0, kSrv0Broadcast, 1)}},
                            {IDC_FREQUENCY, {seq(0, kSrv0BroadcastFrequency, 2)}},
                            {IDC_BROADCAST_PORT, {seq(0, kSrv0BroadcastPort, 2)}},
                            {IDC_BRIGHTNESS, {seq(0, kSrv0Brightness, 1)}},
                            {IDC_EXTERNAL_STRATUM, {seq(2, kSrv2ExternalStratum, 1)}},
                            // The oscillator's one level is written to both bytes.
                            {IDC_INTERNAL_STRATUM, {seq(2, kSrv2InternalStratum, 1), seq(2, kSrv2ExternalStratum, 1)}},
                            {IDC_MULTICAST, {seq(2, kSrv2Multicast, 1)}},
                            {IDC_MULTICAST_ADDRESS, {seq(2, kSrv2MulticastAddress, 4)}}};
    return map;
}

bool CNtpServerDlg::ApplyConfiguration()
{
    // No tick compares while the device is read again and written: Apply, put out by
    // the click, would otherwise be lit again by the act not yet written.
    const QScopedValueRollback<bool> noTick(m_inTick, true);
    const auto read = ReadSequencesAgain(this, *m_live, *m_held, ServerSequenceCount(m_working), kServerDlgCaller);
    if (!read)
        return false;
    // Every number, flag and address whole, the Advanced window's too (also those of its
    // fields nobody acted on: one changed all the same is still known whole).
    std::vector<uikit::ActedField> fields = WindowFields(*this, m_acts);
    for (const uikit::ControlBytes& control : CNtpServerAdv::Fields())
        for (const uikit::RecordBytes& bytes : control.bytes)
            fields.push_back({bytes, {}, false});
    if (!AskAboutBothChanged(this, m_working, *m_held, *read, fields))
        return false;
    NtpApplyHooks hooks = DialogApplyHooks(this, m_live, m_password);
    hooks.beforeWrite = [this, &fields, &read] {
        RebaseSequences(m_working, *m_held, *read, fields);
        return true;
    };
    const std::optional<trawlmark::WriteAnswer> answer = WriteServerSequences(m_working, *m_live, hooks);
    if (answer == trawlmark::WriteAnswer::Taken)
        m_held->CopyConfiguration(m_working);
    return answer == trawlmark::WriteAnswer::Taken;
}

void CNtpServerDlg::DisableApply()
{
    DisableApplyButtons(m_apply, m_applyAndClose);
}

void CNtpServerDlg::OnBnClickedApply()
{
    DisableApply();
    CollectControls();
    if (ValidateEntries() && ValidateStratum()) {
        StoreActedStrata();
        ApplyConfiguration();
    }
}

bool CNtpServerDlg::OnOK()
{
    DisableApply();
    CollectControls();
    if (!ValidateEntries() || !ValidateStratum())
        return false;
    StoreActedStrata();
    // Without a password, or with one the device refused, nothing was written: the dialog
    // stays open with the edits.
    return ApplyConfiguration();
}

void CNtpServerDlg::OnAdvanced()
{
    CNtpServerAdv dialog(this, m_working);
    uikit::RunModal(dialog);
}

// ---- "SVX100 Server - Advanced Configuration" ----

CNtpServerAdv::CNtpServerAdv(QWidget* parent, CNtpServer& working) : uikit::Dialog(parent), m_working(working)
{
    setWindowTitle(QStringLiteral("SVX100 Server - Advanced Configuration"));
    uikit::Form form(this);
    form.Check(IDC_TELNET, QStringLiteral("Allow Telnet configuration"));
    DigitsOnly(form.Field(QStringLiteral("Telnet port:")).Edit(IDC_TELNET_PORT, 5));
    form.Check(IDC_DISSEMINATION,
               QStringLiteral("Allow time dissemination via internal real-time clock during reference outages?"));
    uikit::Form validity = form.Field(QStringLiteral("Validity duration:"));
    validity.Edit(IDC_VALIDITY, 11);
    validity.Label(QStringLiteral("hours   (0 = forever)"));
    form.Field(QStringLiteral("Reference identifier:")).Edit(IDC_REFERENCE_ID, static_cast<int>(kReferenceIdSize));
    form.OkCancel();
    for (int id : {IDC_TELNET, IDC_DISSEMINATION})
        connect(Control<QCheckBox>(id), &QCheckBox::clicked, this, &CNtpServerAdv::UpdateEnabling);
}

void CNtpServerAdv::OnInitDialog()
{
    const auto& c1 = m_working.Sequence1;
    Control<QCheckBox>(IDC_TELNET)->setChecked(c1[kSrv1Telnet] == 1);
    Control<QLineEdit>(IDC_TELNET_PORT)->setText(QString::number(corva::le16(c1, kSrv1TelnetPort)));
    Control<QCheckBox>(IDC_DISSEMINATION)->setChecked(c1[kSrv1Dissemination] == 1);
    Control<QLineEdit>(IDC_VALIDITY)->setText(QString::fromStdString(ValidityText(corva::le32(c1, kSrv1Validity))));
    Control<QLineEdit>(IDC_REFERENCE_ID)->setText(QString::fromLatin1(ReferenceIdText(m_working).c_str()));
    UpdateEnabling();
}

void CNtpServerAdv::UpdateEnabling()
{
    const bool oscillator = m_working.DeviceId == kServerOscillator;
    Control(IDC_TELNET_PORT)->setEnabled(Control<QCheckBox>(IDC_TELNET)->isChecked());
    Control(IDC_DISSEMINATION)->setEnabled(!oscillator);
    Control(IDC_VALIDITY)->setEnabled(!oscillator && Control<QCheckBox>(IDC_DISSEMINATION)->isChecked());
}

uikit::WrittenBytes CNtpServerAdv::Fields()
{
    const auto at = [](size_t offset, size_t size) { return uikit::RecordBytes{"SEQ_1", offset, size}; };
    return {{IDC_TELNET, {at(kSrv1Telnet, 1)}},
                               {IDC_TELNET_PORT, {at(kSrv1TelnetPort, 2)}},
                               {IDC_DISSEMINATION, {at(kSrv1Dissemination, 1)}},
                               {IDC_VALIDITY, {at(kSrv1Validity, 4)}},
                               {IDC_REFERENCE_ID, {at(kSrv1ReferenceId, kReferenceIdSize)}}};
}

bool CNtpServerAdv::OnOK()
{
    auto* port = Control<QLineEdit>(IDC_TELNET_PORT);
    if (port->isEnabled() && !CheckSixteenBits(this, port))
        return false;
    auto* validityEdit = Control<QLineEdit>(IDC_VALIDITY);
    const std::string validityText = validityEdit->text().toStdString();
    const std::optional<uint32_t> validity = ParseValidity(validityText);
    if (validityEdit->isEnabled() && !validity) {
        const size_t first = validityText.find_first_not_of(' ');
        const bool seconds = first != std::string::npos && (validityText[first] == 'S' || validityText[first] == 's');
        uikit::MessageBox(this, QString::fromStdString(RangeMessage(0, seconds ? 0xFFFFFFFFu : kValidityHoursMax)),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::kTopmostModal | uikit::MB_ICONERROR);
        validityEdit->setFocus();
        return false;
    }
    // Each field the person acted on takes its control; the others keep what the server
    // holds, also a flag byte other than 0 and 1 or an identifier the field cannot show
    // as stored (one that ends before its fourth byte is never padded with blanks here).
    auto& c1 = m_working.Sequence1;
    TakeFlag(Control<QCheckBox>(IDC_TELNET), c1[kSrv1Telnet]);
    if (Acted(IDC_TELNET_PORT))
        StoreSixteenBits(port, c1, kSrv1TelnetPort);
    TakeFlag(Control<QCheckBox>(IDC_DISSEMINATION), c1[kSrv1Dissemination]);
    if (validity && Acted(IDC_VALIDITY))
        corva::setLe32(c1, kSrv1Validity, *validity);
    if (Acted(IDC_REFERENCE_ID))
        SetReferenceId(m_working, Control<QLineEdit>(IDC_REFERENCE_ID)->text().toLatin1().toStdString());
    return true;
}

namespace displays {

void InstallNtpServerDialog()
{
    InstallNtpDialog<CNtpServerDlg, CNtpServer>(trawlmark::DeviceDialogKind::NtpServer, kServerDlgCaller,
                                                &ServerSequenceCount);
}

}  // namespace displays
