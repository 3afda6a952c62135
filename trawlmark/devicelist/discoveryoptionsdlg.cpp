/*
 * Lets the user choose which interfaces and which kinds of extra targets are used, and opens the
 * editors of the three address lists. The constructor only builds the controls; OnInitDialog fills
 * them from CV_InterfaceList and the settings, and OnOK carries the choices back, interfaces first
 * and then the saved switches. Interface lines hold no usable pointer: each is matched again with
 * the live list before its record is changed. The address lists go their own way: each button
 * loads its list from file, runs an editor and saves on that editor's OK, whatever becomes of this
 * dialog afterwards.
 */
#include "trawlmark/devicelist/discoveryoptionsdlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"
#include "corvalink/iplists.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/reception.h"
#include "trawlmark/iplists/iphostlistdlg.h"
#include "trawlmark/iplists/iplisteditors.h"
#include "trawlmark/iplists/iprangedlg.h"
#include "trawlmark/iplists/ipsubnetdlg.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

namespace {

// Each list line carries the record's address as a plain number and its identity text; Listed
// needs both to match.
constexpr int kInterfaceRole = Qt::UserRole + 1;
constexpr int kIdentityRole = Qt::UserRole + 2;

// What tells an interface record apart from a later one that happens to reuse its memory.
QString IdentityOf(const CNetInterface& intf)
{
    // For example, name "eth0" with no port path, address 0xC0A80001 and index 2 gives
    // "eth0||3232235521|2".
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::fromStdString(intf.name), QString::fromStdString(intf.portPath))
        .arg(intf.address)
        .arg(intf.ifindex);
}

// The listed record the line was made for, or null when it has gone.
CNetInterface* Listed(const QListWidgetItem& line)
{
    // The stored address may belong to a record that is already freed, so it is compared but not
    // followed. The pointer handed back comes from the list itself.
    const auto* wanted = reinterpret_cast<const CNetInterface*>(line.data(kInterfaceRole).value<quintptr>());
    const QString identity = line.data(kIdentityRole).toString();
    for (const auto& record : CV_InterfaceList)
        if (record.get() == wanted && IdentityOf(*record) == identity)
            return record.get();
    return nullptr;
}

// Folder "lists", name "app" and file "x" give "lists/app/x". The result only goes into messages;
// the list classes get folder and name separately.
std::string JoinPath(const std::string& folder, const std::string& name, const char* file)
{
    return folder + "/" + name + "/" + file;
}

}  // namespace

CDiscoveryOptionsDlg::CDiscoveryOptionsDlg(QWidget* parent, CRegConfigTrawlmark& settings, std::string listFolder,
                                           std::string programName)
    : uikit::Dialog(parent), m_settings(settings), m_listFolder(std::move(listFolder)),
      m_programName(std::move(programName))
{
    setWindowTitle(QStringLiteral("Discovery Options"));
    uikit::Form form(this);
    form.Label(QStringLiteral("Use these interfaces:"));
    m_interfaces = form.Add(new QListWidget(this), IDC_INTERFACES);
    m_mcastOnly = form.Check(IDC_MCAST_ONLY, QStringLiteral("Use multicast only"));

    uikit::Form subnets = form.Row();
    m_directBroadcasts = subnets.Check(IDC_DIRECT_BROADCASTS, QStringLiteral("Enable directed-broadcast subnet examination"));
    subnets.Stretch();
    QPushButton* subnetList = subnets.Button(IDC_SUBNET_LIST, QStringLiteral("Subnet list..."));

    uikit::Form ranges = form.Row();
    m_rangeExam = ranges.Check(IDC_RANGE_EXAM, QStringLiteral("Enable IP range examination"));
    ranges.Stretch();
    QPushButton* rangeList = ranges.Button(IDC_RANGE_LIST, QStringLiteral("IP address ranges..."));

    uikit::Form hosts = form.Row();
    m_hosts = hosts.Check(IDC_HOSTS, QStringLiteral("Contact specific hosts"));
    hosts.Stretch();
    QPushButton* hostList = hosts.Button(IDC_HOST_LIST, QStringLiteral("Host list..."));

    form.OkCancel();

    // `clicked` comes from the user's action and not from setChecked, so filling in the boxes does
    // not run this handler.
    connect(m_mcastOnly, &QCheckBox::clicked, this, &CDiscoveryOptionsDlg::OnBnClickedMcastOnly);
    connect(subnetList, &QPushButton::clicked, this, &CDiscoveryOptionsDlg::OnBnClickedSubnetList);
    connect(rangeList, &QPushButton::clicked, this, &CDiscoveryOptionsDlg::OnBnClickedRangeList);
    connect(hostList, &QPushButton::clicked, this, &CDiscoveryOptionsDlg::OnBnClickedHostList);
}

void CDiscoveryOptionsDlg::OnInitDialog()
{
    FillInterfaceList();
    m_mcastOnly->setChecked(m_settings.intMcastOnly != 0);
    m_directBroadcasts->setChecked(m_settings.intEnableDirectBroadcasts != 0);
    m_rangeExam->setChecked(m_settings.intEnableRangeExam != 0);
    m_hosts->setChecked(m_settings.intEnableHosts != 0);
    // setChecked sends no `clicked`, so the handler is called here to give the two dependent boxes
    // their first enabled state. It must come after the multicast box is set, because it reads
    // that box.
    OnBnClickedMcastOnly();
}

void CDiscoveryOptionsDlg::FillInterfaceList()
{
    // The interface list changes only on this thread (USB arrival and removal), so it is
    // read without its mutex.
    m_interfaces->clear();
    for (const auto& record : CV_InterfaceList) {
        const CNetInterface& intf = *record;
        // An interface left out here has no line, so ApplyInterfaceChoices leaves its enabled flag
        // as it was.
        if (!intf.up || intf.down || intf.defunct || intf.receiveOnly)
            continue;
        // A port shows its path, or its name when the path is empty. Any other interface shows its
        // address, high byte first: 0xC0A80001 becomes 192.168.0.1.
        const std::string where = intf.IsPort() ? (intf.portPath.empty() ? intf.name : intf.portPath)
                                                : IPv4ToText(CV_IPv4(static_cast<uint8_t>(intf.address >> 24),
                                                                     static_cast<uint8_t>(intf.address >> 16),
                                                                     static_cast<uint8_t>(intf.address >> 8),
                                                                     static_cast<uint8_t>(intf.address)));
        std::string line;
        StringFormat(line, "  %s (%s)", intf.description.c_str(), where.c_str());
        // Giving the list widget as parent appends the line to it and makes the widget its owner.
        auto* item = new QListWidgetItem(QString::fromLatin1(line.data(), static_cast<int>(line.size())), m_interfaces);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(intf.enabled ? Qt::Checked : Qt::Unchecked);
        item->setData(kInterfaceRole, QVariant::fromValue(reinterpret_cast<quintptr>(&intf)));
        item->setData(kIdentityRole, IdentityOf(intf));
    }
}

// The specific-hosts box is left out on purpose of this rule: it stays usable with multicast only.
void CDiscoveryOptionsDlg::OnBnClickedMcastOnly()
{
    // The marks stay as they are; only whether they can be changed follows.
    const bool extraTargets = !m_mcastOnly->isChecked();
    m_directBroadcasts->setEnabled(extraTargets);
    m_rangeExam->setEnabled(extraTargets);
}

void CDiscoveryOptionsDlg::ApplyInterfaceChoices()
{
    // The reply thread reads the enabled flags during its receive pass, which it skips
    // while another thread holds the interface list: change them under that mutex.
    corva::TimedLock lock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS,
                          "%s - unexpected failure to obtain global interface list mutex", "CDiscoveryOptionsDlg");
    // Without the mutex no flag is changed and the reply thread is not woken; OnOK still goes on
    // to the switches.
    if (!lock)
        return;
    for (int i = 0; i < m_interfaces->count(); ++i) {
        const QListWidgetItem* item = m_interfaces->item(i);
        CNetInterface* intf = Listed(*item);
        if (!intf)
            continue;  // the interface went away while the dialog was open
        if (item->checkState() != Qt::Checked) {
            // The error count is left alone here; it is cleared when the interface is put back
            // into use.
            intf->enabled = false;
        } else if (!intf->enabled && intf->up && !intf->down && !intf->defunct) {
            // Only an interface put back into use starts afresh: one left checked keeps
            // counting its read errors towards the limit that takes a failing port out.
            intf->enabled = true;
            intf->errorCount = 0;
        }
    }
    // Released before the wake-up, since a reply thread that found the list still held would skip
    // its receive pass.
    lock.unlock();
    // The reply thread watches the enabled interfaces only: let it look again.
    CV_WakeReplyThread();
}

// Returns true even when saving fails: the new values are already in m_settings, and the failure
// is only logged.
bool CDiscoveryOptionsDlg::OnOK()
{
    ApplyInterfaceChoices();
    // A switch nobody clicked keeps what the settings hold, also a value other than 0 and 1
    // (any other value counts as on).
    const auto take = [](uint32_t& stored, const QCheckBox* box) {
        // With 2 stored, an untouched box keeps 2, while a box clicked off stores 0 and one
        // clicked on stores 1.
        stored = uikit::KeptUnlessActed(stored, box->isChecked() ? 1u : 0u, uikit::Acted(box));
    };
    take(m_settings.intMcastOnly, m_mcastOnly);
    // This switch and the next are taken over even while greyed out by multicast only, so their
    // marks survive for when it is turned off.
    take(m_settings.intEnableDirectBroadcasts, m_directBroadcasts);
    take(m_settings.intEnableRangeExam, m_rangeExam);
    take(m_settings.intEnableHosts, m_hosts);
    if (!m_settings.Save())
        Debug_Printf("%s: the settings could not be saved", "CDiscoveryOptionsDlg");
    return true;
}

// Logs and shows the same text. `code` is either what Save returned or CV_IPLIST_UNREADABLE, in
// which case no save was tried.
void CDiscoveryOptionsDlg::ReportSaveFailure(const char* fileName, int code)
{
    const std::string text = ListSaveFailureText(JoinPath(m_listFolder, m_programName, fileName), code);
    Debug_Printf("%s", text.c_str());
    uikit::MessageBox(this, QString::fromStdString(text), QString::fromStdString(m_programName), uikit::MB_ICONERROR);
}

void CDiscoveryOptionsDlg::ReportUnreadable(const char* fileName, int loaded)
{
    // Any other load result passes without a message, and the editor opens in either case.
    if (loaded != CV_IPLIST_UNREADABLE)
        return;
    const std::string text = ListUnreadableText(JoinPath(m_listFolder, m_programName, fileName));
    Debug_Printf("%s", text.c_str());
    uikit::MessageBox(this, QString::fromStdString(text), QString::fromStdString(m_programName), uikit::MB_ICONERROR);
}

// Works on a fresh list read from file at each click, so edits confirmed here are kept even if
// this dialog is cancelled later.
void CDiscoveryOptionsDlg::OnBnClickedSubnetList()
{
    CIPSubnetList list(m_listFolder, m_programName);
    const int loaded = list.Load();
    ReportUnreadable(CV_IPSUBNETS_FILE, loaded);
    IPSubnetDlg editor(this, list);
    if (uikit::RunModal(editor) != uikit::IDOK)
        return;
    // The editor's entries come back only after its OK; on cancel the function has already
    // returned and the file is untouched.
    list.CopyFrom(editor.List());
    // After an unreadable load, Save is skipped so that the file is not replaced by a list that
    // lacks its entries. The load code then stands in for the save result, and the user is told
    // that the edits were not stored.
    if (const int code = loaded == CV_IPLIST_UNREADABLE ? loaded : list.Save(); code != CV_IPLIST_OK)
        ReportSaveFailure(CV_IPSUBNETS_FILE, code);
}

void CDiscoveryOptionsDlg::OnBnClickedRangeList()
{
    CIPRangeList list(m_listFolder, m_programName);
    const int loaded = list.Load();
    ReportUnreadable(CV_IPRANGES_FILE, loaded);
    IPRangeDlg editor(this, list);
    if (uikit::RunModal(editor) != uikit::IDOK)
        return;
    list.CopyFrom(editor.List());
    // As for subnets, an unreadable file is left as it is and reported again instead of being
    // overwritten.
    if (const int code = loaded == CV_IPLIST_UNREADABLE ? loaded : list.Save(); code != CV_IPLIST_OK)
        ReportSaveFailure(CV_IPRANGES_FILE, code);
}

void CDiscoveryOptionsDlg::OnBnClickedHostList()
{
    CIPHostList list(m_listFolder, m_programName);
    // The editor shows and saves the host texts: nothing to look up on opening.
    const int loaded = list.LoadUnresolved();
    ReportUnreadable(CV_IPHOSTS_FILE, loaded);
    CIPHostListDlg editor(this, list);
    if (uikit::RunModal(editor) != uikit::IDOK)
        return;
    // There is no CopyFrom step here, unlike the other two editors: Save writes `list` as the
    // editor left it. An unreadable file again blocks the save.
    if (const int code = loaded == CV_IPLIST_UNREADABLE ? loaded : list.Save(); code != CV_IPLIST_OK)
        ReportSaveFailure(CV_IPHOSTS_FILE, code);
}
