// The base of every dialog of both programs, and the one way a dialog is run modally.
//
// A dialog builds its controls in its constructor (with uikit::Form), giving each the id it
// was designed with (uikit::SetControlId). Its life then follows three hooks:
//   OnInitDialog()  runs once, before the dialog is first shown (or when RunModal hands it
//                   to a test script): fill the controls from the data here;
//   OnOK()          runs when OK is pressed (or accept() called): validate and copy back;
//                   returning false keeps the dialog open;
//   OnCancel()      runs on Cancel, Escape or the close box; returning false keeps it open.
// Filling controls from code must fire no handler: connect handlers to user signals
// (clicked, textEdited, activated) or block signals while filling.
//
// Child dialogs are run with RunModal(dialog), never with exec(): a test installs a modal
// hook that receives the initialised dialog, drives it by control id and answers, so flows
// with nested dialogs (a password prompt inside Apply) run without a person.
#pragma once

#include "uikit/controlid.h"
#include "uikit/writtenbytes.h"

#include <QDialog>
#include <functional>
#include <optional>

namespace uikit {

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr);

    // Runs OnInitDialog the first time it is called; later calls do nothing.
    void EnsureInit();
    bool IsInitialised() const { return m_initialised; }

    // The control with this id inside the dialog, or null.
    template <class W = QWidget>
    W* Control(int id) const { return FindControl<W>(this, id); }

    // Whether the person acted on the control with this id (see uikit/acted.h).
    bool Acted(int id) const;

    // The room a title bar takes besides its text (icon and buttons), in pixels: a dialog
    // is shown at least as wide as its title and this.
    static constexpr int kTitleBarExtraWidth = 140;

    // Ends the dialog with a result without running OnOK or OnCancel.
    void EndDialog(int result);

    // The record bytes each of its controls writes on OK (uikit/writtenbytes.h), as the
    // dialog holds its device now; none where the dialog has not declared them.
    virtual std::optional<WrittenBytes> BytesWritten() const { return std::nullopt; }
    // Whether what its inner windows accepted goes into a copy of its own, handed to its
    // opener only at its own OK (a hub that writes nothing itself): its Cancel or Escape
    // drops their acts with that copy. A panel whose inner windows write into the opener's
    // copy at their own OK answers false (uikit/actedfields.h).
    virtual bool KeepsInnerWindowsCopy() const { return false; }
    // Whether its OK writes what the person did in it to the device on its own road, never
    // through the opener's copy (the assignments): nothing of it is left for the opener to
    // write, so its acts are not handed on (uikit/actedfields.h).
    virtual bool WritesTheDeviceItself() const { return false; }
    // How the window shows the value of `field`, one of those BytesWritten declares, from
    // its bytes, for a question that names both sides' values after the window closed (a
    // zone's offset the list and the fields show together); none where its controls say
    // it themselves (uikit::ValueTexts).
    virtual ValueFormat ValueText(const RecordBytes& field) const
    {
        (void)field;
        return {};
    }

public slots:
    void accept() override;
    void reject() override;

protected:
    virtual void OnInitDialog() {}
    virtual bool OnOK() { return true; }
    virtual bool OnCancel() { return true; }

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // For a window that is not a short question (the main window): Enter presses a button
    // only while that button has the focus, never the default button from elsewhere (a
    // tree or a list hands Enter on to its window, as does a key that was meant for a
    // window that has just closed). Escape is unchanged.
    void SetEnterOnlyOnFocusedButton() { m_enterOnlyOnFocusedButton = true; }

private:
    bool m_initialised = false;
    bool m_enterOnlyOnFocusedButton = false;
};

// Runs the dialog modally and returns IDOK when it was accepted, IDCANCEL when it was
// rejected, or the value given to EndDialog / done() otherwise.
int RunModal(QDialog& dialog);

// With a hook installed, RunModal initialises the dialog and hands it to the hook instead
// of showing it; the hook's return value is RunModal's. Returns the previous hook; an
// empty function restores the real run.
using ModalHook = std::function<int(QDialog& dialog)>;
ModalHook SetModalHook(ModalHook hook);

}  // namespace uikit
