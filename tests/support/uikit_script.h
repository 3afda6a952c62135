// Test doubles for the two ways a dialog talks to a person: message boxes and nested modal
// dialogs. Both answer from a script and fail the test on anything the script did not
// expect, so a dialog test states every box and child dialog the user would see.
#pragma once

#include "uikit/dialog.h"
#include "uikit/messagebox.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

namespace uitest {

struct RecordedBox {
    QString text;
    QString title;
    unsigned flags = 0;
};

// Records every message box while alive. Expect() queues the answers, in order; a box
// beyond the queue is a test failure and is answered with IDCANCEL.
class MessageBoxRecorder {
public:
    MessageBoxRecorder()
    {
        m_previous = uikit::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString& title,
                                                        unsigned flags) {
            m_boxes.push_back({text, title, flags});
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected message box \"" << title.toStdString() << "\": " << text.toStdString();
                return static_cast<int>(uikit::IDCANCEL);
            }
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    ~MessageBoxRecorder()
    {
        uikit::SetMessageBoxHandler(m_previous);
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " expected message box(es) never shown";
    }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void Expect(int answer = uikit::IDOK) { m_answers.push_back(answer); }
    const std::vector<RecordedBox>& Boxes() const { return m_boxes; }

private:
    uikit::MessageBoxHandler m_previous;
    std::deque<int> m_answers;
    std::vector<RecordedBox> m_boxes;
};

// Answers nested dialogs run through uikit::RunModal, in order. Each step receives the
// initialised dialog (cast it to its class), drives it by control id and returns the
// result RunModal should give, usually through Accept() or Reject().
class ModalScript {
public:
    using Step = std::function<int(QDialog&)>;

    ModalScript()
    {
        m_previous = uikit::SetModalHook([this](QDialog& dialog) {
            ++m_run;
            if (m_steps.empty()) {
                ADD_FAILURE() << "unexpected modal dialog " << dialog.metaObject()->className();
                return static_cast<int>(uikit::IDCANCEL);
            }
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            return step(dialog);
        });
    }
    ~ModalScript()
    {
        uikit::SetModalHook(m_previous);
        EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " expected modal dialog(s) never run";
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    void Then(Step step) { m_steps.push_back(std::move(step)); }
    int DialogsRun() const { return m_run; }

    // Presses OK: runs the dialog's own validation; IDOK when it closed, else the dialog
    // refused (it stays open) and the result is IDCANCEL.
    static int Accept(QDialog& dialog)
    {
        dialog.accept();
        return dialog.result() == QDialog::Accepted ? static_cast<int>(uikit::IDOK) : static_cast<int>(uikit::IDCANCEL);
    }
    static int Reject(QDialog& dialog)
    {
        dialog.reject();
        return uikit::IDCANCEL;
    }

private:
    uikit::ModalHook m_previous;
    std::deque<Step> m_steps;
    int m_run = 0;
};

}  // namespace uitest
