// The relay controller's "Relays" page (family 2069, model 1). When the window adds it,
// it downloads the controller's feature set (request 190), which gives the number of
// relays; afterwards every relays reply (193) refills its three edits and two lists.
#pragma once

#include <memory>

#include "trawlmark/relays/relayfeatures.h"
#include "trawlmark/status/statuspages.h"

class CIXAListCtrl;

class CTzkStatusTabIXA20 : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 287 };
    static constexpr const char* kFeatureFailure = relays::kFeaturesText;

    CTzkStatusTabIXA20();
    // Downloads the device's feature set (three tries); true when it arrived. A failure
    // is told in a box and the page stays, empty, while the relays kind goes on polling.
    void OnOpened(const std::shared_ptr<CTzk1000NetAppliance>& device) override { OnInitDialog(device); }
    bool OnInitDialog(const std::shared_ptr<CTzk1000NetAppliance>& device);
    void Refresh(const CTzk1000NetAppliance& device) override { UpdateRelayStatus(device); }
    void UpdateRelayStatus(const CTzk1000NetAppliance& device);
    void Clear() override;
    CIXAListCtrl* List(int index) const { return index == 0 ? m_first : m_second; }

private:
    CIXAListCtrl* m_first = nullptr;
    CIXAListCtrl* m_second = nullptr;
};
