// The fixture of the schedule dialogs' tests offscreen: the clock dialogs' fixture with the
// global password off, and the schedule status record a device answers request 110 with.
#pragma once

#include <cstdint>
#include <vector>

#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "trawlmark/passwords/passwords.h"

namespace schedtest {

using Bytes = std::vector<uint8_t>;

class ScheduleDialogTest : public clocktest::ClockDialogTest {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        trawlmark::TheGlobalPassword().SetEnabled(false);
    }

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
