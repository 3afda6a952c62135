#include "uikit/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace uikit {
namespace {
std::mutex g_handlerMutex;
MessageBoxHandler g_handler;

struct Choice {
    QMessageBox::StandardButton button;
    int id;
    const char* name;
};

std::vector<Choice> ChoicesOf(unsigned flags)
{
    const Choice ok{QMessageBox::Ok, IDOK, "ok"}, cancel{QMessageBox::Cancel, IDCANCEL, "cancel"},
        abortChoice{QMessageBox::Abort, IDABORT, "abort"}, retry{QMessageBox::Retry, IDRETRY, "retry"},
        ignore{QMessageBox::Ignore, IDIGNORE, "ignore"}, yes{QMessageBox::Yes, IDYES, "yes"},
        no{QMessageBox::No, IDNO, "no"};
    switch (flags & 0x0Fu) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abortChoice, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
    }
}

const Choice& DefaultChoice(const std::vector<Choice>& choices, unsigned flags)
{
    return (flags & MB_DEFBUTTON2) && choices.size() > 1 ? choices[1] : choices.front();
}

// A program run by a test (or a script) has nobody to press a button: with
// QV_MESSAGEBOX_ANSWER set, a box is written to standard error as one line and answered
// with the named button (ok, cancel, yes, no, abort, retry, ignore) when the box has it,
// else with its default button.
bool AnswerFromEnvironment(const QString& text, const QString& title, unsigned flags, int& answer)
{
    const char* wanted = std::getenv("QV_MESSAGEBOX_ANSWER");
    if (!wanted || !*wanted) return false;
    const std::vector<Choice> choices = ChoicesOf(flags);
    const Choice* chosen = &DefaultChoice(choices, flags);
    for (const auto& c : choices)
        if (std::strcmp(c.name, wanted) == 0) chosen = &c;
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fprintf(stderr, "MessageBox title=\"%s\" flags=0x%X answer=%s text=\"%s\"\n",
                 title.toLocal8Bit().constData(), flags, chosen->name, oneLine.toLocal8Bit().constData());
    std::fflush(stderr);
    answer = chosen->id;
    return true;
}

QString KeepSwitchesWhole(const QString& text)
{
    // The box's line breaking may break after a dash, which would cut a command-line switch
    // ("-database") in two. A word joiner after a dash that starts a word keeps it whole;
    // it is invisible and only the shown box gets it (recorded and logged texts stay plain).
    static const QRegularExpression kSwitchDash(QStringLiteral("(^|\\s)(-+)(?=[A-Za-z])"));
    QString shown = text;
    shown.replace(kSwitchDash, QStringLiteral("\\1\\2") + QChar(0x2060));
    return shown;
}

int ShowRealBox(QWidget* parent, const QString& text, const QString& title, unsigned flags)
{
    QMessageBox box(parent);
    box.setText(KeepSwitchesWhole(text));
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
    switch (flags & 0xF0u) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    const std::vector<Choice> choices = ChoicesOf(flags);
    QMessageBox::StandardButtons buttons;
    for (const auto& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    box.setDefaultButton(DefaultChoice(choices, flags).button);
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL)) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.setWindowModality(Qt::ApplicationModal);
    }
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& c : choices)
        if (c.button == pressed) return c.id;
    // Closing the box by its frame: the answer of the cancel button if there is one.
    for (const auto& c : choices)
        if (c.id == IDCANCEL || c.id == IDNO) return c.id;
    return choices.front().id;
}
}  // namespace

int MessageBox(QWidget* parent, const QString& text, const QString& title, unsigned flags)
{
    MessageBoxHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) return handler(parent, text, title, flags);
    int answer = 0;
    if (AnswerFromEnvironment(text, title.isEmpty() ? QApplication::applicationName() : title, flags, answer))
        return answer;
    return ShowRealBox(parent, text, title, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    std::swap(g_handler, handler);
    return handler;
}

}  // namespace uikit
