#include "trawlmark/assignments/assigndlgs.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/location.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "trawlmark/clockconfig/recordreads.h"
#include "trawlmark/shell/bothchanged.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace assignments {

namespace {

constexpr const char kUnexpectedError[] = "Unexpected Error";
constexpr int kNumberRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

std::unique_lock<corva::TimedMutex> LockDeviceList()
{
    std::unique_lock<corva::TimedMutex> lock(CV_DeviceListMutex, std::defer_lock);
    uikit::UiLockWithin(lock, std::chrono::milliseconds(CV_DEVICE_LIST_WAIT_MS));
    return lock;
}

// The listed device with this number, or null; `listed` false when the list could not
// be had.
std::shared_ptr<CNetAppliance> ListedDevice(uint32_t number, bool& listed)
{
    auto lock = LockDeviceList();
    listed = lock.owns_lock();
    if (listed)
        for (const auto& d : CV_DeviceList)
            if (d && d->ShortId == number)
                return d;
    return nullptr;
}

// A copy of a master-clock device object (it takes the device's own mutex); null when it
// is none.
std::unique_ptr<CTzk1000NetAppliance> CopyOf(const CNetAppliance& live)
{
    std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(0, 0, &live, live.IsTarnholm());
    std::unique_ptr<CTzk1000NetAppliance> out;
    if (auto* clock = dynamic_cast<CTzk1000NetAppliance*>(copy.get())) {
        copy.release();
        out.reset(clock);
    }
    return out;
}

// The listed device with this number and a copy of it (of `copyOf` when given: what was
// read of it); the list is released before the copy is made (the copy takes the device's
// own mutex).
Lookup LookupListed(uint32_t number, const CNetAppliance* copyOf = nullptr)
{
    Lookup out;
    bool listed = true;
    out.live = ListedDevice(number, listed);
    if (!listed) {
        out.result = Lookup::Result::NoListMutex;
        return out;
    }
    if (!out.live)
        return out;
    out.copy = CopyOf(copyOf ? *copyOf : *out.live);
    if (out.copy)
        out.result = Lookup::Result::Found;
    return out;
}

int Send(const Write& w)
{
    CTzk1000NetAppliance& d = *w.expected;
    switch (w.record) {
    case Write::Record::Section0: return CV_SendConfiguration(&d, w.password, 0);
    case Write::Record::UphEntry:
        return CV_SendAssignEntry(&d, std::span<const uint8_t, CV_ASSIGN_ENTRY_SIZE>(d.QvUph), w.password);
    case Write::Record::MasterRecord:
        return CV_SendAssignRecord(&d, std::span<const uint8_t, CV_ASSIGN_RECORD_SIZE>(d.QvOjnUphMaster), w.password);
    }
    return CV_SEND_BAD_ARGUMENT;
}

// The reply a device answers a write of this record with.
uint16_t ReplyOf(Write::Record record)
{
    switch (record) {
    case Write::Record::Section0: return CTzk1000NetAppliance::kKeySection0;
    case Write::Record::UphEntry: return CTzk1000NetAppliance::kKeyQvUph;
    case Write::Record::MasterRecord: return CTzk1000NetAppliance::kKeyQvOjnUphMaster;
    }
    return 0;
}

// The end of a write by the device's answer (RefusalWatch::AwaitAnswer). What is sent
// behind a late one is a request that reads and brings no record back: the status of a
// first-platform device (a record sent back would pass for the write taken), the
// announcement of a newer-platform one.
trawlmark::WriteAnswer AwaitWriteAnswer(const trawlmark::RefusalWatch& watch, CNetAppliance& device)
{
    if (device.IsTarnholm())
        return watch.AwaitAnnouncement(device, "OnBnClickedOk");
    return watch.AwaitAnswer(device, CTzk1000NetAppliance::kKeyStatus, [&device] { return CV_RequestStatus(&device); },
                             "OnBnClickedOk");
}

// A device and the records (reply ids) a dialog sorts it by or writes back to it;
// `requests`: the announcement requests AwaitNeeded sent it.
struct Needed {
    std::shared_ptr<CNetAppliance> device;
    std::vector<uint16_t> records;
    int requests = 0;
    bool Arrived() const
    {
        return std::all_of(records.begin(), records.end(),
                           [this](uint16_t id) { return device->ReplyEvents.IsSet(id); });
    }
};

// Every device of `needed` that has not sent all its records is asked for them by the
// road every window takes (trawlmark::AskForRecords): a device counts as ready with less
// than it holds. The names of those whose records did not come (none when all are in).
std::vector<std::string> AwaitNeeded(QWidget* parent, std::vector<Needed>& needed)
{
    std::vector<trawlmark::RecordsAsked> asked;
    for (const Needed& n : needed)
        asked.push_back(trawlmark::RecordsAsked{n.device.get(), n.records});
    std::vector<std::string> names;
    const bool all = trawlmark::AskForRecords(parent, asked);
    for (size_t i = 0; i < asked.size(); ++i) {
        needed[i].requests = asked[i].requests;
        if (!all && !asked[i].arrived)
            names.push_back(asked[i].name);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

void ShowUnexpected(QWidget* parent, const char* format, const char* caller)
{
    uikit::MessageBox(parent, QString::fromLatin1(FormatText(format, caller)), QString::fromLatin1(kUnexpectedError),
                      uikit::MB_OK);
}

QVBoxLayout* Column(QBoxLayout* row)
{
    auto* column = new QVBoxLayout;
    row->addLayout(column);
    return column;
}

}  // namespace

AssignDialogBase::AssignDialogBase(QWidget* parent, CTzk1000NetAppliance& working,
                                   std::shared_ptr<CTzk1000NetAppliance> live, const QString& availableCaption,
                                   const QString& assignedCaption)
    : uikit::Dialog(parent), m_working(working), m_live(std::move(live))
{
    uikit::Form form(this);
    auto* row = new QHBoxLayout;
    form.Layout()->addLayout(row);
    const auto makeList = [this](uikit::Form column, const QString& caption, int id) {
        column.Label(caption);
        auto* list = column.Add(new QListWidget(this), id);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSortingEnabled(true);
        return list;
    };
    m_available = makeList(uikit::Form(Column(row), this), availableCaption, IDC_AVAILABLE);
    {
        uikit::Form buttons(Column(row), this);
        buttons.Stretch();
        QPushButton* assign = buttons.Button(IDC_ASSIGN, QStringLiteral(">"));
        QPushButton* unassign = buttons.Button(IDC_UNASSIGN, QStringLiteral("<"));
        QPushButton* assignAll = buttons.Button(IDC_ASSIGN_ALL, QStringLiteral("All >"));
        QPushButton* unassignAll = buttons.Button(IDC_UNASSIGN_ALL, QStringLiteral("< All"));
        buttons.Stretch();
        m_moveButtons = {assign, unassign, assignAll, unassignAll};
        // A move between the lists is the person's edit, though made with command buttons.
        const auto move = [this](bool toAssigned, QListWidget* all) {
            return [this, toAssigned, all] {
                m_moved = true;
                if (all != nullptr) all->selectAll();
                MoveSelected(toAssigned);
            };
        };
        connect(assign, &QPushButton::clicked, this, move(true, nullptr));
        connect(unassign, &QPushButton::clicked, this, move(false, nullptr));
        connect(assignAll, &QPushButton::clicked, this, [this, move] { move(true, m_available)(); });
        connect(unassignAll, &QPushButton::clicked, this, [this, move] { move(false, m_assigned)(); });
    }
    m_assigned = makeList(uikit::Form(Column(row), this), assignedCaption, IDC_ASSIGNED);
    m_address = form.Field(QStringLiteral("Multicast...  IP Address:")).Add(new IPv4AddressEdit(this), IDC_ADDRESS);
    m_port = form.Field(QStringLiteral("Port:")).Edit(IDC_PORT);
    m_timeout = form.Field(QStringLiteral("Communication Timeout (seconds):")).Edit(IDC_TIMEOUT);
    form.Label(QStringLiteral("(15 - 65535, 0 = no timeout)"));
    m_extra = new QVBoxLayout;
    form.Layout()->addLayout(m_extra);
    form.Button(IDC_CLEAR_ALL, QStringLiteral("Clear All\nDevice\n Assignments"))->hide();
    m_editable = {m_address, m_port, m_timeout};
    form.OkCancel(QStringLiteral("Apply"), QStringLiteral("Cancel"));
}

std::optional<std::vector<DeviceFacts>> AssignDialogBase::ListedDevices(const char* failureFormat)
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    {
        auto lock = LockDeviceList();
        if (!lock.owns_lock()) {
            Debug_Printf(failureFormat, "OnInitDialog");
            return std::nullopt;
        }
        devices = CV_DeviceList;
    }
    // What the lists sort a device by and Apply writes back to it is read first: a record
    // never received would sort it by zeros and be written back as zeros.
    std::vector<Needed> needed;
    for (const auto& d : devices) {
        const auto* clock = dynamic_cast<const CTzk1000NetAppliance*>(d.get());
        DeviceFacts announced;
        if (!clock || d->ShortId == m_working.ShortId ||
            !clockconfig::ReadLive(*clock, [&] { announced = FactsOf(*clock); }))
            continue;
        std::vector<uint16_t> records = RecordsOf(announced);
        if (!records.empty())
            needed.push_back(Needed{d, std::move(records)});
    }
    const std::vector<std::string> leftOut = AwaitNeeded(parentWidget(), needed);
    if (!leftOut.empty())
        uikit::MessageBox(parentWidget(), QString::fromStdString(FormatText(kLeftOutText, Joined(leftOut))),
                          QString::fromLatin1(kLeftOutTitle), uikit::MB_OK | uikit::MB_ICONWARNING);
    std::vector<DeviceFacts> facts;
    for (const Needed& n : needed) {
        const auto* clock = dynamic_cast<const CTzk1000NetAppliance*>(n.device.get());
        if (!n.Arrived())
            continue;
        if (!clockconfig::ReadLive(*clock, [&] { facts.push_back(FactsOf(*clock)); })) {
            Debug_Printf("%s - %s not read, not listed", "OnInitDialog", clock->GetDeviceIdText().c_str());
            continue;
        }
        // What the dialog opened on: a read for Apply that finds it again needs no second copy.
        if (std::shared_ptr<const CTzk1000NetAppliance> opened = CopyOf(*clock))
            m_opened[clock->ShortId] = std::move(opened);
    }
    return facts;
}

DeviceFacts AssignDialogBase::SelfFacts() const
{
    return FactsOf(m_working);
}

void AssignDialogBase::SetTitle(const char* what)
{
    setWindowTitle(QString::fromLatin1(m_working.DeviceName) + QStringLiteral(" (Device ID: ") +
                   QString::number(m_working.ShortId & 0xFFFF) + QStringLiteral(") ") + QString::fromLatin1(what));
}

uikit::WrittenBytes AssignDialogBase::SourceBytes(const std::vector<uikit::RecordBytes>& alsoEach) const
{
    uikit::WrittenBytes map;
    for (const auto& [id, at, size] : {std::tuple{int{IDC_ADDRESS}, m_addressAt, size_t{4}},
                                       std::tuple{int{IDC_PORT}, m_portAt, size_t{2}},
                                       std::tuple{int{IDC_TIMEOUT}, m_timeoutAt, size_t{2}}}) {
        map.push_back({id, {{"CFG_0", at, size}}});
        map.back().bytes.insert(map.back().bytes.end(), alsoEach.begin(), alsoEach.end());
    }
    return map;
}

void AssignDialogBase::ShowSource(size_t addressAt, size_t portAt, size_t timeoutAt)
{
    m_addressAt = addressAt;
    m_portAt = portAt;
    m_timeoutAt = timeoutAt;
    // This device as the dialog opened on it (not the configuration dialog's working copy,
    // which may hold edits not applied): what a value typed here is asked about against
    // when the device changed it meanwhile.
    if (m_live)
        if (std::shared_ptr<const CTzk1000NetAppliance> opened = CopyOf(*m_live))
            m_opened[m_live->ShortId] = std::move(opened);
    m_address->SetAddress(trawlmark::NetworkOrderFromDotted(corva::le32(m_working.Cfg0, addressAt)));
    m_port->setText(QString::number(corva::le16(m_working.Cfg0, portAt)));
    m_timeout->setText(QString::number(corva::le16(m_working.Cfg0, timeoutAt)));
}

bool AssignDialogBase::ReadTyped(Typed& typed)
{
    const auto text = [](const QLineEdit* edit) {
        return uikit::Acted(edit) ? std::optional<std::string>(clockconfig::EnteredText(edit->text())) : std::nullopt;
    };
    Entries entries;
    if (auto refused = CheckTypedEntries(text(m_port), text(m_timeout), entries)) {
        clockconfig::ShowRefusal(this, *refused);
        return false;
    }
    typed = Typed{};
    if (uikit::Acted(m_port))
        typed.port = entries.port;
    if (uikit::Acted(m_timeout))
        typed.timeout = entries.timeout;
    if (!uikit::Acted(m_address))
        return true;
    if (m_address->RefuseOutOfRange(this, QStringLiteral("IP Address"), QStringLiteral("Invalid Entry")))
        return false;
    typed.address = trawlmark::DottedFromNetworkOrder(m_address->Address());
    return true;
}

void AssignDialogBase::SourceOver(const Typed& typed, const CTzk1000NetAppliance& own, Entries& entries,
                                  uint32_t& address) const
{
    entries.port = typed.port.value_or(corva::le16(own.Cfg0, m_portAt));
    entries.timeout = typed.timeout.value_or(corva::le16(own.Cfg0, m_timeoutAt));
    address = typed.address.value_or(corva::le32(own.Cfg0, m_addressAt));
}

bool AssignDialogBase::AskPasswords(trawlmark::PasswordField& own, FollowerPasswords& followers,
                                    const std::vector<uint32_t>& written)
{
    if (!trawlmark::GetDevicePassword(this, m_live.get(), own.data(), CV_PASSWORD_FIELD_SIZE))
        return false;
    // Each follower's password as every road asks it: the one remembered for it, the
    // global password unless it refused that, else the person, asked for that device.
    for (uint32_t number : written) {
        bool listed = true;
        const std::shared_ptr<CNetAppliance> device = ListedDevice(number, listed);
        if (!device || followers.count(number) != 0)
            continue;  // a device no longer listed is not written
        if (!trawlmark::GetDevicePassword(this, device.get(), followers[number].data(), CV_PASSWORD_FIELD_SIZE))
            return false;
    }
    return true;
}

bool AssignDialogBase::ReadForApply(const std::vector<uint32_t>& numbers, std::vector<uint32_t>& read)
{
    std::vector<Needed> needed;
    const auto add = [&needed](const std::shared_ptr<CNetAppliance>& device, std::vector<uint16_t> records) {
        // Asked anew: what came before this Apply may no longer be what the device holds.
        // Each copy that comes is counted: one more than was asked for may differ.
        if (!device->IsTarnholm()) {
            device->ReplyWaiters.CountReplies(records);
            device->ArmReplyEvents(records);
        }
        needed.push_back(Needed{device, std::move(records)});
    };
    if (std::find(read.begin(), read.end(), m_live->ShortId) == read.end()) {
        add(m_live, OwnRecords());
        read.push_back(m_live->ShortId);
    }
    for (uint32_t number : numbers) {
        if (std::find(read.begin(), read.end(), number) != read.end())
            continue;
        read.push_back(number);
        // A device no longer listed is not written (Apply skips it).
        bool listed = true;
        const std::shared_ptr<CNetAppliance> device = ListedDevice(number, listed);
        const auto* clock = dynamic_cast<const CTzk1000NetAppliance*>(device.get());
        DeviceFacts announced;
        if (clock && clockconfig::ReadLive(*clock, [&] { announced = FactsOf(*clock); }))
            add(device, RecordsOf(announced));
    }
    // Nothing is sent: the devices still counting stop, and the person learns which did not come.
    const auto notRead = [this, &needed](const std::string& names) {
        for (const Needed& n : needed)
            n.device->ReplyWaiters.CountReplies({});
        if (!names.empty())
            uikit::MessageBox(this, QString::fromStdString(FormatText(kNotReadText, names)),
                              QString::fromLatin1(kLeftOutTitle),
                              uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        return false;
    };
    std::vector<std::string> missing;
    {
        // The wait's window gives the keyboard back to the control that had it: an Apply
        // refused after the read (too many slaves, a question cancelled) leaves the dialog
        // as the person can go on with it.
        const trawlmark::FocusKept focus;
        missing = AwaitNeeded(this, needed);
    }
    if (!missing.empty())
        return notRead(Joined(missing));
    // What each device sent is taken from two copies that agree; the read above is the
    // first. A newer-platform device sent its records at its log-in, asked nothing here.
    using Copy = std::shared_ptr<const CTzk1000NetAppliance>;
    for (const Needed& n : needed) {
        CNetAppliance& device = *n.device;
        bool taken = true;
        const auto take = [&device, &taken]() -> std::optional<Copy> {
            Copy copy = CopyOf(device);
            taken = copy != nullptr;
            return copy ? std::optional<Copy>(std::move(copy)) : std::nullopt;
        };
        if (device.IsTarnholm()) {
            if (std::optional<Copy> copy = take())
                m_read[device.ShortId] = std::move(*copy);
            continue;
        }
        const auto opened = m_opened.find(device.ShortId);
        const std::vector<uint16_t>& records = n.records;
        std::optional<Copy> agreed = trawlmark::ReadUntilCopiesAgree<Copy>(
            this, device, records,
            [this, &device, &records](int* requests) {
                return trawlmark::ReadAgainBeforeWrite(this, device, records, requests);
            },
            take,
            [&](const Copy& found) { return opened != m_opened.end() && SameRecords(*opened->second, *found, records); },
            [&records](const Copy& before, const Copy& found) { return SameRecords(*before, *found, records); },
            n.requests);
        if (!agreed) {
            // A read that did not come, or copies that never agreed, were told with the
            // device's name; a copy that could not be made (its object held too long) is
            // told here.
            std::string name;
            if (!taken) {
                name = device.GetDeviceIdText();
                clockconfig::ReadLive(device, [&] { name = device.DeviceName; });
            }
            return notRead(name);
        }
        m_read[device.ShortId] = std::move(*agreed);
    }
    return true;
}

Lookup AssignDialogBase::LookupRead(uint32_t number) const
{
    const auto found = m_read.find(number);
    return LookupListed(number, found == m_read.end() ? nullptr : found->second.get());
}

bool AssignDialogBase::PlanApply(Typed& typed, std::unique_ptr<CTzk1000NetAppliance>& own,
                                 const std::function<std::vector<uint32_t>(CTzk1000NetAppliance& own)>& plan,
                                 const FollowerEditor& edit, std::vector<uint32_t>& written)
{
    m_read.clear();
    m_kept.clear();
    std::vector<uint32_t> read;
    std::vector<uint32_t> toRead;
    // The plan names the devices to read; once they are read it is made again on what they
    // sent, which may name others (a device that began to follow this one meanwhile). The
    // first plan, on what the devices sent before, has them read with the generator at once
    // rather than after it: one wait for the answers, not two.
    if (std::unique_ptr<CTzk1000NetAppliance> held = CopyOf(*m_live))
        toRead = plan(*held);
    bool asked = false;
    for (;;) {
        if (!ReadForApply(toRead, read))
            return false;
        // This device as read for this Apply (as it is, where no copy of it could be made).
        const auto self = m_read.find(m_live->ShortId);
        own = self == m_read.end() ? CopyOf(*m_live) : CopyOf(*self->second);
        if (!own)
            return false;  // no master clock: never so for a device this dialog opens on
        // What the person typed over a field the device changed too is settled before the
        // plan is made on it.
        if (!asked && !AskAboutSource(typed, *own))
            return false;
        asked = true;
        written = plan(*own);
        toRead.clear();
        for (uint32_t number : written)
            if (std::find(read.begin(), read.end(), number) == read.end())
                toRead.push_back(number);
        if (toRead.empty()) {
            // The followers' fields both sides changed are settled on what every device sent;
            // the plan made again on the answers writes fewer devices, never more.
            if (!AskAboutFollowers(written, edit))
                return false;
            written = plan(*own);
            m_planned = {m_live->ShortId};
            m_planned.insert(m_planned.end(), written.begin(), written.end());
            return true;
        }
    }
}

std::vector<AssignDialogBase::TypedField> AssignDialogBase::TypedFields(Typed& typed)
{
    return {
        {m_addressAt, 4, typed.address,
         [this, &typed](const CTzk1000NetAppliance& own) {
             typed.address.reset();
             m_address->SetAddress(trawlmark::NetworkOrderFromDotted(corva::le32(own.Cfg0, m_addressAt)));
         }},
        {m_portAt, 2, typed.port,
         [this, &typed](const CTzk1000NetAppliance& own) {
             typed.port.reset();
             m_port->setText(QString::number(corva::le16(own.Cfg0, m_portAt)));
         }},
        {m_timeoutAt, 2, typed.timeout,
         [this, &typed](const CTzk1000NetAppliance& own) {
             typed.timeout.reset();
             m_timeout->setText(QString::number(corva::le16(own.Cfg0, m_timeoutAt)));
         }},
    };
}

bool AssignDialogBase::AskAboutSource(Typed& typed, const CTzk1000NetAppliance& own)
{
    const auto opened = m_opened.find(m_live->ShortId);
    if (opened == m_opened.end()) {
        Derive(typed);
        return true;
    }
    const auto& held = opened->second->Cfg0;
    const std::string title = windowTitle().toStdString();
    const std::vector<uikit::ActedField> declared = uikit::DeclaredFields(*this);
    // The fields of one kind (typed, or derived from the acts) with a value, each asked
    // about alone: No keeps the device's value of that field only.
    const auto ask = [&](bool derived) {
        std::vector<TypedField> typedFields = TypedFields(typed);
        std::erase_if(typedFields, [derived](const TypedField& f) { return f.derived != derived || !f.value; });
        // The person's values over the record as the dialog opened on it, and nothing else.
        auto yours = held;
        std::vector<uikit::ActedField> fields;
        for (const TypedField& f : typedFields) {
            for (size_t i = 0; i < f.size; ++i)
                yours[f.at + i] = static_cast<uint8_t>(*f.value >> (8 * i));
            // Named by its control acted on, unless it names itself.
            std::string where = f.label ? title + ": " + f.label : title;
            if (!f.label)
                for (const uikit::ActedField& d : declared)
                    if (d.acted && d.bytes.record == "CFG_0" && d.bytes.at == f.at && d.bytes.size == f.size) {
                        where = d.where;
                        break;
                    }
            fields.push_back({{"CFG_0", f.at, f.size}, where, true});
        }
        std::vector<bool> asked;
        uikit::PersonsBytes("CFG_0", yours, held, fields, &asked);
        const std::vector<uikit::BothChangedField> both =
            uikit::ChangedOnBothSides("CFG_0", yours, held, own.Cfg0, asked, fields);
        return trawlmark::AskAboutEach<uikit::BothChangedField>(this, both, [&](const uikit::BothChangedField& field) {
            // No: the device's value is written, and its control shows it.
            const uikit::FillingControls filling(this);
            for (const TypedField& f : typedFields)
                if (f.at == field.field.at && f.size == field.field.size)
                    f.keepDevices(own);
            return true;
        });
    };
    if (!ask(false))
        return false;
    Derive(typed);
    return ask(true);
}

bool AssignDialogBase::AskAboutFollowers(const std::vector<uint32_t>& written, const FollowerEditor& edit)
{
    for (uint32_t number : written) {
        const Lookup read = LookupRead(number);
        if (read.result != Lookup::Result::Found || !read.copy)
            continue;
        const CTzk1000NetAppliance& device = *read.copy;
        // The follower as the dialog opened on it (as read, where it was not listed then).
        const auto opened = m_opened.find(number);
        const std::unique_ptr<CTzk1000NetAppliance> held = CopyOf(opened != m_opened.end() ? *opened->second : device);
        const std::unique_ptr<CTzk1000NetAppliance> yours = CopyOf(device);
        const std::unique_ptr<CTzk1000NetAppliance> yoursOpened = held ? CopyOf(*held) : nullptr;
        if (!held || !yours || !yoursOpened)
            continue;
        const std::optional<FollowerPlan> plan = edit(number, *yours);
        if (!plan)
            continue;
        edit(number, *yoursOpened);
        const std::string where =
            device.DeviceName + " (Device ID: " + std::to_string(device.ShortId & 0xFFFF) + "): ";
        const auto part = [](const CTzk1000NetAppliance& d, const uikit::RecordBytes& b) {
            const std::span<const uint8_t> r = FollowerRecord(d, b.record);
            return std::vector<uint8_t>(r.begin() + static_cast<std::ptrdiff_t>(b.at),
                                        r.begin() + static_cast<std::ptrdiff_t>(b.at + b.size));
        };
        std::vector<uikit::RecordBytes> kept;
        std::vector<uikit::BothChangedField> both;
        for (const char* record : {"CFG_0", "QV_UPH"}) {
            std::vector<uikit::ActedField> fields;
            for (const FollowerField& f : plan->fields) {
                if (f.bytes.record != record)
                    continue;
                const bool reached = std::any_of(plan->typedReaches.begin(), plan->typedReaches.end(),
                                                 [&f](const uikit::RecordBytes& b) {
                                                     return b.record == f.bytes.record && b.at == f.bytes.at;
                                                 });
                const bool acted = plan->moved || reached || part(*yoursOpened, f.bytes) != part(*held, f.bytes);
                if (acted)
                    fields.push_back({f.bytes, where + f.label, true});
                else
                    kept.push_back(f.bytes);
            }
            std::vector<bool> asked;
            const std::span<const uint8_t> mine = FollowerRecord(*yours, record), was = FollowerRecord(*held, record);
            uikit::PersonsBytes(record, mine, was, fields, &asked);
            const std::vector<uikit::BothChangedField> changed =
                uikit::ChangedOnBothSides(record, mine, was, FollowerRecord(device, record), asked, fields);
            both.insert(both.end(), changed.begin(), changed.end());
        }
        // No: the follower keeps its value of that field (and of no other).
        const auto keepFollowers = [&kept](const uikit::BothChangedField& field) {
            kept.push_back(field.field);
            return true;
        };
        if (!trawlmark::AskAboutEach<uikit::BothChangedField>(this, both, keepFollowers))
            return false;
        m_kept[number] = std::move(kept);
    }
    return true;
}

std::vector<uikit::RecordBytes> AssignDialogBase::TypedReaches(const Typed& typed, bool kind)
{
    std::vector<uikit::RecordBytes> reached;
    for (const auto& [value, at, size] : {std::tuple{typed.address.has_value(), kAddress, size_t{4}},
                                          std::tuple{typed.port.has_value(), kPort, size_t{2}},
                                          std::tuple{typed.timeout.has_value(), kTimeout, size_t{2}},
                                          std::tuple{kind && typed.kind.has_value(), kKind, size_t{1}}})
        if (value)
            reached.push_back({"CFG_0", at, size});
    return reached;
}

std::vector<uikit::RecordBytes> AssignDialogBase::DevicesFields(uint32_t number) const
{
    const auto found = m_kept.find(number);
    return found == m_kept.end() ? std::vector<uikit::RecordBytes>{} : found->second;
}

std::unique_ptr<CProgressWnd> AssignDialogBase::ShowProgress(const QString& text, size_t devices)
{
    auto progress = std::make_unique<CProgressWnd>(this, text);
    progress->GoModal();
    progress->SetRange(0, static_cast<int>(devices));
    progress->SetStep(1);
    return progress;
}

// How the last Apply's writes ended: the first write refused, not answered or not sent
// ends it, and names its device.
struct WriteAnswers {
    enum class End { Taken, Refused, Silent, NotSent };
    End end = End::Taken;
    std::shared_ptr<CNetAppliance> device;
    int rc = 0;
    std::vector<uint32_t> taken;  // the devices that took a write, in order
};

ApplyHooks AssignDialogBase::Hooks(CProgressWnd* progress)
{
    m_answers = std::make_shared<WriteAnswers>();
    ApplyHooks hooks;
    hooks.lookup = [this](uint32_t number) { return LookupRead(number); };
    // Each write ends on the device's answer to it (its record sent back, or its refusal),
    // or, where that is late, on its answer to a request sent behind the write: a device
    // answers in order, so a refusal however late has come by then.
    hooks.write = [answers = m_answers](const Write& w) {
        using End = WriteAnswers::End;
        trawlmark::RefusalWatch watch;
        const bool watched = w.live && watch.Arm(*w.live, "OnBnClickedOk");
        if (watched)
            watch.AwaitReplyOn(*w.live, ReplyOf(w.record), "OnBnClickedOk");
        trawlmark::AddValidation(w.expected, w.live, w.recordBit, kVerifyDelay, kVerifyInterval, w.timeout,
                                 w.failureText);
        const int rc = Send(w);
        // `device`: the one a failed write stops Apply at; a write taken after the stop (the
        // generator's slave list as done so far) does not take its place.
        if (rc != CV_SEND_OK) {
            answers->device = w.live;
            Debug_Printf("%s - the assignment write to %s was not sent (%d)", "OnBnClickedOk",
                         w.expected->DeviceName.c_str(), rc);
            answers->end = End::NotSent;
            answers->rc = rc;
            return false;
        }
        if (!watched)
            return true;
        switch (AwaitWriteAnswer(watch, *w.live)) {
        case trawlmark::WriteAnswer::Taken:
            if (std::find(answers->taken.begin(), answers->taken.end(), w.live->ShortId) == answers->taken.end())
                answers->taken.push_back(w.live->ShortId);
            return true;
        case trawlmark::WriteAnswer::Refused:
            // Not offered to the device again: neither a password remembered for it nor the
            // global password when that was the one it refused.
            trawlmark::ForgetRefusedPassword(*w.live);
            answers->device = w.live;
            answers->end = End::Refused;
            return false;
        case trawlmark::WriteAnswer::Silent:
            answers->device = w.live;
            answers->end = End::Silent;
            return false;
        }
        return false;
    };
    hooks.step = [progress] { progress->StepIt(); };
    return hooks;
}

bool AssignDialogBase::Ended(ApplyEnd end, const char* listFailure)
{
    if (end == ApplyEnd::Done)
        return true;
    if (end == ApplyEnd::NoDeviceList) {
        ShowUnexpected(this, listFailure, "OnBnClickedOk");
        return false;
    }
    // A refusal is told by the verification of the refused write, which names what was not
    // written; the lists stay as the person left them, to be applied again.
    if (m_answers->end == WriteAnswers::End::Silent && m_answers->device)
        trawlmark::TellNoAnswer(this, *m_answers->device, kNotConfirmed);
    else if (m_answers->end == WriteAnswers::End::NotSent)
        ReportUnsentRequest(this, "OnBnClickedOk", "The assignment write", m_answers->rc);
    // Some devices took all their writes before the stop: the person learns which, and
    // which not (the device the stop came from is among those not written).
    std::vector<std::string> written, notWritten;
    const uint32_t stoppedAt = m_answers->device ? m_answers->device->ShortId : 0;
    for (uint32_t number : m_planned) {
        const bool taken = number != stoppedAt &&
                           std::find(m_answers->taken.begin(), m_answers->taken.end(), number) != m_answers->taken.end();
        bool listed = true;
        const std::shared_ptr<CNetAppliance> device = number == m_live->ShortId ? m_live : ListedDevice(number, listed);
        std::string name;
        if (!device || !clockconfig::ReadLive(*device, [&] { name = device->DeviceName; }))
            continue;
        (taken ? written : notWritten).push_back(name);
    }
    if (!written.empty() && !notWritten.empty()) {
        std::string text = kPartlyWrittenText;
        text.replace(text.find("%s"), 2, Joined(written));
        text.replace(text.find("%s"), 2, Joined(notWritten));
        uikit::MessageBox(this, QString::fromLatin1(text), QString::fromLatin1(kPartlyWrittenTitle),
                          uikit::MB_OK | uikit::MB_ICONWARNING);
    }
    return false;
}

}  // namespace assignments

using namespace assignments;

// ---------------------------------------------------------------------------------
// DY5AssignDlg

DY5AssignDlg::DY5AssignDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live)
    : AssignDialogBase(parent, working, std::move(live), QStringLiteral("Available Devices (Current Assignment):"),
                       QStringLiteral("Assigned to this Generator:"))
{
    uikit::Form extra(ExtraLayout(), this);
    uikit::Form kinds = extra.Row();
    m_encrypted = kinds.Radio(IDC_ENCRYPTED, QStringLiteral("DY-5 Encrypted"));
    m_standard = kinds.Radio(IDC_STANDARD, QStringLiteral("DY-5 Standard"));
    m_editable.insert(m_editable.end(), {m_encrypted, m_standard});
    extra.Label(QStringLiteral("If assigning an QV-OJN device to this device, the assigned QV-OJN will automatically be "
                               "configured as a repeater for this device."))
        ->setWordWrap(true);
}

DY5AssignDlg::~DY5AssignDlg() = default;

void DY5AssignDlg::OnInitDialog()
{
    const bool va5vor = m_working.FamilyId == kFamilyVa5Vor;
    const uint8_t kind = m_working.Cfg0[va5vor ? kKind : kGeneratorKind];
    (kind == kStandard ? m_standard : m_encrypted)->setChecked(true);
    if (va5vor)
        ShowSource(kAddress, kPort, kTimeout);
    else
        ShowSource(kGeneratorAddress, kGeneratorPort, kGeneratorTimeout);

    const std::optional<std::vector<DeviceFacts>> devices = ListedDevices(kDy5ListFailure);
    if (!devices) {
        ShowUnexpected(this, kDy5ListFailure, "OnInitDialog");
        return;
    }
    const Dy5Lists lists = FillDy5Lists(SelfFacts(), UphMaster(), *devices);
    const auto add = [](QListWidget* list, const Dy5Item& i) {
        auto* item = new QListWidgetItem(QString::fromLatin1(i.text));
        item->setData(kNumberRole, static_cast<qulonglong>(i.number));
        item->setData(kKindRole, static_cast<int>(i.kind));
        list->addItem(item);
    };
    for (const Dy5Item& i : lists.available)
        add(m_available, i);
    for (const Dy5Item& i : lists.assigned) {
        add(m_assigned, i);
        NoteAssignedAtOpen(i.number);
    }
    SetTitle("Device Assignments");
}

void DY5AssignDlg::MoveSelected(bool toAssigned)
{
    QListWidget* from = toAssigned ? m_available : m_assigned;
    QListWidget* to = toAssigned ? m_assigned : m_available;
    for (QListWidgetItem* item : from->selectedItems())
        to->addItem(from->takeItem(from->row(item)));
}

std::vector<Dy5Item> DY5AssignDlg::Items(QListWidget* list) const
{
    std::vector<Dy5Item> items;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        items.push_back(Dy5Item{item->text().toLatin1().toStdString(),
                                static_cast<uint32_t>(item->data(kNumberRole).toULongLong()),
                                static_cast<FollowerKind>(item->data(kKindRole).toInt())});
    }
    return items;
}

bool DY5AssignDlg::OnBnClickedOk()
{
    if (!Edited())
        return true;
    Typed typed;
    if (!ReadTyped(typed))
        return false;
    const std::vector<Dy5Item> available = Items(m_available);
    const std::vector<Dy5Item> assigned = Items(m_assigned);
    // The generator lists no more slaves than its count byte can say: refused before
    // anything is sent, rather than a slave left half set up.
    const auto tooMany = [this] {
        clockconfig::ShowRefusal(this, Refusal{kTooManySlaves, kTooManySlavesTitle, uikit::MB_ICONWARNING});
        return false;
    };
    if (CountUphSlaves(assigned) > kMaxSlaves)
        return tooMany();

    // Everything Apply writes is read for it first, the generator's own records included:
    // its writes go over what the device holds, never through the configuration dialog's
    // working copy, so nothing of Apply stays there and nothing unapplied there goes along.
    Dy5Apply apply;
    apply.live = m_live;
    if (!clockconfig::ReadLive(*m_live, [&] { apply.liveName = m_live->DeviceName; }))
        apply.liveName = m_working.DeviceName;
    apply.available = &available;
    apply.assigned = &assigned;
    if (uikit::AnyActed(std::initializer_list<const QWidget*>{m_encrypted, m_standard}))
        typed.kind = m_encrypted->isChecked() ? kEncrypted : m_standard->isChecked() ? kStandard : 0;
    // A QV-OJN generator takes a typed port as the port it follows too.
    if (m_working.FamilyId != kFamilyVa5Vor)
        typed.followedPort = typed.port;
    apply.devicesFields = [this](uint32_t number) { return DevicesFields(number); };
    std::unique_ptr<CTzk1000NetAppliance> own;
    std::vector<uint32_t> written;
    const bool planned = PlanApply(
        typed, own,
        [&](CTzk1000NetAppliance& g) {
            apply.working = &g;
            apply.netmask = g.Netmask;
            apply.followedPort = typed.followedPort;
            SourceOver(typed, g, apply.entries, apply.address);
            apply.kind = typed.kind.value_or(g.Cfg0[g.FamilyId == kFamilyVa5Vor ? kKind : kGeneratorKind]);
            return Dy5Written(apply, [this](uint32_t number) { return LookupRead(number); });
        },
        [&](uint32_t number, CTzk1000NetAppliance& copy) { return EditFollower(apply, number, copy, typed); },
        written);
    if (!planned)
        return false;
    // Every entry of the generator's list counts, those the lists cannot show too.
    if (Dy5SlavesAfter(apply) > kMaxSlaves)
        return tooMany();
    trawlmark::PasswordField generatorPassword;
    FollowerPasswords followerPasswords;
    if (!AskPasswords(generatorPassword, followerPasswords, written))
        return false;
    apply.generatorPassword = generatorPassword.data();
    apply.followerPassword = [&followerPasswords](uint32_t number) -> const char* {
        const auto found = followerPasswords.find(number);
        return found == followerPasswords.end() ? nullptr : found->second.data();
    };

    std::unique_ptr<CProgressWnd> progress =
        ShowProgress(QStringLiteral("Updating Device Assignments..."), available.size() + assigned.size());
    const ApplyEnd end = ApplyDy5(apply, Hooks(progress.get()));
    progress.reset();
    return Ended(end, kDy5ListFailure);
}

std::optional<uikit::WrittenBytes> DY5AssignDlg::BytesWritten() const
{
    const bool va5vor = m_working.FamilyId == kFamilyVa5Vor;
    uikit::WrittenBytes map = SourceBytes({});
    // A generator of its own source also takes a typed port as the port it follows.
    if (!va5vor)
        map.push_back({IDC_PORT, {{"CFG_0", kPort, 2}}});
    uikit::SameBytes(map, {IDC_ENCRYPTED, IDC_STANDARD}, {{"CFG_0", va5vor ? kKind : kGeneratorKind, 1}});
    for (int id : kMoveIds)
        map.push_back({id, Dy5OwnMoveBytes(SelfFacts())});
    return map;
}

size_t DY5AssignDlg::KindAt() const
{
    return m_working.FamilyId == kFamilyVa5Vor ? kKind : kGeneratorKind;
}

std::vector<AssignDialogBase::TypedField> DY5AssignDlg::TypedFields(Typed& typed)
{
    std::vector<TypedField> fields = AssignDialogBase::TypedFields(typed);
    // A QV-OJN generator takes a typed port as the port it follows too: a field of its own,
    // whose device's value kept leaves the port typed for its own source (the control shows
    // that one).
    if (m_working.FamilyId != kFamilyVa5Vor)
        fields.push_back({kPort, 2, typed.followedPort,
                          [&typed](const CTzk1000NetAppliance&) { typed.followedPort.reset(); }, "Port Followed"});
    fields.push_back({KindAt(), 1, typed.kind, [this, &typed](const CTzk1000NetAppliance& own) {
                          typed.kind.reset();
                          (own.Cfg0[KindAt()] == kStandard ? m_standard : m_encrypted)->setChecked(true);
                      }});
    return fields;
}

std::optional<AssignDialogBase::FollowerPlan> DY5AssignDlg::EditFollower(const Dy5Apply& apply, uint32_t number,
                                                                        CTzk1000NetAppliance& copy,
                                                                        const Typed& typed) const
{
    const auto in = [number](const std::vector<Dy5Item>* list) {
        return std::any_of(list->begin(), list->end(), [number](const Dy5Item& i) { return i.number == number; });
    };
    const bool assigned = in(apply.assigned);
    if (!assigned && !in(apply.available))
        return std::nullopt;
    Dy5EditFollower(apply, copy, assigned);
    // A follower takes the generator's source and code kind.
    return FollowerPlan{Dy5FollowerFields(FactsOf(copy), assigned), assigned != AssignedAtOpen(number), assigned,
                        assigned ? TypedReaches(typed, true) : std::vector<uikit::RecordBytes>{}};
}

bool DY5AssignDlg::UphMaster() const
{
    return IsUphMaster(SelfFacts(), m_working.QvOjnUphMaster);
}

std::vector<uint16_t> DY5AssignDlg::RecordsOf(const DeviceFacts& device) const
{
    return Dy5RecordsOf(device.family, device.deviceId, UphMaster());
}

std::vector<uint16_t> DY5AssignDlg::OwnRecords() const
{
    if (KeepsUphMasterRecord(SelfFacts()))
        return {CTzk1000NetAppliance::kKeySection0, CTzk1000NetAppliance::kKeyQvOjnUphMaster};
    return {CTzk1000NetAppliance::kKeySection0};
}

// ---------------------------------------------------------------------------------
// CKQ500AssignDlg

CKQ500AssignDlg::CKQ500AssignDlg(QWidget* parent, CTzk1000NetAppliance& working,
                                 std::shared_ptr<CTzk1000NetAppliance> live)
    : AssignDialogBase(parent, working, std::move(live), QStringLiteral("Available Clocks (Current Assignment):"),
                       QStringLiteral("Assigned to this Device:"))
{
    uikit::Form extra(ExtraLayout(), this);
    uikit::Form group = extra.GroupRow(QStringLiteral("Channel"), IDC_CHANNEL_GROUP);
    m_channelGroup = Control<QGroupBox>(IDC_CHANNEL_GROUP);
    m_channels[0] = group.Radio(IDC_CHANNEL_A, QStringLiteral("A"));
    m_channels[1] = group.Radio(IDC_CHANNEL_B, QStringLiteral("B"));
    m_channels[2] = group.Radio(IDC_CHANNEL_C, QStringLiteral("C"));
    m_editable.insert(m_editable.end(), std::begin(m_channels), std::end(m_channels));
    // Hidden as designed; OnInitDialog shows what the device has.
    m_channelGroup->hide();
    for (QRadioButton* b : m_channels)
        b->hide();
}

CKQ500AssignDlg::~CKQ500AssignDlg() = default;

void CKQ500AssignDlg::OnInitDialog()
{
    m_group = ChannelGroupOf(m_working.FamilyId, m_working.DeviceId);
    if (m_group == ChannelGroup::ChannelAB) {
        m_channelGroup->show();
        m_channels[0]->show();
        m_channels[1]->show();
        m_channels[0]->setChecked(true);
    } else if (m_group == ChannelGroup::Team) {
        m_channelGroup->setTitle(QStringLiteral("Team"));
        const char* const teams[] = {"1", "2", "3"};
        m_channelGroup->show();
        for (int i = 0; i < 3; ++i) {
            m_channels[i]->setText(QString::fromLatin1(teams[i]));
            m_channels[i]->show();
        }
    }
    ShowSource(kAddress, kPort, kTimeout);
    if (m_working.FamilyId == kFamilyNoLists) {
        m_available->setEnabled(false);
        m_assigned->setEnabled(false);
        for (QPushButton* b : m_moveButtons)
            b->setEnabled(false);
    } else if (const auto devices = ListedDevices(kClockListFailure)) {
        for (ClockListEntry& e : FillClockLists(SelfFacts(), *devices)) {
            if (e.assigned)
                NoteAssignedAtOpen(e.item.number);
            auto* item = new QListWidgetItem(QString::fromLatin1(e.text));
            item->setData(kNumberRole, static_cast<qulonglong>(m_items.size()));
            m_items.push_back(std::make_unique<ClockAssignmentItem>(std::move(e.item)));
            (e.assigned ? m_assigned : m_available)->addItem(item);
        }
    }
    SetTitle("Clock Assignments");
}

std::optional<uint8_t> CKQ500AssignDlg::CheckedChannel() const
{
    const uint8_t letters[] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i)
        if (!m_channels[i]->isHidden() && m_channels[i]->isChecked())
            return letters[i];
    return std::nullopt;
}

void CKQ500AssignDlg::MoveSelected(bool toAssigned)
{
    QListWidget* from = toAssigned ? m_available : m_assigned;
    QListWidget* to = toAssigned ? m_assigned : m_available;
    const uint16_t selfId = static_cast<uint16_t>(m_working.ShortId & 0xFFFF);
    for (QListWidgetItem* item : from->selectedItems()) {
        ClockAssignmentItem& record = *m_items.at(static_cast<size_t>(item->data(kNumberRole).toULongLong()));
        const std::string text = toAssigned
                                     ? MoveClockToAssigned(record, selfId, m_working.FamilyId, m_group, CheckedChannel())
                                     : MoveClockToAvailable(record);
        QListWidgetItem* moved = from->takeItem(from->row(item));
        moved->setText(QString::fromLatin1(text));
        to->addItem(moved);
    }
}

std::vector<const ClockAssignmentItem*> CKQ500AssignDlg::Items(QListWidget* list) const
{
    std::vector<const ClockAssignmentItem*> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(m_items.at(static_cast<size_t>(list->item(i)->data(kNumberRole).toULongLong())).get());
    return items;
}

const ClockAssignmentItem* CKQ500AssignDlg::ItemOf(const QString& text) const
{
    for (QListWidget* list : {m_available, m_assigned}) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        if (!found.isEmpty())
            return m_items.at(static_cast<size_t>(found.front()->data(kNumberRole).toULongLong())).get();
    }
    return nullptr;
}

bool CKQ500AssignDlg::OnBnClickedOk()
{
    if (!Edited())
        return true;
    Typed typed;
    if (!ReadTyped(typed))
        return false;
    // The device's own section 0 is read for this Apply and written over, never through
    // the configuration dialog's working copy; so is each clock's it writes.
    ClockApply apply;
    apply.live = m_live;
    apply.assigned = Items(m_assigned);
    apply.available = Items(m_available);
    apply.devicesFields = [this](uint32_t number) { return DevicesFields(number); };
    std::unique_ptr<CTzk1000NetAppliance> own;
    std::vector<uint32_t> written;
    // An assigned clock takes the device's source (its own byte 424 is a flag, no code kind).
    const auto edit = [&](uint32_t number, CTzk1000NetAppliance& copy) -> std::optional<FollowerPlan> {
        for (bool assigned : {true, false})
            for (const ClockAssignmentItem* item : assigned ? apply.assigned : apply.available)
                if (item->number == number) {
                    ClockEditFollower(apply, *item, copy, assigned);
                    return FollowerPlan{ClockFollowerFields(assigned), assigned != AssignedAtOpen(number), assigned,
                                        assigned ? TypedReaches(typed, false) : std::vector<uikit::RecordBytes>{}};
                }
        return std::nullopt;
    };
    const bool planned = PlanApply(
        typed, own,
        [&](CTzk1000NetAppliance& self) {
            apply.working = &self;
            SourceOver(typed, self, apply.entries, apply.address);
            apply.followsNone = typed.kind;
            apply.channel = typed.channel;
            return ClocksWritten(apply, [this](uint32_t number) { return LookupRead(number); });
        },
        edit, written);
    if (!planned)
        return false;
    trawlmark::PasswordField devicePassword;
    FollowerPasswords clockPasswords;
    if (!AskPasswords(devicePassword, clockPasswords, written))
        return false;
    apply.devicePassword = devicePassword.data();
    apply.clockPassword = [&clockPasswords](uint32_t number) -> const char* {
        const auto found = clockPasswords.find(number);
        return found == clockPasswords.end() ? nullptr : found->second.data();
    };

    std::unique_ptr<CProgressWnd> progress =
        ShowProgress(QStringLiteral("Updating Clock Assignments..."), apply.assigned.size() + apply.available.size());
    const ApplyEnd end = ApplyClocks(apply, Hooks(progress.get()));
    progress.reset();
    return Ended(end, kClockListFailure);
}

std::vector<AssignDialogBase::TypedField> CKQ500AssignDlg::TypedFields(Typed& typed)
{
    std::vector<TypedField> fields = AssignDialogBase::TypedFields(typed);
    // What any act makes of the device itself (Derive); the device's value kept there is
    // written as it holds it.
    fields.push_back({kKind, 1, typed.kind, [&typed](const CTzk1000NetAppliance&) { typed.kind.reset(); },
                      "Assigned to a Device", true});
    fields.push_back({kChannel, 1, typed.channel, [&typed](const CTzk1000NetAppliance&) { typed.channel.reset(); },
                      "Channel", true});
    return fields;
}

void CKQ500AssignDlg::Derive(Typed& typed)
{
    // An Apply that writes an act of the person's makes this device follow none, on channel
    // 'A'; one whose every typed value the person chose the device's over writes neither.
    const bool channel =
        uikit::AnyActed(std::initializer_list<const QWidget*>{m_channels[0], m_channels[1], m_channels[2]});
    const bool acts = m_moved || channel || typed.port || typed.timeout || typed.address;
    if (acts) {
        typed.kind = 0;
        typed.channel = uint8_t{'A'};
    }
}

std::optional<uikit::WrittenBytes> CKQ500AssignDlg::BytesWritten() const
{
    // Any Apply with something to write makes this device follow none, on channel 'A'.
    const std::vector<uikit::RecordBytes> followsNone = {{"CFG_0", kKind, 1}, {"CFG_0", kChannel, 1}};
    uikit::WrittenBytes map = SourceBytes(followsNone);
    // The channel goes to the clocks moved; here it only lets Apply write.
    uikit::SameBytes(map, {IDC_CHANNEL_A, IDC_CHANNEL_B, IDC_CHANNEL_C}, followsNone);
    for (int id : kMoveIds)
        map.push_back({id, followsNone});
    return map;
}

std::vector<uint16_t> CKQ500AssignDlg::OwnRecords() const
{
    return {CTzk1000NetAppliance::kKeySection0};
}

std::vector<uint16_t> CKQ500AssignDlg::RecordsOf(const DeviceFacts& device) const
{
    // A device that lists no clocks reads none.
    return m_working.FamilyId == kFamilyNoLists ? std::vector<uint16_t>{} : ClockRecordsOf(SelfFacts(), device);
}

// ---------------------------------------------------------------------------------
// the launcher

namespace assignments {

namespace {

// `shown`: the records of the device the dialog shows besides its sections, read first
// where the device never sent them (clockconfig::ReadRecords).
template <class Dialog>
int OpenAssignments(const clockconfig::LaunchContext& c, const std::vector<uint16_t>& shown)
{
    if (trawlmark::CheckForValidation(nullptr)) {
        uikit::MessageBox(c.parent, QString::fromLatin1(kPendingValidation),
                          QString::fromLatin1(kPendingValidationTitle), uikit::MB_OK | uikit::MB_ICONERROR);
        return uikit::IDCANCEL;
    }
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(c.parent, c.live.get(), password.data(), CV_PASSWORD_FIELD_SIZE))
        return uikit::IDCANCEL;
    const auto run = [&c] {
        Dialog dialog(c.parent, c.working, c.live);
        return uikit::RunModal(dialog);
    };
    return c.live ? clockconfig::WithRecords(c.parent, c.working, *c.live, shown, run) : run();
}

}  // namespace

int OpenDy5Assign(const clockconfig::LaunchContext& context)
{
    // The generator's own assignment master record decides the lists it offers; only a
    // generator with the UPH mode keeps one (any other never sends it, and reads as none).
    DeviceFacts facts;
    if (context.live && clockconfig::ReadLive(*context.live, [&] { facts = FactsOf(*context.live); }) &&
        KeepsUphMasterRecord(facts))
        return OpenAssignments<DY5AssignDlg>(context, {CTzk1000NetAppliance::kKeyQvOjnUphMaster});
    return OpenAssignments<DY5AssignDlg>(context, {});
}

int OpenKq500Assign(const clockconfig::LaunchContext& context)
{
    return OpenAssignments<CKQ500AssignDlg>(context, {});
}

}  // namespace assignments
