// A person at the program's real message boxes, for tests that let the boxes show.
#pragma once

#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "uikit/uiwait.h"
#include "user_input.h"

namespace uitest {

// Answers the program's real message boxes as a person does: once a box is shown and
// active, a click on the button next in the queue. A box the click does not close (its
// input held back) is a test failure; it is closed by code after 3 s so that the test
// goes on. Every box is recorded, with whether a wait held the input when it was seen.
class BoxClicker {
public:
    struct Seen {
        QString title;
        QString text;
        bool tookTheClick = false;
        // Shown while a wait held the person's input back (no key or click could reach it).
        bool openedInAWait = false;
    };

    BoxClicker()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    ~BoxClicker() { EXPECT_TRUE(answers_.empty()) << answers_.size() << " expected box(es) never shown"; }
    BoxClicker(const BoxClicker&) = delete;
    BoxClicker& operator=(const BoxClicker&) = delete;

    void Expect(QMessageBox::StandardButton button) { answers_.push_back(button); }
    const std::vector<Seen>& Boxes() const { return seen_; }
    bool BoxOpen() const { return !current_.isNull(); }

private:
    void Look()
    {
        if (current_) {
            // Clicked and still up: its input is held back somewhere.
            if (current_->isVisible() && clicked_.elapsed() <= 3000)
                return;
            if (current_->isVisible()) {
                ADD_FAILURE() << "the box \"" << current_->windowTitle().toStdString() << "\" took no click";
                current_->done(QMessageBox::Cancel);
            }
            current_.clear();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        seen_.push_back({box->windowTitle(), box->text(), true, uikit::UiWaitInProgress()});
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected box \"" << box->windowTitle().toStdString()
                          << "\": " << box->text().toStdString();
            box->done(QMessageBox::Cancel);
            return;
        }
        QAbstractButton* button = box->button(answers_.front());
        answers_.pop_front();
        const QPointer<QMessageBox> watched(box);
        clicked_.start();
        uitest::UserDriver(*box, false).Click(button);
        if (watched && watched->isVisible()) {
            seen_.back().tookTheClick = false;
            current_ = watched;
        }
    }

    QTimer timer_;
    std::deque<QMessageBox::StandardButton> answers_;
    std::vector<Seen> seen_;
    QPointer<QMessageBox> current_;
    QElapsedTimer clicked_;
};

}  // namespace uitest
