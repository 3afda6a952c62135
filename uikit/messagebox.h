// The one way any dialog of either program shows a message box.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace uikit {

// Flags named after the ones the dialogs were designed with.
enum : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_DEFBUTTON2 = 0x0100,
    MB_SYSTEMMODAL = 0x1000,
    MB_TOPMOST = 0x40000,
};
constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
// A box over every other window that holds the whole program until it is answered: the
// dialogs' usual box for an entry they refuse.
constexpr unsigned kTopmostModal = MB_TOPMOST | MB_SYSTEMMODAL;

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows a modal box and returns the button pressed. An empty title gives the
// application's name as title.
int MessageBox(QWidget* parent, const QString& text, const QString& title = {}, unsigned flags = MB_OK);

// Tests replace the box with a handler that records it and answers; pass an empty
// function to restore the real box. Returns the previous handler.
using MessageBoxHandler = std::function<int(QWidget* parent, const QString& text, const QString& title, unsigned flags)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace uikit
