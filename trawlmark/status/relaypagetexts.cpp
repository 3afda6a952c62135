#include "trawlmark/status/relaypagetexts.h"

#include <algorithm>
#include <array>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"

namespace tzkstatus {

namespace {

constexpr const char* kUnknown = "?????";

const char* Pick(uint8_t value, std::initializer_list<const char*> texts)
{
    // texts[k] is the text of value k + 1
    return value >= 1 && value <= texts.size() ? texts.begin()[value - 1] : kUnknown;
}

std::string LockText(uint8_t value) { return Pick(value, {"Locked", "Not Locked"}); }

}  // namespace

RelayView RelayPageView(Block r, unsigned relayCount)
{
    using namespace relayid;
    RelayView v;
    static const char* const kKeySwitch[] = {"Disable", "Auto", "Re-initialize", "Manual", "Invalid"};
    const uint8_t key = corva::u8(r, 65);
    // The key switch counts from 0, unlike the values given to Pick, so 0 is "Disable" and 5 is
    // unknown.
    v.page.texts[KeySwitch] = key < 5 ? kKeySwitch[key] : kUnknown;
    v.page.texts[IrigB] = LockText(corva::u8(r, 66));
    v.page.texts[Dy5] = LockText(corva::u8(r, 67));
    const unsigned n = std::min(relayCount, kMaxStatusRelays);
    for (unsigned i = 0; i < n; ++i) {
        RelayRow row;
        row.number = StringPrintf("%ld", static_cast<long>(i + 1));
        const uint8_t state = corva::u8(r, 21 + i);
        row.state = Pick(state, {"De-energized", "Energized"});
        row.energised = state == 2;
        row.rocker = Pick(corva::u8(r, 1 + i), {"Up", "Down", "Center", "Error"});
        // Integer division gives the odd relay to the second list: of 5 relays, 1 and 2 go first,
        // and 3 to 5 second.
        row.condition = Pick(corva::u8(r, 41 + i), {"Valid", "Error", "Unknown"});
        (i < relayCount / 2 ? v.first : v.second).push_back(std::move(row));
    }
    return v;
}

std::vector<RelayRow> EveryRelayRowText()
{
    // Each byte runs through its known values and one unknown value.
    std::array<uint8_t, 68> record{};
    for (unsigned i = 0; i < kMaxStatusRelays; ++i) {
        // Each modulus is one more than the number of texts, so the remainder 0 yields the unknown
        // text.
        record[1 + i] = static_cast<uint8_t>(i % 5);
        record[21 + i] = static_cast<uint8_t>(i % 3);
        record[41 + i] = static_cast<uint8_t>(i % 4);
    }
    RelayView view = RelayPageView(record, kMaxStatusRelays);
    view.first.insert(view.first.end(), view.second.begin(), view.second.end());
    return view.first;
}

}  // namespace tzkstatus
