#include "trawlmark/timecode/tcgmoduledlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/timecode/quietfill.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

constexpr uint8_t kCfBits[5] = {0x80, 0x40, 0x20, 0x10, 0x08};
constexpr const char* kCfTitles[5] = {
    "Leap Second (LSP, LS), Control bit 10-11",
    "Daylight Saving (DSP, DST), Control bit 12-13",
    "Time Offset, Control bits 14-19",
    "Time Quality bits, Control bits 20-23",
    "Parity bit, Control bit 24",
};
constexpr char kSmpteBitsTitle[] =
    " Include Quorvane, Inc SMPTE Control Bits:\n     Locked/Not Locked to Reference\n     Leap Second Pending\n"
    "     Daylight Saving Time (DST) in progress.";
constexpr const char* kJamMinutes[] = {"00", "10", "20", "30", "40", "50"};

QString L1(const std::string& text) { return QString::fromLatin1(text.c_str()); }
std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

// Fills a list in sorted order, as the dialog's sorted lists show their entries. A list
// that already holds these entries is left as it is: refilling it inside a handler of the
// person's act would change what it shows for a moment, and that is no choice of theirs.
void FillSorted(QComboBox* combo, std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    bool same = combo->count() == static_cast<int>(texts.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i) == L1(texts[static_cast<size_t>(i)]);
    if (same)
        return;
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& t : texts)
        combo->addItem(L1(t));
}

void Select(QComboBox* combo, const std::string& text)
{
    const int index = text.empty() ? -1 : combo->findText(L1(text), Qt::MatchExactly);
    if (combo->currentIndex() != index) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

}  // namespace

CTzkTcgModuleDlg::CTzkTcgModuleDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                   std::shared_ptr<CTzk1000NetAppliance> live, int generatorIndex,
                                   uint16_t moduleCode)
    : uikit::Dialog(parent),
      m_working(working),
      m_live(std::move(live)),
      m_g(generatorIndex == 1 ? 1 : 0),
      m_basic(moduleCode == kBasicGeneratorModule),
      m_device(TcgDeviceOf(working)),
      m_stored(working.TcGen),
      m_record(working.TcGen)
{
    TcgToEditForm(m_record, m_g, moduleCode);

    setWindowTitle(QStringLiteral("Time Code Generation"));
    uikit::Form form(this);
    m_type = form.Field(QStringLiteral("Type of Timecode to Generate")).Combo(IDC_TYPE);
    m_designation = form.Label(QString(), IDC_DESIGNATION);
    m_codedLabel = form.Label(QStringLiteral("Coded Expression"), IDC_CODED_LABEL);
    m_coded = form.Combo(IDC_CODED_EXPRESSION);
    m_encodingLabel = form.Label(QString(), IDC_ENCODING_LABEL);
    m_encoding = form.Combo(IDC_ENCODING);
    m_smpteBits = form.Check(IDC_SMPTE_BITS, QStringLiteral(" QV control bits"));
    for (size_t i = 0; i < m_cf.size(); ++i)
        m_cf[i] = form.Check(kCfBoxIds[i], QString::fromLatin1(kCfTitles[i]));
    {
        uikit::Form group = form.GroupRow(QStringLiteral("Time To Generate"));
        const int ids[3] = {IDC_UTC, IDC_LOCAL_TIME, IDC_CUSTOM};
        const char* const titles[3] = {"UTC", "Local Time", "Custom"};
        for (size_t i = 0; i < 3; ++i) {
            m_time[i] = group.Radio(ids[i], QString::fromLatin1(titles[i]));
            m_time[i]->setAutoExclusive(false);
        }
        m_customSettings = group.Button(IDC_CUSTOM_SETTINGS, QStringLiteral("Custom Settings"));
    }
    {
        // A group's title holds one line: the two-line caption is a label at the group's top.
        uikit::Form jam = form.Group(QString());
        jam.Label(QStringLiteral("Scheduled Time of Drop Frame Jam\nLocal 24-Hour format"));
        m_jamHour = jam.Field(QStringLiteral("Hour")).Edit(IDC_JAM_HOUR, 11);
        m_jamMinute = jam.Field(QStringLiteral("Minute")).Combo(IDC_JAM_MINUTE);
        m_jamMinute->setEditable(true);
        m_jamMinute->setInsertPolicy(QComboBox::NoInsert);
        m_jamMinute->lineEdit()->setMaxLength(11);
        m_jamNow = jam.Button(IDC_JAM_NOW, QStringLiteral("Jam Sync Drop Frame"));
    }
    form.OkCancel();
    for (QComboBox* combo : {m_type, m_coded, m_encoding}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }

    connect(m_type, &QComboBox::activated, this, [this] { OnTypeChosen(); });
    connect(m_encoding, &QComboBox::activated, this, [this] { OnEncodingChosen(); });
    connect(m_coded, &QComboBox::activated, this, &CTzkTcgModuleDlg::OnCodedExpressionChosen);
    connect(m_time[0], &QRadioButton::clicked, this, &CTzkTcgModuleDlg::OnUtc);
    connect(m_time[1], &QRadioButton::clicked, this, &CTzkTcgModuleDlg::OnLocalTime);
    connect(m_time[2], &QRadioButton::clicked, this, &CTzkTcgModuleDlg::OnCustom);
    connect(m_customSettings, &QPushButton::clicked, this, &CTzkTcgModuleDlg::OnCustomSettings);
    connect(m_smpteBits, &QCheckBox::clicked, this, [this] {
        if (Store())
            Refresh();
    });
    for (QCheckBox* box : m_cf)
        connect(box, &QCheckBox::clicked, this, [this] { Store(); });
    connect(m_jamNow, &QPushButton::clicked, this, &CTzkTcgModuleDlg::OnJamSyncDropFrame);
}

void CTzkTcgModuleDlg::OnInitDialog()
{
    if (m_device.oldFirmware)
        uikit::MessageBox(this,
                          QStringLiteral("TZK1000/TZK5000 Firmware Upgrade needed.\r\n\r\nThe TZK1000/TZK5000 must be at "
                                         "least version 2.4.0 to work properly with this version of Trawlmark."),
                          QStringLiteral("Feature Unavailable"), uikit::MB_OK | uikit::kTopmostModal);
    Refresh();
}

std::vector<std::string> CTzkTcgModuleDlg::SortedCodedExpressions(uint8_t format) const
{
    std::vector<std::string> list = TcgCodedExpressions(m_basic, format);
    std::sort(list.begin(), list.end());
    return list;
}

void CTzkTcgModuleDlg::CheckTime(int which)
{
    for (int i = 0; i < 3; ++i)
        m_time[static_cast<size_t>(i)]->setChecked(i == which);
}

void CTzkTcgModuleDlg::Refresh()
{
    // Each control is set to what the entry now holds; one that shows it already is not
    // touched (see FillSorted).
    m_designation->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{m_codedLabel, m_designation, m_encoding}) {
        w->hide();
        w->setEnabled(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_coded, m_encodingLabel, m_smpteBits})
        w->setEnabled(false);
    for (QCheckBox* box : m_cf)
        box->setEnabled(false);
    m_codedIndex = 0;

    std::vector<std::string> types;
    for (const TcgType& t : OfferedTcgTypes(m_device))
        types.emplace_back(t.text);
    FillSorted(m_type, types);

    const uint8_t timeRef = m_record[TcgAt(m_g, kTcgTimeRef)];
    CheckTime(timeRef == 1 || timeRef == 2 ? timeRef : 0);
    m_customSettings->setEnabled(timeRef == 2);

    const TcgView view = ViewTcgEntry(m_record, m_g);
    Select(m_type, view.typeText);
    m_designation->setText(L1(view.designation));
    const uint8_t cls = m_record[TcgAt(m_g, kTcgClass)];
    if (cls == TCG_SMPTE) {
        m_encodingLabel->setText(QStringLiteral("SMPTE extra encoding"));
        m_encodingLabel->setEnabled(true);
        FillSorted(m_encoding, TcgSmpteEncodings(m_device));
        m_encoding->show();
        m_encoding->setEnabled(true);
        Select(m_encoding, view.encodingText);
        const bool bits = TcgSmpteBitsOffered(m_record, m_g, m_device);
        m_smpteBits->setVisible(bits);
        m_smpteBits->setEnabled(bits);
        m_smpteBits->setChecked(bits && (m_record[TcgAt(m_g, kTcgSmpteBits)] & 1) != 0);
        if (bits)
            m_smpteBits->setText(QString::fromLatin1(kSmpteBitsTitle));
    } else {
        FillSorted(m_encoding, {});
    }
    if (cls != TCG_SMPTE && view.irigControls) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_codedLabel, m_coded, m_designation}) {
            w->show();
            w->setEnabled(true);
        }
        if (!view.errorText.empty())
            uikit::MessageBox(this, L1(view.errorText), QStringLiteral("Error IRIG"), uikit::MB_OK | uikit::kTopmostModal);
        const uint8_t format = m_record[TcgAt(m_g, kTcgFormat)];
        const uint8_t code = m_record[TcgAt(m_g, kTcgEncoding)];
        FillSorted(m_coded, TcgCodedExpressions(m_basic, format));
        Select(m_coded, TcgCodedExpressionText(code));
        if (TcgControlFunctionsOffered(code, format)) {
            m_encodingLabel->setText(QStringLiteral(" Select which IEEE 1344 Control Function (CF) bits to generate"));
            m_encodingLabel->setEnabled(true);
            for (size_t i = 0; i < m_cf.size(); ++i) {
                m_cf[i]->setEnabled(true);
                m_cf[i]->setChecked((m_record[TcgAt(m_g, kTcgCfBits)] & kCfBits[i]) != 0);
            }
        }
        m_codedIndex = m_coded->currentIndex();
    } else {
        FillSorted(m_coded, {});
    }

    for (QWidget* w : std::initializer_list<QWidget*>{m_jamHour, m_jamMinute, m_jamNow})
        w->setEnabled(false);
    if (TcgJamAvailable(m_device)) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_jamHour, m_jamMinute, m_jamNow})
            w->setEnabled(true);
        ShowText(m_jamHour, QString::number(m_record[TcgAt(m_g, kTcgJamHour)]));
        FillSorted(m_jamMinute, std::vector<std::string>(std::begin(kJamMinutes), std::end(kJamMinutes)));
        const QString minute = QString::number(m_record[TcgAt(m_g, kTcgJamMinute)]);
        if (m_jamMinute->currentText() != minute) {
            const QSignalBlocker quiet(m_jamMinute);
            m_jamMinute->setEditText(minute);
        }
    }
    if (TcgIsCodeSignalGenerator(m_device)) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_coded, m_jamHour, m_jamMinute, m_jamNow, m_time[0], m_time[1],
                                                          m_time[2], m_customSettings})
            w->setEnabled(false);
    }
}

bool CTzkTcgModuleDlg::Store(bool refuseJam)
{
    TcgChoices c;
    c.timeRef = m_time[0]->isChecked() ? 0 : m_time[1]->isChecked() ? 1 : m_time[2]->isChecked() ? 2 : 0;
    c.timeRefActed = uikit::AnyActed(m_time);
    c.typeActed = uikit::Acted(m_type);
    c.encodingActed = uikit::Acted(m_encoding);
    c.smpteBitsActed = uikit::Acted(m_smpteBits);
    c.codedActed = uikit::Acted(m_coded);
    c.jamHourActed = uikit::Acted(m_jamHour);
    c.jamMinuteActed = uikit::Acted(m_jamMinute);
    if (m_type->findText(m_type->currentText(), Qt::MatchExactly) >= 0)
        c.typeText = Latin1(m_type->currentText());
    if (m_encoding->currentIndex() >= 0)
        c.encodingText = Latin1(m_encoding->itemText(m_encoding->currentIndex()));
    c.smpteBits = m_smpteBits->isChecked();
    if (m_codedIndex >= 0) {
        // A hidden list (NASA 36, HAVE QUICK) is filled only to be read.
        const std::optional<TcgType> type = FindTcgType(c.typeText);
        const uint8_t format = type ? type->format : m_record[TcgAt(m_g, kTcgFormat)];
        const std::vector<std::string> list = m_coded->count() > 0 ? std::vector<std::string>{}
                                                                   : SortedCodedExpressions(format);
        if (m_coded->count() > 0 && m_codedIndex < m_coded->count())
            c.coded = Latin1(m_coded->itemText(m_codedIndex));
        else if (static_cast<size_t>(m_codedIndex) < list.size())
            c.coded = list[static_cast<size_t>(m_codedIndex)];
    }
    for (size_t i = 0; i < m_cf.size(); ++i) {
        if (m_cf[i]->isChecked())
            c.cfBits |= kCfBits[i];
        c.cfActedBits |= uikit::ActedBit(m_cf[i], kCfBits[i]);
    }
    c.jamEnabled = m_jamHour->isEnabled();
    c.jamHour = EnteredText(m_jamHour->text());
    c.jamMinute = EnteredText(m_jamMinute->currentText());
    if (auto refusal = StoreTcgEntry(m_record, m_g, c, m_written, refuseJam)) {
        ShowRefusal(this, *refusal);
        return false;
    }
    return true;
}

std::optional<uikit::WrittenBytes> CTzkTcgModuleDlg::BytesWritten() const
{
    const auto at = [this](size_t byte, size_t size = 1) { return uikit::RecordBytes{"TC_GEN", TcgAt(m_g, byte), size}; };
    // A type, an encoding or a coded expression chosen also sets the time to generate
    // (UTC, or local time for a dated SMPTE 309M encoding); a type of another kind builds
    // anew the fields whose meaning follows it (byte 17, the extra bits and the control
    // functions).
    uikit::WrittenBytes map{
        {IDC_TYPE, {at(kTcgClass, 4), at(kTcgEncoding), at(kTcgTimeRef), at(kTcgSmpteBits, 2)}},
        {IDC_ENCODING, {at(kTcgEncoding), at(kTcgTimeRef)}},
        {IDC_CODED_EXPRESSION, {at(kTcgEncoding), at(kTcgTimeRef), at(kTcgCfBits)}},
        {IDC_SMPTE_BITS, {at(kTcgSmpteBits)}},
        {IDC_JAM_HOUR, {at(kTcgJamHour)}},
        {IDC_JAM_MINUTE, {at(kTcgJamMinute)}},
    };
    for (int box : kCfBoxIds)
        map.push_back({box, {at(kTcgCfBits)}});
    uikit::SameBytes(map, {IDC_UTC, IDC_LOCAL_TIME, IDC_CUSTOM}, {at(kTcgTimeRef)});
    // "Custom Settings" writes nothing itself: the windows it opens declare their bytes.
    return map;
}

bool CTzkTcgModuleDlg::OnOK()
{
    if (!Store(true))
        return false;
    m_record = TcgResult(m_stored, m_record, m_g, m_basic, m_written);
    return true;
}

void CTzkTcgModuleDlg::OnTypeChosen()
{
    if (!Store())
        return;
    SetTimeRef(0);
    Refresh();
}

void CTzkTcgModuleDlg::OnEncodingChosen()
{
    if (!Store())
        return;
    const uint8_t code = m_record[TcgAt(m_g, kTcgEncoding)];
    if (m_record[TcgAt(m_g, kTcgClass)] == TCG_SMPTE && (code == 2 || code == 4)) {
        SetTimeRef(1);
        uikit::MessageBox(this,
                          QStringLiteral("The SMPTE309M specification states that when the date is generated \r\nas "
                                         "MM/DD/YY, the time generated should be local time. \r\n\r\nLocal time is "
                                         "selected as the default. The user may change this selection."),
                          QStringLiteral("Local Time Selected"), uikit::MB_OK | uikit::kTopmostModal);
    } else {
        SetTimeRef(0);
        uikit::MessageBox(this,
                          QStringLiteral("The time to generate has been set to UTC. \r\n\r\nThe user may select UTC, "
                                         "local, or custom as the time being generated."),
                          QStringLiteral("UTC Time selected"), uikit::MB_OK | uikit::kTopmostModal);
    }
    Refresh();
}

void CTzkTcgModuleDlg::OnCodedExpressionChosen(int index)
{
    m_codedIndex = index;
    const bool ieee = index >= 0 && m_coded->itemText(index) == QString::fromLatin1(kTcgIeee1344);
    CheckTime(ieee ? 1 : 0);
    // The time the choice picks is written as it is picked, also where the radio button
    // showed it already over a reference it could not show (shown as UTC).
    SetTimeRef(ieee ? 1 : 0);
    for (QCheckBox* box : m_cf)
        box->setChecked(ieee);
    if (Store())
        Refresh();
}

void CTzkTcgModuleDlg::OnUtc()
{
    CheckTime(0);
    m_customSettings->setEnabled(false);
    Store();
}

void CTzkTcgModuleDlg::OnLocalTime()
{
    const int answer = uikit::MessageBox(
        this, QStringLiteral("The time code generated will be referenced to local time.\nAre you sure?"),
        QStringLiteral("Are you sure?"), uikit::MB_YESNOCANCEL | uikit::kTopmostModal);
    CheckTime(answer == uikit::IDYES ? 1 : 0);
    m_customSettings->setEnabled(false);
    Store();
}

void CTzkTcgModuleDlg::OnCustom()
{
    const int answer = uikit::MessageBox(
        this, QStringLiteral("The time code generated will be referenced to a custom time offset.\nAre you sure?"),
        QStringLiteral("Are you sure?"), uikit::MB_YESNOCANCEL | uikit::kTopmostModal);
    CheckTime(answer == uikit::IDYES ? 2 : 0);
    m_customSettings->setEnabled(answer == uikit::IDYES);
    Store();
}

void CTzkTcgModuleDlg::SetTimeRef(uint8_t timeRef)
{
    m_record[TcgAt(m_g, kTcgTimeRef)] = timeRef;
    m_written.set(TcgAt(m_g, kTcgTimeRef));
}

void CTzkTcgModuleDlg::OnCustomSettings()
{
    if (!EditCustomOffset(this, m_working, m_record.data() + TcgAt(m_g, kTcgCustomOffset),
                          uikit::Placement::Linear("TC_GEN", TcgAt(m_g, kTcgCustomOffset), CustomOffsetRule().size())))
        return;
    for (size_t i = 0; i < CustomOffsetRule().size(); ++i)
        m_written.set(TcgAt(m_g, kTcgCustomOffset + i));
}

void CTzkTcgModuleDlg::OnJamSyncDropFrame()
{
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    const bool given =
        trawlmark::GetDevicePassword(this, m_live.get(), password.data(), static_cast<uint16_t>(password.size()));
    int rc = CV_SEND_OK;
    if (given)
        rc = CV_SendDropFrameNow(m_live.get(), password.data());
    OPENSSL_cleanse(password.data(), password.size());
    if (given)
        ReportUnsentRequest(this, "CTzkTcgModuleDlg::OnJamSyncDropFrame", "The drop frame jam", rc);
}

namespace clockconfig {

int OpenTcgModule(const LaunchContext& context)
{
    CTzkTcgModuleDlg dialog(context.parent, context.working, context.live, context.generatorIndex, context.moduleCode);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        context.working.TcGen = dialog.Record();
    return result;
}

}  // namespace clockconfig
