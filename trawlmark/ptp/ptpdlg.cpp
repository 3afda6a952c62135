/*
 * Lets the operator edit a device's PTP settings on a private copy of its configuration.
 * FillControls turns record bytes into control states; the focus checks, StoreFields and the
 * windows opened from here turn choices back into bytes. OpenPtpClassic copies the result into the
 * caller's working copy once the dialog ends with OK, so a cancel leaves that copy as it was. The
 * active profile, its interval ranges and the interoperability choice sit in the shared
 * ClassicPtp() state, which OnInitDialog sets up before an interval can be checked. The order to
 * set defaults is the exception: it goes straight to the live device.
 */
#include "trawlmark/ptp/ptpdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <array>
#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/ptp/igmpv3cfgdlg.h"
#include "trawlmark/ptp/ptpadvdlg.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpprofilesdlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

using namespace reference;
namespace mp = reference::miscptp;

namespace {

constexpr int kIntervalIndexOffset = 5;  // index i stands for log interval i - 5
constexpr size_t kNameMax = 31;
// First and last byte of the part of TcGen that is carried between the copies, both inclusive: 75
// - 12 + 1 = 64 bytes. std::copy wants an exclusive end, hence the + 1 at each use.
constexpr size_t kTcGenFirst = 12;
constexpr size_t kTcGenLast = 75;

constexpr char kUsbRefusal[] =
    "PTP configuration has not been received from this device because PTP has not yet initialized due to device "
    "being disconnected from network.\n\nPlease connect the device to the network prior to configuring PTP settings.";
constexpr char kDomainText[] = "Invalid domain value.  Valid domain range: 0 - 127";
constexpr char kPriority1Text[] = "Valid Priority1 range: 0-255.";
constexpr char kPriority2Text[] = "Valid Priority2 range: 0-255.";

int EntryBox(QWidget* parent, const char* text, const char* title = "Invalid Entry")
{
    return uikit::MessageBox(parent, QString::fromLatin1(text), QString::fromLatin1(title), uikit::kTopmostModal);
}

// The PTP product by the device's family (a family names the product; device ids only
// tell its variants apart).
const char* ProductName(uint32_t familyId)
{
    switch (familyId) {
    case 2072: return "HVL6000-PTP";
    case 2063: return "HVL5000-PTP";
    case 2065: return "HVL1000-PTP";
    case 2067:
    case 2070: return "QV-OJN-PTP";
    case 2051: return "DY5LAN-PTP";
    default: return "Unknown PTP device";
    }
}

// The order of the texts is the encoding: "1/8" is index 2, and 2 - 5 = -3, the base-2 logarithm
// of 1/8; "32" is index 10 and gives 5. An entry added or moved here needs kIntervalIndexOffset
// and the 0 to 10 check in FillControls changed with it.
QComboBox* IntervalCombo(uikit::Form& form, const char* label, int id)
{
    QComboBox* combo = form.Field(QString::fromLatin1(label)).Combo(id);
    for (const char* text : {"1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32"})
        combo->addItem(QString::fromLatin1(text));
    return combo;
}

// Sets a box from code with its signals blocked, so that a fill does not look like a change to a
// connected slot. Index -1 clears the selection, which is how a byte without an entry is shown.
void Select(QComboBox* combo, int index)
{
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

constexpr char kDefaultsRefusedFormat[] =
    "Device %s refused the password: PTP was not set to defaults and the device was not rebooted.";

// Makes the profile's restriction current; an unknown profile is said once and leaves the
// interval boxes unchecked.
void ChooseRestriction(QWidget* parent, ClassicPtpProfile profile)
{
    if (!ClassicPtp().ChooseRestriction(profile))
        EntryBox(parent, "Cannot set value range restrictions.", "Undefined Profile");
}

}  // namespace

// Edits go to m_private, a copy of the working configuration, while m_live stays the shared device
// object that is read for the current state and receives the defaults order. The constructor only
// builds the controls; their values come in OnInitDialog.
CPtpDlg::CPtpDlg(QWidget* parent, const CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
                 bool acceptedBefore)
    : uikit::Dialog(parent),
      m_private(std::make_unique<CTzk1000NetAppliance>(64)),
      m_live(std::move(live)),
      m_acceptedBefore(acceptedBefore)
{
    // A failed copy is logged and the dialog still opens, on whatever m_private then holds.
    if (!m_private->CopyConfiguration(working))
        Debug_Printf("%s - the working copy could not be read", "CPtpDlg");
    m_private->DeviceName = working.DeviceName;
    // Each firmware step opens one group of features: 5.6 the enable-mode byte, 5.10 the newer
    // data-set viewer, 5.19.1 the origin timestamp box, 5.22.4 profiles, IGMPv3 and the
    // delay-request bounds that follow the sync interval.
    m_at5_6 = IsFirmwareAtLeast(working, 5, 6, 0);
    m_at5_10 = IsFirmwareAtLeast(working, 5, 10, 0);
    m_at5_19_1 = IsFirmwareAtLeast(working, 5, 19, 1);
    m_at5_22_4 = IsFirmwareAtLeast(working, 5, 22, 4);

    setWindowTitle(QStringLiteral("PTP - Precision Time Protocol"));
    uikit::Form form(this);
    m_product = form.Field(QStringLiteral("Product Description")).Edit(IDC_PRODUCT);
    m_product->setReadOnly(true);
    m_description = form.Field(QStringLiteral("User Description")).Edit(IDC_USER_DESCRIPTION, kNameMax);
    form.Label(QStringLiteral("PTP Version: 2"));
    m_enabled = form.Check(IDC_PTP_ENABLED, QStringLiteral("PTP Enabled"));
    // The signal is clicked, not toggled: setChecked in FillControls does not emit clicked, so a
    // refill cannot run the handler and change the enable state by itself.
    connect(m_enabled, &QCheckBox::clicked, this, &CPtpDlg::OnBnClickedPtpEnabled);
    m_domain = form.Field(QStringLiteral("Domain:")).Edit(IDC_DOMAIN);
    m_priority1 = form.Field(QStringLiteral("Priority 1:")).Edit(IDC_PRIORITY1);
    m_priority2 = form.Field(QStringLiteral("Priority 2:")).Edit(IDC_PRIORITY2);
    m_delayMechanism = form.Field(QStringLiteral("Delay Mechanism:")).Combo(IDC_DELAY_MECHANISM);
    // Item order matters in the next boxes, since StoreFields maps the index to a byte: here index
    // 0 stores 1 and index 1 stores 2, the synchronization mode stores its index, and the network
    // box stores 1 or 3.
    m_delayMechanism->addItems({QStringLiteral("End to End"), QStringLiteral("Peer to Peer")});
    m_syncMode = form.Field(QStringLiteral("Synchronization mode:")).Combo(IDC_SYNC_MODE);
    m_syncMode->addItems({QStringLiteral("One Step"), QStringLiteral("Two Step")});
    m_announce = IntervalCombo(form, "Announce Interval (seconds):", IDC_ANNOUNCE_INTERVAL);
    m_sync = IntervalCombo(form, "Sync Interval (seconds):", IDC_SYNC_INTERVAL);
    m_network = form.Field(QStringLiteral("Network:")).Combo(IDC_NETWORK);
    m_network->addItems({QStringLiteral("IPv4/Multicast"), QStringLiteral("Layer 2 (802.3)")});
    m_originTimestamp =
        form.Check(IDC_ORIGIN_TIMESTAMP, QStringLiteral("In Two Step mode, set Origin Timestamp in Sync message"));
    uikit::Form profileRow = form.Row();
    m_profileLabel = profileRow.Label(QStringLiteral("Active PTP profile:"), IDC_PROFILE_LABEL);
    m_profileText = profileRow.Edit(IDC_PROFILE_TEXT);
    m_profileText->setReadOnly(true);
    uikit::Form buttons = form.Row();
    m_advanced = buttons.Button(IDC_ADVANCED, QStringLiteral("Advanced (data sets)"));
    m_profiles = buttons.Button(IDC_PROFILES, QStringLiteral("Profiles"));
    m_igmp = buttons.Button(IDC_IGMPV3, QStringLiteral("IGMPv3 Configuration"));
    QPushButton* defaults = buttons.Button(IDC_SET_DEFAULTS, QStringLiteral("Set PTP to defaults and reboot"));
    connect(m_advanced, &QPushButton::clicked, this, &CPtpDlg::OnBnClickedAdvanced);
    // Both buttons start disabled and are released for firmware 5.22.4 and later: IGMPv3 once in
    // OnInitDialog, Profiles in each FillControls, where it also follows the enable state.
    m_profiles->setEnabled(false);
    connect(m_profiles, &QPushButton::clicked, this, &CPtpDlg::OnBnClickedProfiles);
    m_igmp->setEnabled(false);
    connect(m_igmp, &QPushButton::clicked, this, &CPtpDlg::OnBnClickedIgmp);
    connect(defaults, &QPushButton::clicked, this, &CPtpDlg::OnBnClickedSetDefaults);
    // These five fields are checked as soon as the focus leaves them. The other controls have no
    // focus check and are read in StoreFields.
    for (QWidget* w : std::initializer_list<QWidget*>{m_announce, m_sync, m_domain, m_priority1, m_priority2})
        w->installEventFilter(this);
    form.OkCancel();
}

CPtpDlg::~CPtpDlg() = default;

// The record decides the starting state of the shared restrictions. The interoperability flag is
// set first, because the choice of a restriction may depend on it, and InitRestrictions runs
// before ChooseRestriction picks the range for the identified profile.
void CPtpDlg::OnInitDialog()
{
    auto& misc = m_private->MiscCfg;
    ClassicPtpState& shared = ClassicPtp();
    m_originTimestamp->setVisible(m_at5_19_1);
    if (m_at5_22_4) {
        m_igmp->setEnabled(true);
        shared.interop = misc[mp::kInterop] != 0;
    }
    FillControls();
    m_profilesAccepted = m_acceptedBefore;
    // The interval byte is a signed logarithm, so it has to pass through int8_t: 0xFD means -3,
    // not 253.
    shared.InitRestrictions(static_cast<int8_t>(misc[mp::kLogSync]));
    ChooseRestriction(this, IdentifyPtpProfile(misc.data() + mp::kProfileId));
}

// Rebuilds the controls from m_private. It runs at the start, after a click on the enable box and
// after the Advanced and Profiles windows, so whatever is not yet in the record is replaced by the
// record's value. It also renews the filled interval values that a refused choice falls back to.
void CPtpDlg::FillControls()
{
    const auto& misc = m_private->MiscCfg;
    const PtpEnableView view = DecidePtpEnable(misc.data(), m_at5_6);
    {
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setVisible(view.boxVisible);
        m_enabled->setEnabled(view.boxEnabled);
        m_enabled->setChecked(view.boxChecked);
    }
    // This loop also enables the network box, so it has to come before the transport switch below,
    // which may disable that box again.
    for (QWidget* w : std::initializer_list<QWidget*>{m_product, m_description, m_domain, m_priority1, m_priority2,
                                                      m_delayMechanism, m_syncMode, m_announce, m_sync, m_profileLabel,
                                                      m_profileText, m_network})
        w->setEnabled(view.settingsEnabled);
    // From 5.10 the data-set viewer stays reachable whatever the enable state; on older firmware
    // its button follows the settings.
    if (!m_at5_10)
        m_advanced->setEnabled(view.settingsEnabled);
    if (m_at5_22_4)
        m_profiles->setEnabled(view.settingsEnabled);

    // The family is read from the live device through ReadLive, not from the private copy. Should
    // the read leave it at 0, the product shows as "Unknown PTP device".
    uint32_t familyId = 0;
    clockconfig::ReadLive(*m_live, [&] { familyId = m_live->FamilyId; });
    m_product->setText(QString::fromLatin1(ProductName(familyId)));
    m_description->setText(QString::fromLatin1(m_private->DeviceName.c_str()).left(static_cast<int>(kNameMax)));

    m_domain->setText(QString::number(misc[mp::kDomain]));
    m_priority1->setText(QString::number(misc[mp::kPriority1]));
    m_priority2->setText(QString::number(misc[mp::kPriority2]));
    const uint8_t mechanism = misc[mp::kDelayMechanism];
    // A byte other than 1 or 2 leaves the box without a selection. It stays in the record as long
    // as nobody chooses an entry.
    Select(m_delayMechanism, mechanism == 1 ? 0 : mechanism == 2 ? 1 : -1);
    Select(m_syncMode, misc[mp::kTwoStep] != 0 ? 1 : 0);

    // Turns a stored interval into a list index. 0xFD is -3 and gives index 2, "1/8"; 7 gives 12,
    // beyond the list, and falls back to index 5, "1".
    const auto intervalIndex = [&misc](size_t offset) {
        const int index = static_cast<int8_t>(misc[offset]) + kIntervalIndexOffset;
        return index >= 0 && index <= 10 ? index : kIntervalIndexOffset;
    };
    // Index and raw byte are both kept because they can disagree: a stored 7 is shown as index 5.
    // OnKillFocusInterval puts the box back by the index and the record back by the byte, so the 7
    // survives a refused choice.
    m_filledAnnounceIndex = intervalIndex(mp::kLogAnnounce);
    m_filledSyncIndex = intervalIndex(mp::kLogSync);
    m_filledAnnounceByte = misc[mp::kLogAnnounce];
    m_filledSyncByte = misc[mp::kLogSync];
    Select(m_announce, m_filledAnnounceIndex);
    Select(m_sync, m_filledSyncIndex);
    // The candidates are the logarithms of what the boxes show, so an interval beyond the list
    // starts as 0 here, not as the stored value.
    m_candidateAnnounce = m_filledAnnounceIndex - kIntervalIndexOffset;
    m_candidateSync = m_filledSyncIndex - kIntervalIndexOffset;

    // Transports 1 and 3 can be chosen. For 0 the box shows the first entry and for other values
    // none, and in both cases it is disabled, which makes StoreFields leave the byte alone.
    switch (misc[mp::kTransport]) {
    case 1: Select(m_network, 0); break;
    case 3: Select(m_network, 1); break;
    case 0:
        Select(m_network, 0);
        m_network->setEnabled(false);
        break;
    default:
        Select(m_network, -1);
        m_network->setEnabled(false);
        break;
    }

    const ClassicPtpProfile profile = IdentifyPtpProfile(misc.data() + mp::kProfileId);
    // Without a recognised profile both the label and the text are hidden, so the identifier's six
    // bytes are not shown on their own.
    const bool named = profile != kClassicUnrecognised;
    m_profileText->setVisible(named);
    m_profileLabel->setVisible(named);
    if (named) {
        const uint8_t* id = misc.data() + mp::kProfileId;
        m_profileText->setText(QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X   %s", id[0], id[1], id[2], id[3], id[4],
                                                 id[5], ClassicPtpProfileName(profile)));
    }
    // This device's profile, also one no entry names: what the last device held is not its.
    ClassicPtp().profile = profile;
    ClassicPtp().profileName = ClassicPtpProfileName(profile);
    if (m_at5_19_1) {
        const QSignalBlocker quiet(m_originTimestamp);
        // 3 ticks the box and 0 to 2 clear it; a value above 3 leaves the tick as it was.
        if (misc[mp::kOriginTimestamp] == 3)
            m_originTimestamp->setChecked(true);
        else if (misc[mp::kOriginTimestamp] <= 2)
            m_originTimestamp->setChecked(false);
    }
}

// Runs the field checks when the focus moves on. m_checking keeps them from starting again while a
// refusal's message box takes the focus or the code hands it back. The event still goes to the
// base class afterwards, so the widgets handle their focus change as usual.
bool CPtpDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && !m_checking) {
        // Only the operator moving on counts: a box or a list's popup taking the focus does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == m_announce)
                OnKillFocusAnnounceInterval();
            else if (watched == m_sync)
                OnKillFocusSyncInterval();
            else if (watched == m_domain)
                OnKillFocusDomain();
            else if (watched == m_priority1)
                OnKillFocusPriority1();
            else if (watched == m_priority2)
                OnKillFocusPriority2();
        }
    }
    return uikit::Dialog::eventFilter(watched, event);
}

void CPtpDlg::OnKillFocusAnnounceInterval()
{
    OnKillFocusInterval(true);
}

void CPtpDlg::OnKillFocusSyncInterval()
{
    OnKillFocusInterval(false);
}

// Checks a chosen interval against the current profile's range and stores it at once, so that the
// delay-request bounds can follow a new sync interval before OK. Announce and sync share the code
// and differ in the members, limits and record byte they use.
void CPtpDlg::OnKillFocusInterval(bool announce)
{
    QComboBox* combo = announce ? m_announce : m_sync;
    // A box nobody chose from still shows the stored interval, or "1" for one it cannot
    // show: passing through it neither checks nor stores anything.
    if (!uikit::Acted(combo))
        return;
    // A reference, so that both the new choice and the later fallback land in the dialog's own
    // candidate.
    int& candidate = announce ? m_candidateAnnounce : m_candidateSync;
    if (combo->currentIndex() >= 0)
        candidate = combo->currentIndex() - kIntervalIndexOffset;
    ClassicPtpState& shared = ClassicPtp();
    const PtpRangeRestriction* range = shared.Current();
    // Without a current restriction there is nothing to check against and the byte is not written
    // here; StoreFields still stores the choice on OK.
    if (!range)
        return;
    const int minimum = announce ? range->announceMin : range->syncMin;
    const int maximum = announce ? range->announceMax : range->syncMax;
    // Limits and candidate are logarithms and both ends are allowed. With a range of -2 to 2,
    // "1/8" (-3) is refused and "1/4" (-2) is accepted.
    if (candidate < minimum || candidate > maximum) {
        // Set before the message box opens and cleared after the focus has been given back, so
        // that none of these focus changes starts another check.
        m_checking = true;
        uikit::MessageBox(this, QString::fromStdString(AllowedRangeText(minimum, maximum)),
                          announce ? QStringLiteral("Announce Interval - Out Of Range:")
                                   : QStringLiteral("Sync Interval - Out Of Range:"),
                          uikit::MB_OK | uikit::MB_ICONWARNING);
        // The box goes back to what the last fill showed, and the record to what it held
        // then: the refused choice is undone whole, and is no act of the person's.
        const int filled = announce ? m_filledAnnounceIndex : m_filledSyncIndex;
        Select(combo, filled);
        candidate = filled - kIntervalIndexOffset;
        m_private->MiscCfg[announce ? mp::kLogAnnounce : mp::kLogSync] =
            announce ? m_filledAnnounceByte : m_filledSyncByte;
        // The bounds were derived from the sync interval, so they have to return together with the
        // byte, read as signed.
        if (!announce && m_at5_22_4)
            shared.SetDelayRequestBounds(static_cast<int8_t>(m_filledSyncByte));
        // With the act forgotten, neither a later focus change nor StoreFields takes the restored
        // index for a choice. Otherwise the "1" shown for an interval beyond the list would be
        // written over the real byte.
        uikit::ForgetActs(combo);
        combo->setFocus();
        m_checking = false;
        return;
    }
    // The cast keeps the two's complement form that the readers undo with int8_t: -3 is stored as
    // 0xFD.
    m_private->MiscCfg[announce ? mp::kLogAnnounce : mp::kLogSync] = static_cast<uint8_t>(candidate);
    if (!announce && m_at5_22_4)
        shared.SetDelayRequestBounds(candidate);
}

// Returns true when the field was left alone or its value was stored, and false after a refusal,
// which leaves the record's byte unchanged. The text stays in the field, so StoreFields meets a
// wrong entry again and refuses it there as well.
bool CPtpDlg::CheckByteField(QLineEdit* edit, size_t offset, int maximum, const char* text)
{
    // A field nobody typed into shows the byte the device holds: it is neither checked
    // nor stored, whatever it holds.
    if (!uikit::Acted(edit))
        return true;
    // The limit is inclusive and the reader gives no value for a refused text: with a maximum of
    // 127, "127" is stored and "128" brings up the box.
    const std::optional<uint8_t> value = ReadPtpByteEntry(edit->text().toLatin1().toStdString(), maximum);
    if (!value) {
        m_checking = true;
        EntryBox(this, text);
        m_checking = false;
        return false;
    }
    m_private->MiscCfg[offset] = *value;
    return true;
}

void CPtpDlg::OnKillFocusDomain()
{
    CheckByteField(m_domain, mp::kDomain, 127, kDomainText);
}

void CPtpDlg::OnKillFocusPriority1()
{
    CheckByteField(m_priority1, mp::kPriority1, 255, kPriority1Text);
}

void CPtpDlg::OnKillFocusPriority2()
{
    CheckByteField(m_priority2, mp::kPriority2, 255, kPriority2Text);
}

// Returns true when an entry was refused, the opposite sense of CheckByteField. A refusal does not
// stop the run: the remaining fields are still checked, and the accepted ones are stored even
// though the result is true.
bool CPtpDlg::StoreFields()
{
    // Only the fields the person acted on are checked and stored: one left alone keeps its
    // byte, also one its control cannot show or its check would refuse (an interval beyond
    // the list shown as "1", no delay mechanism, a step flag other than 0 or 1, a domain
    // above 127). MISC_CFG makes the clock reset, so a byte rewritten unasked would restart
    // it for nothing.
    auto& misc = m_private->MiscCfg;
    // While PTP is disabled, or its enabling is only ordered, no field is stored, the description
    // included, and the result counts as not refused, so OK can still go through. The same holds
    // from 5.6 on when the enable mode is 0.
    if (misc[mp::kEnableState] == mp::kEnableOrdered || misc[mp::kEnableState] == mp::kDisabled)
        return false;
    if (m_at5_6 && misc[mp::kEnableMode] == 0)
        return false;
    bool refused = false;
    // The device keeps the description as Latin-1 bytes: another character would become '?'.
    if (uikit::Acted(m_description)) {
        if (RefuseOutsideLatin1(this, m_description, QStringLiteral("The user description"),
                                QStringLiteral("Invalid Entry")))
            refused = true;
        else
            m_private->DeviceName = m_description->text().left(static_cast<int>(kNameMax)).toLatin1().toStdString();
    }
    // The |= form evaluates its right side even when refused is already true. A || in its place
    // would skip the later fields after the first refusal, and their values would not be stored.
    refused |= !CheckByteField(m_domain, mp::kDomain, 127, kDomainText);
    refused |= !CheckByteField(m_priority1, mp::kPriority1, 255, kPriority1Text);
    refused |= !CheckByteField(m_priority2, mp::kPriority2, 255, kPriority2Text);
    // Stores the byte that stands at the selected index of the given list: with {1, 2}, index 1
    // stores 2. An index outside the list, such as -1 for no selection, is refused and leaves the
    // byte as it was.
    const auto choice = [&](QComboBox* combo, size_t offset, std::initializer_list<uint8_t> values, const char* text) {
        if (!uikit::Acted(combo))
            return;
        const int index = combo->currentIndex();
        if (index < 0 || index >= static_cast<int>(values.size())) {
            EntryBox(this, text);
            refused = true;
            return;
        }
        misc[offset] = values.begin()[index];
    };
    choice(m_delayMechanism, mp::kDelayMechanism, {1, 2}, "Please select a delay mechanism.");
    choice(m_syncMode, mp::kTwoStep, {0, 1}, "Please select a step mechanism.");
    // Here only a missing selection is refused; the profile's range is the business of
    // OnKillFocusInterval. Index 2 gives -3 and is stored as 0xFD.
    for (auto [combo, offset, text] : {std::tuple{m_announce, mp::kLogAnnounce, "Please select an announce interval."},
                                       std::tuple{m_sync, mp::kLogSync, "Please select a sync interval."}}) {
        if (!uikit::Acted(combo))
            continue;
        if (combo->currentIndex() < 0) {
            EntryBox(this, text);
            refused = true;
        } else {
            misc[offset] = static_cast<uint8_t>(combo->currentIndex() - kIntervalIndexOffset);
        }
    }
    // A disabled network box means FillControls met a transport that cannot be edited, so its byte
    // stays. Otherwise the first entry stores 1 and the second 3.
    if (m_network->isEnabled() && m_network->currentIndex() >= 0 && uikit::Acted(m_network))
        misc[mp::kTransport] = m_network->currentIndex() == 0 ? 1 : 3;
    // Hidden below 5.19.1, so never acted on there: the byte the device holds stays.
    if (uikit::Acted(m_originTimestamp))
        misc[mp::kOriginTimestamp] = (m_at5_19_1 && m_originTimestamp->isChecked()) ? 3 : 2;
    return refused;
}

// Tells which record bytes each control may change; a MISC_CFG entry covers one byte. The offsets
// repeat those that StoreFields and the enable click write, so a control added there needs its
// entry here too.
std::optional<uikit::WrittenBytes> CPtpDlg::BytesWritten() const
{
    const auto misc = [](size_t at) { return uikit::RecordBytes{"MISC_CFG", at, 1}; };
    // The user description is the device's name, which the root dialog's apply sends: in
    // the device object's network identity ("NET") and in the device's network record
    // ("NET_CFG", the name in its first 32 bytes).
    // "Advanced (data sets)", "Profiles" and "IGMPv3 Configuration" write nothing
    // themselves: the windows they open declare their bytes.
    return uikit::WrittenBytes{
        {IDC_USER_DESCRIPTION, {{"NET", 0, kNameMax + 1}, {"NET_CFG", 0, kNameMax + 1}}},
        {IDC_PTP_ENABLED, {misc(mp::kEnableState)}},
        {IDC_DOMAIN, {misc(mp::kDomain)}},
        {IDC_PRIORITY1, {misc(mp::kPriority1)}},
        {IDC_PRIORITY2, {misc(mp::kPriority2)}},
        {IDC_DELAY_MECHANISM, {misc(mp::kDelayMechanism)}},
        {IDC_SYNC_MODE, {misc(mp::kTwoStep)}},
        {IDC_ANNOUNCE_INTERVAL, {misc(mp::kLogAnnounce)}},
        {IDC_SYNC_INTERVAL, {misc(mp::kLogSync)}},
        {IDC_NETWORK, {misc(mp::kTransport)}},
        {IDC_ORIGIN_TIMESTAMP, {misc(mp::kOriginTimestamp)}},
    };
}

// The sense turns around: StoreFields reports a refusal with true, OnOK with false.
bool CPtpDlg::OnOK()
{
    return !StoreFields();
}

// Ticking the box seldom means "enabled" at once. If the live device already runs PTP, the state
// goes back to enabled, which takes back an earlier untick without a new order. If not, a disabled
// state becomes an order to enable, and a state that is neither stays.
void CPtpDlg::OnBnClickedPtpEnabled(bool checked)
{
    uint8_t& state = m_private->MiscCfg[mp::kEnableState];
    if (checked) {
        uint8_t liveState = 0;
        clockconfig::ReadLive(*m_live, [&] { liveState = m_live->MiscCfg[mp::kEnableState]; });
        if (liveState == mp::kEnabled)
            state = mp::kEnabled;
        else if (state == mp::kDisabled)
            state = mp::kEnableOrdered;
    } else {
        state = mp::kDisabled;
    }
    // The new state decides which controls are usable, so the whole dialog is filled again.
    FillControls();
}

// Opens the data-set viewer on a second copy, so that a cancel there drops its edits whole. On OK,
// MISC_CFG and Record8016 are taken back from that copy; its other records are not.
void CPtpDlg::OnBnClickedAdvanced()
{
    // The entries of this dialog go into the record first (a refused one says so and stays
    // as it was), so that the viewer shows what the operator typed and its OK keeps it.
    StoreFields();
    auto& misc = m_private->MiscCfg;
    CTzk1000NetAppliance viewed(64);
    if (!viewed.CopyConfiguration(*m_private)) {
        Debug_Printf("%s - the PTP settings could not be copied", "CPtpDlg::OnBnClickedAdvanced");
        return;
    }
    // Read after StoreFields, so a cancelled viewer returns to the interval this dialog has just
    // stored, not to the one it opened with.
    const uint8_t logSync = misc[mp::kLogSync];
    int result = uikit::IDCANCEL;
    if (m_at5_10) {
        CPtpAdvDlg viewer(this, viewed, m_live);
        result = uikit::RunModal(viewer);
    } else {
        CPtpAdvDlg_OLD viewer(this, viewed, m_live);
        result = uikit::RunModal(viewer);
    }
    if (result == uikit::IDOK) {
        misc = viewed.MiscCfg;
        m_private->Record8016 = viewed.Record8016;
    } else if (m_at5_10 && m_at5_22_4) {
        // The port page may have moved the delay-request bounds with a sync interval that
        // is now discarded.
        misc[mp::kLogSync] = logSync;
        ClassicPtp().SetDelayRequestBounds(static_cast<int8_t>(logSync));
    }
    FillControls();
}

// The profile window edits a temporary copy, and after OK its results are merged piece by piece.
// The identifier, the defaults and the restriction are applied to this dialog's own record, and
// just Ptp2059, a part of TcGen and the interoperability byte come from the copy.
void CPtpDlg::OnBnClickedProfiles()
{
    CTzk1000NetAppliance temp(64);
    if (!temp.CopyConfiguration(*m_private)) {
        Debug_Printf("%s - the PTP settings could not be copied", "CPtpDlg::OnBnClickedProfiles");
        return;
    }
    ClassicPtpState& shared = ClassicPtp();
    CPtpProfilesDlg dialog(this, temp, m_live, IdentifyPtpProfile(m_private->MiscCfg.data() + mp::kProfileId),
                           m_profilesAccepted);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    auto& misc = m_private->MiscCfg;
    m_profilesAccepted = true;
    // Set before the restriction is chosen and the defaults are loaded, since both work with this
    // flag.
    shared.interop = dialog.InteropOn();
    const ClassicPtpProfile profile = dialog.SelectedProfile();
    if (dialog.ProfileChosen()) {
        shared.profile = profile;
        // The identifier is optional. When the profile has none, the box says so and the record
        // keeps the six bytes it had.
        const auto identifier = ClassicPtpProfileIdentifier(profile);
        if (identifier)
            std::copy(identifier->begin(), identifier->end(), misc.begin() + mp::kProfileId);
        else
            uikit::MessageBox(this, QStringLiteral("Undefined Profile ID"), QStringLiteral("Error"),
                              uikit::MB_OK | uikit::MB_ICONWARNING);
        ChooseRestriction(this, profile);
    } else {
        // No profile chosen: the record keeps its identifier, even one no entry names, and
        // only the interoperability choice may move its restriction.
        shared.ChooseRestriction(IdentifyPtpProfile(misc.data() + mp::kProfileId));
    }
    if (dialog.DefaultsRequested()) {
        if (LoadClassicProfileDefaults(misc.data(), profile, shared.interop)) {
            // These two profiles get a delay-request range of -3 to 2, which is 1/8 to 4 seconds.
            // The change goes into the current restriction, so it has to follow the
            // ChooseRestriction call above, which makes the profile's own entry current.
            if ((profile == kClassicSmpte2059 || profile == kClassicAes67) && shared.Current()) {
                shared.Current()->delayRequestMin = -3;
                shared.Current()->delayRequestMax = 2;
            }
        } else {
            uikit::MessageBox(this, QStringLiteral("Undefined Profile ID"), QStringLiteral("Error"),
                              uikit::MB_OK | uikit::MB_ICONWARNING);
        }
    }
    // The profile window's own values are taken over whether or not defaults were loaded. The
    // interoperability byte comes last, so it overrides anything the defaults may have put there.
    m_private->Ptp2059 = temp.Ptp2059;
    std::copy(temp.TcGen.begin() + kTcGenFirst, temp.TcGen.begin() + kTcGenLast + 1, m_private->TcGen.begin() + kTcGenFirst);
    misc[mp::kInterop] = temp.MiscCfg[mp::kInterop];
    m_profile2059Edited = dialog.Profile2059Edited();
    FillControls();
}

void CPtpDlg::OnBnClickedIgmp()
{
    // The record is edited in m_private directly, so it reaches the working copy together with the
    // other settings when this dialog ends with OK.
    EditIgmpRecord(this, m_private->IgmpCfg);
}

// Asks for confirmation and the password, sends the order to the live device and waits for its
// answer. Only an order that was taken closes the dialog; a cancel, a failed send, a refusal or
// silence returns with the dialog still open.
void CPtpDlg::OnBnClickedSetDefaults()
{
    const int answer = uikit::MessageBox(this,
                                         QStringLiteral("Are you sure you want to set PTP to defaults?  If you answer yes, "
                                                        "the device will set PTP to defaults and then reboot."),
                                         QStringLiteral("Set To Default?"), uikit::MB_YESNOCANCEL | uikit::MB_ICONWARNING);
    if (answer != uikit::IDYES)
        return;
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    // Without a password nothing is sent, and both dialogs stay as they are: closing them
    // would look like an order that went out.
    if (!trawlmark::GetDevicePassword(this, m_live.get(), password.data(), static_cast<uint16_t>(password.size())))
        return;
    // The name is copied out inside ReadLive now, because the later messages need it after a wait
    // during which the live object may change.
    std::string name;
    clockconfig::ReadLive(*m_live, [&] { name = m_live->DeviceName; });
    // The device answers the order: taken (status 0) or its password refused (status 1),
    // both watched from before it goes out. A device that takes it without a word and
    // restarts still answers a discovery sent behind the order, at the latest when it is
    // back: the wait ends on one of these answers, never on the clock alone. A refused
    // order changed nothing, and one that got no answer may not have been carried out:
    // both dialogs then stay with their edits, and the box says which.
    trawlmark::RefusalWatch reply;
    // Armed before the send: an answer that arrived between sending and arming would be missed and
    // the order reported as unanswered.
    reply.Arm(*m_live, "CPtpDlg::OnBnClickedSetDefaults");
    const int rc = CV_SendPtpAction(m_live.get(), password.data());
    if (rc != CV_SEND_OK) {
        // From the send on, each way out wipes the password buffer. OPENSSL_cleanse is used
        // because the compiler may drop a plain memset on a buffer that is not read again.
        OPENSSL_cleanse(password.data(), password.size());
        ReportUnsentRequest(this, "CPtpDlg::OnBnClickedSetDefaults", "The order to set PTP to defaults", rc);
        return;
    }
    const trawlmark::WriteAnswer outcome = reply.AwaitAnnouncement(*m_live, "CPtpDlg::OnBnClickedSetDefaults");
    if (outcome == trawlmark::WriteAnswer::Refused) {
        trawlmark::ForgetRefusedPassword(*m_live);
        OPENSSL_cleanse(password.data(), password.size());
        uikit::MessageBox(this,
                          QString::fromLatin1(StringPrintf(kDefaultsRefusedFormat, name.c_str())),
                          QStringLiteral("Password Error"),
                          uikit::MB_OK | uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        return;
    }
    if (outcome == trawlmark::WriteAnswer::Silent) {
        OPENSSL_cleanse(password.data(), password.size());
        trawlmark::TellNoAnswer(this, *m_live, "the order to set PTP to defaults and reboot");
        return;
    }
    OPENSSL_cleanse(password.data(), password.size());
    // Taken: the device's return is awaited.
    trawlmark::AddValidation(nullptr, m_live, 0x1, 15, 3, 90,
                             "Device " + name + " failed to announce a return from reset condition.");
    // The flag goes with an IDOK result on purpose: OpenPtpClassic returns early on any other
    // result and would not pass the flag on to closeRoot. StoreFields is not called on this way
    // out.
    m_closeRoot = true;
    EndDialog(uikit::IDOK);
}

// Opens the dialog and, after OK, moves its records into the working copy. With any other result
// the working copy, ptpAccepted and closeRoot stay untouched. Both of these pointers may be null.
int OpenPtpClassic(const clockconfig::LaunchContext& context)
{
    const auto& live = context.live;
    bool refuse = false;
    // Both conditions are read in one ReadLive call so that they belong together. A USB device
    // whose MISC_CFG reply has not arrived has no PTP record to edit, and the dialog would show
    // values the device never sent.
    clockconfig::ReadLive(*live, [&] {
        refuse = live->Transport == TRANSPORT_KIND_USB &&
                 !live->ReplyEvents[CTzk1000NetAppliance::kKeyMiscCfg].IsSet();
    });
    if (refuse) {
        uikit::MessageBox(context.parent, QString::fromLatin1(kUsbRefusal), QStringLiteral("Feature Unavailable"),
                          uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        return uikit::IDCANCEL;
    }
    CPtpDlg dialog(context.parent, context.working, live, context.ptpAccepted && *context.ptpAccepted);
    const int result = uikit::RunModal(dialog);
    if (result != uikit::IDOK)
        return result;
    const CTzk1000NetAppliance& edited = dialog.Private();
    {
        CTzk1000NetAppliance& w = context.working;
        // The block ends the lock right after the copies, before the caller's flags are set. The
        // wait for the mutex is limited to kDeviceMutexWaitMs.
        corva::TimedLock lock(w.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        w.MiscCfg = edited.MiscCfg;
        w.Record8016 = edited.Record8016;
        w.Ptp2059 = edited.Ptp2059;
        // Bytes of TcGen outside 12 to 75 keep the working copy's values, so edits made to them
        // elsewhere are not overwritten.
        std::copy(edited.TcGen.begin() + kTcGenFirst, edited.TcGen.begin() + kTcGenLast + 1, w.TcGen.begin() + kTcGenFirst);
        w.IgmpCfg = edited.IgmpCfg;
        w.DeviceName = edited.DeviceName;
        w.Profile2059Edited = dialog.Profile2059Edited() ? 1 : 0;
    }
    // Remembered by the caller: the next dialog gets it as acceptedBefore and hands it to the
    // profile window as its accepted state.
    if (context.ptpAccepted)
        *context.ptpAccepted = true;
    if (context.closeRoot)
        *context.closeRoot = dialog.CloseRoot();
    return result;
}
