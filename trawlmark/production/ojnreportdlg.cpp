/*
 * Fills a two-list window once, at opening, from the devices known at that moment. The constructor
 * only lays out the widgets; OnInitDialog adds the columns, calls FillLists and then widens the
 * columns to the texts now in them. FillLists takes a snapshot of the device list, copies the
 * needed fields of each master-clock object under that object's own mutex, and hands the copies to
 * BuildOjnReport, whose rows, clients and conflict flag become cells and the result line. Both
 * lists draw their row data values from one counter.
 */
#include "trawlmark/production/ojnreportdlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/production/ojnreport.h"
#include "trawlmark/production/productiondevices.h"
#include "trawlmark/devicelist/devicesnapshot.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "uikit/form.h"

using production::Latin1;

namespace {

struct Column {
    const char* title;
    int width;
    int format;
};
// The order must match the cells array in FillLists: text number n lands under heading number n.
constexpr Column kGeneratorColumns[] = {
    {"Port", 40, ReportList::LVCFMT_CENTER},       {"Multicast Address", 100, ReportList::LVCFMT_CENTER},
    {"Device Name", 230, ReportList::LVCFMT_LEFT}, {"Type", 50, ReportList::LVCFMT_CENTER},
    {"ID", 50, ReportList::LVCFMT_CENTER},         {"Conflict", 60, ReportList::LVCFMT_CENTER},
    {"Repeater", 60, ReportList::LVCFMT_CENTER},   {"Rep ID", 50, ReportList::LVCFMT_CENTER},
    {"# Clients", 60, ReportList::LVCFMT_CENTER},
};
constexpr Column kClientColumns[] = {
    {"Device Name", 230, ReportList::LVCFMT_LEFT},
    {"Type", 50, ReportList::LVCFMT_CENTER},
    {"Gen ID", 50, ReportList::LVCFMT_CENTER},
};

}  // namespace

OJN_Report::OJN_Report(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("OJN Report"));
    uikit::Form form(this);
    uikit::Form lists = form.Row();
    m_generators = lists.Add(new CSortMFCListCtrl(this), IDC_GENERATORS);
    m_generators->setMinimumSize(700, 380);
    m_generators->setSelectionBehavior(QAbstractItemView::SelectRows);
    uikit::Form clients(new QVBoxLayout, this);
    lists.Layout()->addLayout(clients.Layout());
    clients.Label(QStringLiteral("CLIENTS:"));
    m_clients = clients.Add(new CSortMFCListCtrl(this), IDC_CLIENTS);
    m_clients->setMinimumSize(320, 350);
    m_clients->setSelectionBehavior(QAbstractItemView::SelectRows);
    uikit::Form bottom = form.Row();
    m_result = bottom.Add(new QLineEdit(this), IDC_RESULT);
    m_result->setReadOnly(true);
    m_result->setMinimumWidth(420);
    bottom.Stretch();
    form.OkCancel();
}

OJN_Report::~OJN_Report() = default;

void OJN_Report::SetCell(CSortMFCListCtrl* list, int row, int column, const QString& text)
{
    if (column == 0)
        row = list->InsertItem(row, text);
    else
        list->SetItemText(row, column, text);
    // The last cell written decides the row's value: with nine columns the first generator row
    // ends with 8, the second with 17.
    list->SetItemData(row, m_itemData++);
}

void OJN_Report::OnInitDialog()
{
    m_itemData = 0;
    // The table widths are meant for 96 dpi: at 144 dpi the scale is 1.5 and a width of 230
    // becomes 345. A dpi of 0 falls back to 1.0, so that no column gets width 0.
    const double scale = logicalDpiX() > 0 ? logicalDpiX() / 96.0 : 1.0;
    int index = 0;
    for (const Column& c : kGeneratorColumns)
        m_generators->InsertColumn(index++, QString::fromLatin1(c.title), c.format, static_cast<int>(c.width * scale));
    index = 0;
    for (const Column& c : kClientColumns)
        m_clients->InsertColumn(index++, QString::fromLatin1(c.title), c.format, static_cast<int>(c.width * scale));

    // The rows must be in before the widening below, which would otherwise have only the headings
    // to measure.
    FillLists();
    // The widths were chosen for a smaller font: no heading or cell may be cut.
    m_generators->WidenColumnsToFit();
    m_clients->WidenColumnsToFit();
    m_generators->show();
}

// Without the device list the window opens with what it has: empty lists, no result line.
void OJN_Report::FillLists()
{
    std::vector<std::shared_ptr<CNetAppliance>> listed;
    if (!SnapshotDeviceList(listed, "OnInitDialog", production::kListMutexFailure))
        return;
    std::vector<production::OjnListedDevice> devices;
    for (const auto& device : listed) {
        // The snapshot holds every kind of device; one that is not a master-clock object has no
        // CFG_0 fields to read here and is passed over.
        auto* clock = dynamic_cast<CTzk1000NetAppliance*>(device.get());
        if (!clock)
            continue;
        corva::TimedLock lock(clock->Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device mutex",
                              "OnInitDialog");
        // A device whose mutex cannot be had in time is left out of both lists, and so out of the
        // conflict check too.
        if (!lock)
            continue;
        production::OjnListedDevice d;
        d.device.familyId = clock->FamilyId;
        d.device.deviceId = clock->DeviceId;
        d.device.mac = clock->MacAddress;
        d.device.name = clock->DeviceName;
        production::ReadOjnFields(clock->Cfg0, d.device);
        d.facts = assignments::FactsOf(*clock);
        d.uphMasterRecord = clock->QvOjnUphMaster;
        devices.push_back(std::move(d));
    }

    const production::OjnReport report = production::BuildOjnReport(devices);
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const production::OjnRow& r = report.rows[i];
        const int row = static_cast<int>(i);
        const std::string* cells[] = {&r.port,     &r.address,  &r.name,  &r.type,   &r.id,
                                      &r.conflict, &r.repeater, &r.repId, &r.clients};
        // Column 0 has to come first, because it creates the row that the other columns write
        // into.
        for (int column = 0; column < 9; ++column)
            SetCell(m_generators, row, column, Latin1(*cells[column]));
    }
    for (size_t i = 0; i < report.clients.size(); ++i) {
        const production::OjnClient& c = report.clients[i];
        const int row = static_cast<int>(i);
        const std::string* cells[] = {&c.name, &c.type, &c.genId};
        for (int column = 0; column < 3; ++column)
            SetCell(m_clients, row, column, Latin1(*cells[column]));
    }
    m_result->setText(QString::fromLatin1(production::OjnResultLine(report.conflict)));
}
