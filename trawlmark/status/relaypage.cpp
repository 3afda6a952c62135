#include "trawlmark/status/relaypage.h"

#include <chrono>

#include "corvalink/debuglog.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/status/relaypagetexts.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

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
    m_initialised = true;
}

bool CTzkStatusTabIXA20::OnInitDialog(const std::shared_ptr<CTzk1000NetAppliance>& device)
{
    if (!device)
        return false;
    ReplyEvent event = ReplyEvent::Create();
    bool arrived = false;
    if (AddReplyWaiter(device->ReplyWaiters[CTzk1000NetAppliance::kKeyRelayFeatures], event) == 0) {
        for (int attempt = 0; attempt < kFeatureTries && !arrived; ++attempt) {
            SendStandardStatusRequest(*device, CTzk1000NetAppliance::kKeyRelayFeatures);
            arrived = uikit::UiWaitFor(std::chrono::milliseconds(kFeatureWaitMs), [&event] { return event.IsSet(); });
        }
    } else {
        Debug_Print(3, "%s - reply waiter for the feature set not added", "CTzkStatusTabIXA20::OnInitDialog");
    }
    if (!arrived)
        uikit::MessageBox(this, QString::fromLatin1(kFeatureFailure), QStringLiteral("Communication Error"),
                          uikit::MB_OK | uikit::MB_ICONERROR);
    event.Close();
    return arrived;
}

void CTzkStatusTabIXA20::UpdateRelayStatus(const CTzk1000NetAppliance& d)
{
    const tzkstatus::RelayView view = tzkstatus::RelayPageView(d.RelayStatus, d.RelayCount());
    Apply(view.page);
    const auto fill = [](CIXAListCtrl* list, const std::vector<tzkstatus::RelayRow>& rows) {
        list->DeleteAllItems();
        for (const tzkstatus::RelayRow& r : rows) {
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
    m_first->DeleteAllItems();
    m_second->DeleteAllItems();
}
