// What the relay controller's "Relays" page shows, as a pure function of its relay status
// record (reply 193) and the relay count of its feature set (reply 190).
#pragma once

#include <string>
#include <vector>

#include "trawlmark/status/pagetexts.h"

namespace tzkstatus {

namespace relayid {
enum : int { KeySwitch = 1262, IrigB = 1263, Dy5 = 1264, FirstList = 1960, SecondList = 1961 };
}  // namespace relayid

// The record holds twenty relays; a larger count shows those twenty.
constexpr unsigned kMaxStatusRelays = 20;

struct RelayRow {
    std::string number, state, rocker, condition;
    bool energised = false;  // the row's data: 1 paints it green
};

struct RelayView {
    PageView page;                  // the three edits
    std::vector<RelayRow> first;    // relays 1 to n / 2
    std::vector<RelayRow> second;   // relays n / 2 + 1 to n
};
RelayView RelayPageView(Block relayStatus, unsigned relayCount);
// Rows that between them hold every text a column of the relay lists can show: the lists
// are made wide enough for these before any status arrives.
std::vector<RelayRow> EveryRelayRowText();

}  // namespace tzkstatus
