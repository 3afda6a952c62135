// Small helpers that the configuration dialogs share: fixed-size text fields, numbers and
// IEEE 1588 texts for display, and the help pop-up of a control.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

class QLineEdit;

class CNetAppliance;
class QEvent;
class QObject;
class QPoint;
class QValidator;
class QWidget;

// Copies the zero-terminated text `src` into the fixed-size field `dest` of `len` bytes
// and fills the rest of the field with zeros. At most len - 1 characters are copied, so
// the field always ends with a zero; a longer text is cut. A null `src` gives an all-zero
// field; a field of no bytes (len <= 0) is left alone.
void CopyFixedString(char* dest, const char* src, int32_t len);

// The decimal text of `value`.
QString FormatUnsigned(uint32_t value);

// The text for an IEEE 1588 clockClass value: the number and its meaning, or the bare
// number for a class without one.
QString PtpClockClassText(unsigned code);

// The text for an IEEE 1588 clockAccuracy value: the number and its meaning, or the
// number followed by ", unknown".
QString PtpClockAccuracyText(unsigned code);

// The 8 bytes of an IEEE 1588 clockIdentity as upper-case hexadecimal pairs joined by
// hyphens, first byte first.
QString PtpClockIdentityText(const uint8_t* identity);

// Runs `work` on a thread of its own and returns when it has finished, waiting through
// uikit::UiWaitFor: the window keeps painting and its timers keep running while work
// that may block on the outside world (a name server) goes on; user input is held until
// it is over.
void RunOffGuiThread(const std::function<void()>& work);

// A request the user asked for that could not leave this computer (`rc` is the sender's
// negative result): logged under `caller` and told in a box naming `what`, since the user
// would otherwise wait for a reaction that never comes. Does nothing for a request sent.
void ReportUnsentRequest(QWidget* parent, const char* caller, const char* what, int rc);

// A validator for an edit whose text goes to a device as bytes: only characters that have
// a Latin-1 byte (U+0001 to U+00FF) can be typed, so nothing typed is turned into '?' on
// the way.
QValidator* MakeLatin1Validator(QObject* parent);

// Refuses what the person typed into `edit` when it holds a character outside Latin-1
// (the device keeps bytes: it would become '?', another text than the one typed): a box
// naming the field, titled `title`, and the focus back on the field. True when refused.
bool RefuseOutsideLatin1(QWidget* parent, QLineEdit* edit, const QString& field, const QString& title);
// The same word for a text that is not in an edit of its own (a list's item): the caller
// brings the person back to it.
bool RefuseOutsideLatin1(QWidget* parent, const QString& text, const QString& field, const QString& title);

// A device a few routed hops away answers seconds late, but it answers. A read asks again
// at its own pace (`wait` for each try) for at least its own `tries`, and on until this
// bound has passed, as long as the end of a write waits for an answer (RefusalWatch): a
// late device is read, and one that never answers still ends in the read's own message.
inline constexpr std::chrono::milliseconds kLateAnswerBound{10000};
constexpr int TriesForLateAnswer(int tries, std::chrono::milliseconds wait)
{
    const auto covering = wait.count() > 0 ? (kLateAnswerBound.count() + wait.count() - 1) / wait.count() : 1;
    return tries > covering ? tries : static_cast<int>(covering);
}

// Asks `device` with `send` until it answers with reply `replyId`: the replies counted so far
// are noted first, then up to `tries` times `send` runs and the answer is awaited for
// `wait` (uikit::UiWaitFor), `afterWait` running after each wait. True when the reply came.
// A device answers in order: a late reply to a request sent before (every request is noted
// on the queue of the reply it asks for as it goes out, CV_NoteRequest) is not taken for
// the answer; at most tries - 1 of those count as owed, so that answers lost earlier can
// hold no wait for good.
// A request that could not leave this computer is logged under `caller` and counts as a try.
// `stop`, when given, ends the asking as soon as it answers true (the reply then counts as
// come only when it has).
bool RequestUntilAnswered(CNetAppliance& device, uint16_t replyId, int tries, std::chrono::milliseconds wait,
                          const std::function<int()>& send, const char* caller,
                          const std::function<void()>& afterWait = {}, const std::function<bool()>& stop = {});

// Shows the program's string `stringNumber` as a help pop-up owned by `window`, at
// `point` (screen co-ordinates): plain text on the pale yellow of help pop-ups (red 255,
// green 255, blue 208), no top margin. A click or a key closes it; a new pop-up replaces
// the one shown. An unknown number shows nothing. Returns the pop-up, or null.
QWidget* ShowHelpPopup(QWidget* window, const QPoint& point, unsigned stringNumber);

// The context help of a window's controls: `helpIds` pairs a control id with its string
// number. For a help request (the title bar's help button, then a click) on one of those
// controls of `window`, shows its help pop-up and returns true; false for anything else.
// The window installs itself as the event filter of those controls and calls this first.
bool ShowControlHelp(QWidget* window, QObject* watched, QEvent* event,
                     std::span<const std::pair<int, unsigned>> helpIds);

// The help pop-up's background as a 0x00BBGGRR value.
constexpr uint32_t kHelpPopupBackground = 0x00D0FFFFu;
