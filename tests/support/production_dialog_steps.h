// The steps an operator takes in the production dialog, for the tests that drive it by
// control id: open it on a test clock, Setup with a firmware folder, choose from a list,
// Locate, run the update the dialog's own timers step, and the dialog's view of a
// completed update. The dialog's timers and the queued work run in the Qt event loop, so
// every wait here lets it run.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "choose_entry.h"
#include "corvalink/interfaces.h"
#include "corvalink/workers.h"
#include "flashwright/productiondlg.h"
#include "flashwright/tzkupdateusersetupdlg.h"
#include "flashwright/updatemachine.h"
#include "uikit/programstart.h"
#include "uikit_script.h"
#include "update_support.h"

namespace production_steps {

using Dlg = CTZKUpdateProductionDlg;

// Starts the library on the test network's interfaces, fixed ports unless `randomPorts`,
// and its reply thread, as the program does. A fatal failure when the library does not
// start: call it under ASSERT_NO_FATAL_FAILURE.
inline void StartLibrary(std::thread& replyThread, bool randomPorts = false)
{
    CV_EphemeralPorts = randomPorts;
    CV_UseSerialPort = false;
    ASSERT_EQ(CV_Init(true, true), 0);
    uikit::ProgramStart::EnableInterfacesForPolling();
    CV_ExitEvent.ResetEvent();
    replyThread = std::thread([] { Process_CV_Replies(); });
}

// Ends the reply thread and the library when StartLibrary started them.
inline void StopLibrary(std::thread& replyThread)
{
    if (!replyThread.joinable())
        return;
    CV_ExitEvent.Set();
    replyThread.join();
    CV_ExitEvent.ResetEvent();
    CV_Cleanup();
}

// Lets the dialog's timers, the queued work and the painting run until `done` or the
// time is up; whether `done` held.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The dialog's control of that id, failing the test when it has none.
template <class W = QWidget>
W* Control(Dlg& dlg, int id)
{
    W* w = dlg.Control<W>(id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// The dialog, shown, its update machines running on `clock`.
inline std::unique_ptr<Dlg> Open(update_support::ShiftedClock& clock)
{
    auto dlg = std::make_unique<Dlg>();
    dlg->MachineCreated = [&clock](CUpdateStateMachine& m) { m.SetClock(&clock); };
    dlg->show();
    return dlg;
}

// Ticks "firmware update" and presses Setup; in the setup dialog Browse picks `folder`,
// then OK.
inline void SetupWithFolder(Dlg& dlg, const std::string& folder)
{
    const auto previous = CTZKUpdateUserSetupDlg::SetFolderBrowser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(folder); });
    {
        uitest::ModalScript script;
        script.Then([](QDialog& d) {
            d.findChild<QPushButton*>(QStringLiteral("c1013"))->click();
            return uitest::ModalScript::Accept(d);
        });
        Control<QCheckBox>(dlg, Dlg::IDC_FIRMWARE_UPDATE)->click();
        Control<QPushButton>(dlg, Dlg::IDC_SETUP)->click();
    }
    CTZKUpdateUserSetupDlg::SetFolderBrowser(previous);
}

// Picks the entry `text` of a list as the operator does (the list reacts to activation).
using uitest::Choose;

// Presses Locate and lets the search run; whether it ended (within a minute: far longer
// than a search takes on any machine).
inline bool Locate(Dlg& dlg)
{
    Control<QPushButton>(dlg, Dlg::IDC_LOCATE)->click();
    return RunEventsUntil([&] { return !dlg.IsSearching(); }, std::chrono::seconds(60));
}

// Lets the dialog's timers step `m` until it is final, for 90 s at the most, calling
// `watch` on every pass; the clock jumps over the 10 s the device takes to restart after
// its last module. Whether `m` became final.
inline bool RunToFinal(CUpdateStateMachine& m, update_support::ShiftedClock& clock, const std::function<void()>& watch)
{
    return RunEventsUntil(
        [&] {
            watch();
            if (m.GetState() == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY)
                clock.offset += 1000;
            return m.IsFinal();
        },
        std::chrono::seconds(90));
}

// The dialog's view once `m` has completed: the success text, the duration, and a new
// Locate needed for the next Start.
inline void ExpectCompletedView(Dlg& dlg, CUpdateStateMachine& m)
{
    RunEventsUntil(
        [&] { return Control<QLabel>(dlg, Dlg::IDC_MACHINE_STATE)->text().toStdString() == m.GetStateText(); },
        std::chrono::seconds(30));
    EXPECT_EQ(Control<QLabel>(dlg, Dlg::IDC_MACHINE_STATE)->text().toStdString(),
              ClientProgStateText(CLIENT_PROG_STATE_COMPLETED));
    EXPECT_TRUE(Control<QLabel>(dlg, Dlg::IDC_MACHINE_DETAIL)->text().startsWith(QStringLiteral("Duration: ")));
    EXPECT_EQ(dlg.CurrentDevice(), nullptr);
    EXPECT_FALSE(dlg.Timer(Dlg::TIMER_STEP)->isActive());
}

}  // namespace production_steps
