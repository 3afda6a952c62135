/*
 * Turns the traffic counters of the interfaces into text and lists them in a window with a single
 * OK button. OnInitDialog walks the interface list under its mutex and passes each record to
 * SocketUtilizationLines, whose lines become the list's items. Nothing refreshes them afterwards.
 */
#include "trawlmark/shell/socketutilizationinfodlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/mutex.h"
#include "uikit/form.h"
#include "uikit/infobox.h"

#include <QListWidget>

std::vector<std::string> SocketUtilizationLines(const CNetInterface& intf)
{
    std::vector<std::string> lines(5);
    lines[0] = intf.description;
    // Each counter is loaded separately, so the lines of a busy interface may belong to slightly
    // different moments. The leading tab sets them under the description.
    StringFormat(lines[1], "\tUnicast packets received: %lu", static_cast<unsigned long>(intf.unicastPackets.load()));
    StringFormat(lines[2], "\tUnicast socket max utilization: %lu bytes",
                 static_cast<unsigned long>(intf.unicastBacklogMax.load()));
    StringFormat(lines[3], "\tMulticast packets received: %lu",
                 static_cast<unsigned long>(intf.multicastPackets.load()));
    StringFormat(lines[4], "\tMulticast socket max utilization: %lu bytes",
                 static_cast<unsigned long>(intf.multicastBacklogMax.load()));
    return lines;
}

CSocketUtilizationInfoDlg::CSocketUtilizationInfoDlg(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Control Socket Utilization Info"));
    uikit::Form form(this);
    m_list = form.Add(new QListWidget(this), IDC_LIST);
    m_list->setMinimumSize(420, 240);
    uikit::OkOnly(form, *this);
}

void CSocketUtilizationInfoDlg::OnInitDialog()
{
    m_list->clear();
    // Held until the function returns, so the whole walk, including the formatting, happens under
    // the mutex.
    corva::TimedLock lock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, nullptr, nullptr);
    if (!lock)
        return;
    for (const auto& record : CV_InterfaceList)
        for (const std::string& line : SocketUtilizationLines(*record))
            m_list->addItem(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
}
