// Steps of the configuration dialog's end-to-end tests: waiting with the window's timers
// running, and pressing "Apply" once the change timer has enabled it. For tests that link
// Qt Test.
#pragma once

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "trawlmark/clockconfig/tzk1000dlg.h"

namespace uitest {

// Waits (keeping the window's timers going) until `done` holds or `limit` is up.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit.count())
        QTest::qWait(20);
    return done();
}

// The dialog's Apply, once the change timer has enabled it.
inline void PressApply(CTzk1000Dlg& dlg)
{
    auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
    ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(2000))) << "Apply came on";
    apply->click();
}

}  // namespace uitest
