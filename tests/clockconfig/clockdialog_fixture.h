// The fixture of the master-clock dialog tests offscreen: one adapter, every send taken
// by the senders' copy hook (nothing leaves the machine), a live clock whose
// configuration arrived and its working copy.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "corvalink/answercount.h"
#include "corvalink/bytefields.h"
#include "corvalink/commands.h"
#include "corvalink/packets.h"
#include "corvalink/replywaiters.h"
#include "corvalink/interfaces.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "answered_read.h"
#include "panel_devices.h"
#include "test_adapter.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/recordreads.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit/dialog.h"

namespace clocktest {

using Bytes = std::vector<uint8_t>;

// The standard request header that comes before a payload.
constexpr size_t kRequestHeader = 44;

class ClockDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testadapter::UseOneAdapter();
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            if (!AnsweredAsARead(c))
                sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            return static_cast<int>(c.bytes.size());
        };
    }
    // Every send is kept as above and then handed to `answer` with its request code, so a
    // test can store the device's reply as the reply thread would.
    void Respond(std::function<void(int code, const Bytes& sent)> answer)
    {
        CV_SendCopyInterceptor = [this, answer = std::move(answer)](const CV_OutgoingCopy& c) {
            if (AnsweredAsARead(c))
                return static_cast<int>(c.bytes.size());
            sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            answer(corva::be16(sent_.back(), 10), sent_.back());
            return static_cast<int>(c.bytes.size());
        };
    }

    // The device answers a discovery with the records it holds, as the reply thread
    // stores them: each record the discovery asks for comes once (its bytes are what the
    // test put into the live object), counted and signalled as a reply from the device is.
    // Such a read is no send the tests count. A silent device (`silent_`) answers nothing,
    // and its discoveries are counted.
    bool AnsweredAsARead(const CV_OutgoingCopy& c)
    {
        if (silent_ || !live_)
            return false;
        // A discovery goes out in both platforms' forms; a device answers only its own.
        return testadapter::AnswerAsARead(*live_, c, &reads_);
    }

    // The request codes sent (standard header), in order, and the payload of the i-th send.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& bytes : sent_)
            codes.push_back(corva::be16(bytes, 10));
        return codes;
    }
    Bytes PayloadOf(size_t i) const { return Bytes(sent_.at(i).begin() + kRequestHeader, sent_.at(i).end()); }

    void TearDown() override
    {
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
    }

    // A verification list that shows nothing, active while it lives.
    struct ActiveList {
        trawlmark::ValidationList list{[](const std::string&, const std::string&) {}};
        ActiveList() { trawlmark::SetActiveValidationList(&list); }
        ~ActiveList() { trawlmark::SetActiveValidationList(nullptr); }
    };

    // A verification list on a fake clock (`now` seconds), active while it lives: its
    // boxes' texts are kept in `shown`, its re-requests counted, not sent.
    struct FakeClockList {
        int64_t now = 0;
        std::vector<std::string> shown;
        int scheduleRequests = 0;
        const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
        trawlmark::ValidationList list{[this](const std::string& text, const std::string&) { shown.push_back(text); },
                                       [this] { return base + std::chrono::seconds(now); }};
        FakeClockList()
        {
            trawlmark::ValidationList::Requests requests;
            requests.discover = [](CNetInterface*, CV_Transport, const CNetAppliance*) { return 0; };
            requests.authenticate = [](const CNetAppliance*) { return 0; };
            requests.requestEventSchedule = [this](const CNetAppliance*) { return ++scheduleRequests, 0; };
            list.SetRequests(requests);
            trawlmark::SetActiveValidationList(&list);
        }
        ~FakeClockList() { trawlmark::SetActiveValidationList(nullptr); }
        // One pass per second up to and including `until`.
        void RunUntil(int64_t until)
        {
            for (; now <= until; ++now)
                list.OnTimer();
        }
    };

    // A live clock of `family` whose configuration arrived, and its working copy.
    void MakeDevice(uint32_t family, uint32_t flags = 0)
    {
        live_ = std::make_shared<CTzk1000NetAppliance>(family);
        for (size_t i = 0; i < live_->Cfg0.size(); ++i)
            live_->Cfg0[i] = static_cast<uint8_t>(i * 3 + 1);
        live_->DeviceFlags = flags;
        testadapter::PlaceOnAdapter(*live_);
        live_->ReplyEvents[CTzk1000NetAppliance::kKeySection0].Set();
        working_ = std::make_unique<CTzk1000NetAppliance>(family);
        ASSERT_TRUE(working_->CopyConfiguration(*live_));
    }

    // A password-protected live clock of `family` named `name` whose password "pw" the
    // operator gave earlier (so no prompt comes), the global password off, and its working copy.
    void MakeDeviceWithPassword(uint32_t family, const char* name)
    {
        trawlmark::TheGlobalPassword().SetEnabled(false);
        MakeDevice(family, 1);
        live_->SetPassword("pw");
        live_->DeviceName = name;
    }

    // A live device as `setup` describes it (reached through the adapter) and its working copy.
    void MakeDeviceFrom(const paneltest::DeviceSetup& setup)
    {
        live_ = paneltest::MakeDevice(setup);
        live_->DeviceName = "yard";
        testadapter::PlaceOnAdapter(*live_);
        working_ = paneltest::MakeDevice(setup);
        ASSERT_TRUE(working_->CopyConfiguration(*live_));
        // The device has sent every record its windows show, so that a launcher opens at once.
        for (int d = 0; d <= static_cast<int>(clockconfig::SubDialog::PpoModule); ++d)
            for (uint16_t id : clockconfig::RecordsShown(static_cast<clockconfig::SubDialog>(d), *live_))
                live_->ReplyEvents.Set(id);
    }

    std::shared_ptr<CTzk1000NetAppliance> live_;
    std::unique_ptr<CTzk1000NetAppliance> working_;
    std::vector<Bytes> sent_;
    bool silent_ = false;
    int reads_ = 0;  // the discoveries the device answered (reads)
};

}  // namespace clocktest
