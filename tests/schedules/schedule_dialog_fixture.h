// The fixture of the schedule dialogs' tests offscreen: a clock outside any network whose
// requests the senders' copy hook takes (their codes and payloads kept in order), the
// device's answers stored as the reply thread would store them, and the schedule status
// record a device answers request 110 with.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "trawlmark/shell/passwords.h"

namespace schedtest {

using Bytes = std::vector<uint8_t>;

class ScheduleDialogTest : public clocktest::ClockDialogTest {
protected:
    static constexpr size_t kHeader = 44;

    void SetUp() override
    {
        ClockDialogTest::SetUp();
        trawlmark::TheGlobalPassword().SetEnabled(false);
    }

    // Every request is kept; then `answer` gets its code and its place in Codes() and may
    // store the device's replies in the live object.
    void Answering(std::function<void(uint16_t code, size_t index)> answer)
    {
        CV_SendCopyInterceptor = [this, answer](const CV_OutgoingCopy& c) {
            sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            answer(corva::be16(sent_.back(), 10), sent_.size() - 1);
            return static_cast<int>(c.bytes.size());
        };
    }

    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& bytes : sent_)
            codes.push_back(corva::be16(bytes, 10));
        return codes;
    }
    Bytes PayloadOf(size_t i) const { return Bytes(sent_.at(i).begin() + kHeader, sent_.at(i).end()); }

    // The status record: the whole schedule's state, a maximum of 32 events of a type, the
    // total and the counts of brightness, colour and relay events.
    static Bytes StatusRecord(bool enabled, uint16_t brightness, uint16_t color, uint16_t relay)
    {
        Bytes status(14, 0);
        status[0] = enabled ? 1 : 0;
        corva::setLe16(status, 4, 32);
        corva::setLe16(status, 6, static_cast<uint16_t>(brightness + color + relay));
        corva::setLe16(status, 8, brightness);
        corva::setLe16(status, 10, color);
        corva::setLe16(status, 12, relay);
        return status;
    }
};

}  // namespace schedtest
