/*
 * Builds the relay page once and then replaces its contents from each relay record it is given.
 * The constructor creates the controls and fixes the column widths before any data exists.
 * OnInitDialog fetches the feature set, and UpdateRelayStatus passes the device's record and relay
 * count to RelayPageView, then copies the resulting texts and rows into the controls. No relay
 * state is kept here, so a refresh never depends on the one before it.
 */
#include "trawlmark/status/relaypage.h"

#include "corvalink/tzk1000.h"
#include "trawlmark/relays/relayfeatures.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/status/relaypagetexts.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace tzkstatus::relayid;

CTzkStatusTabIXA20::CTzkStatusTabIXA20() : CTzkStatusTextPage(StatusPageKind::Relays, IDD)
{
    uikit::Form form(this);
    AddEdit(form, "Key switch position:", KeySwitch);
    AddEdit(form, "IRIG-B status:", IrigB);
    AddEdit(form, "DY-5 status:", Dy5);
    uikit::Form lists = form.Row();
    m_first = lists.Add(new CIXAListCtrl(this), FirstList);
    m_second = lists.Add(new CIXAListCtrl(this), SecondList);
    for (CIXAListCtrl* list : {m_first, m_second}) {
        // Device-independent pixels; Qt scales them to the screen.
        list->InsertColumn(0, QStringLiteral("Relay #"), CIXAListCtrl::LVCFMT_LEFT, 60);
        list->InsertColumn(1, QStringLiteral("State"), CIXAListCtrl::LVCFMT_LEFT, 80);
        list->InsertColumn(2, QStringLiteral("Rocker"), CIXAListCtrl::LVCFMT_LEFT, 60);
        list->InsertColumn(3, QStringLiteral("Condition"), CIXAListCtrl::LVCFMT_LEFT, 60);
    }
    // Those widths suit a smaller font than the one shown: no text the lists may show is cut.
    QList<QStringList> every;
    for (const tzkstatus::RelayRow& r : tzkstatus::EveryRelayRowText())
        every.push_back({QString::fromLatin1(r.number), QString::fromLatin1(r.state), QString::fromLatin1(r.rocker),
                         QString::fromLatin1(r.condition)});
    // Both lists are widened for the same rows, because any of the texts can turn up in either
    // half.
    for (CIXAListCtrl* list : {m_first, m_second})
        list->WidenColumnsToHold(every);
    m_initialised = true;
}

bool CTzkStatusTabIXA20::OnInitDialog(const std::shared_ptr<CTzk1000NetAppliance>& device)
{
    if (!device)
        return false;
    // The request callback borrows `device` by reference, so it must not be kept beyond this call.
    const bool arrived = relays::DownloadRelayFeatures(
        *device, [&device] { SendStandardStatusRequest(*device, CTzk1000NetAppliance::kKeyRelayFeatures); });
    if (!arrived)
        uikit::MessageBox(this, QString::fromLatin1(relays::kFeaturesText), QStringLiteral("Communication Error"),
                          uikit::MB_OK | uikit::MB_ICONERROR);
    return arrived;
}

void CTzkStatusTabIXA20::UpdateRelayStatus(const CTzk1000NetAppliance& d)
{
    const tzkstatus::RelayView view = tzkstatus::RelayPageView(d.RelayStatus, d.RelayCount());
    Apply(view.page);
    const auto fill = [](CIXAListCtrl* list, const std::vector<tzkstatus::RelayRow>& rows) {
        // Rows are rebuilt rather than updated in place, so a smaller relay count leaves no stale
        // rows behind. A count of 0 leaves both lists empty.
        list->DeleteAllItems();
        for (const tzkstatus::RelayRow& r : rows) {
            // The other columns go to the row InsertItem returns, and their numbers must follow
            // the column order set in the constructor.
            const int row = list->InsertItem(list->GetItemCount(), QString::fromLatin1(r.number));
            list->SetItemText(row, 1, QString::fromLatin1(r.state));
            list->SetItemText(row, 2, QString::fromLatin1(r.rocker));
            list->SetItemText(row, 3, QString::fromLatin1(r.condition));
            list->SetItemData(row, r.energised ? 1 : 0);
        }
    };
    fill(m_first, view.first);
    fill(m_second, view.second);
}

void CTzkStatusTabIXA20::Clear()
{
    CTzkStatusTextPage::Clear();
    // The lists are emptied here in addition to what the base page clears.
    m_first->DeleteAllItems();
    m_second->DeleteAllItems();
}
