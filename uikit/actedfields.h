// The record fields the person's acts wrote, over the windows accepted with OK: for a
// window that writes into a copy it hands on at its opener's write (a master clock's
// Device Settings), so that the write knows the person's acts as acts, field by field,
// and not by difference from what the device held (an act back to the value shown at
// opening is carried; a field is carried whole, never a byte of it).
//
// While an ActedFields lives, every window run through RunModal is followed: when it is
// accepted, the declared bytes (Dialog::BytesWritten) of each control acted on in it, and
// what its inner windows accepted with OK handed on, go to the window that opened it, up
// to the recorder, with the declared bytes of its other controls (marked as not acted on).
// A window closed otherwise drops what its inner windows gave it, with
// its own copy; a window that declares no map hands on nothing of its own (the password
// prompts, the windows that act on the device at once); a window that writes nothing itself (a panel of launchers, whose windows
// write into the opener's copy at their own OK) passes them on however it closes, unless its
// inner windows write into a copy of its own (Dialog::KeepsInnerWindowsCopy: a hub that hands
// the value on at its OK only). A window that writes the device itself at its OK
// (Dialog::WritesTheDeviceItself) hands on nothing. A record written (Forget) is no longer to
// write: its acts are dropped from the recorder and from the windows still open.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "uikit/writtenbytes.h"

class QDialog;

namespace uikit {

// One field a window accepted with OK declares: its bytes, where it is edited (the window's
// title and the control's label), for a question about it, and whether the person acted on
// its control. The fields of controls nobody acted on are kept too: a field whose bytes
// changed all the same (a choice the recorder does not follow) is still known whole.
struct ActedField {
    RecordBytes bytes;
    std::string where;
    bool acted = true;
    // The control is a push button (a launcher, a preset): its click sets no value of its
    // own that the window would not show as changed (the window it opens does, or the
    // values it writes do), so its act alone is no change of a record to write.
    bool button = false;
    // What the control showed when the window took its value (an entry's or a spin box's
    // text, the chosen entry of a list, the checked choice's label, "checked" or "not
    // checked"; empty for a choice not taken and a control that shows no value), for a
    // question about the field. `typed`: a text the person writes, which the field's bytes
    // read back into (ValueTexts).
    std::string shown;
    bool typed = false;
    // The control hides what is typed (a password): its value is shown nowhere.
    bool secret = false;
    // The control's entry declares this field alone (a radio button of a choice), not
    // beside another it sets (a box that turns a port on and sets its baud rate too): where
    // both kinds show a value, the first speaks for the field.
    bool alone = true;
    // Which taking of a window's fields this one came from (each DeclaredFields counts one),
    // so that the controls of one window are told from a later window's.
    unsigned long take = 0;
    // How the window shows the field's value from its bytes, where it says so itself
    // (Dialog::ValueText): it speaks for the field before what the controls showed.
    ValueFormat format;
};

class ActedFields {
public:
    // `owner`: the window whose inner windows are followed (not followed itself).
    explicit ActedFields(const QDialog* owner);
    ~ActedFields();
    ActedFields(const ActedFields&) = delete;
    ActedFields& operator=(const ActedFields&) = delete;

    const std::vector<ActedField>& Fields() const { return m_fields; }
    // Fields() and what windows accepted with OK handed on to windows still open that pass
    // them on however they close, through every window that opened them (a panel of
    // launchers: an earlier window of the same panel was accepted, the panel still open), so
    // already in the copy the opener writes. Those handed to a window that may yet drop them
    // with its Cancel (one with a copy of its own) are not, until its OK.
    std::vector<ActedField> FieldsNow() const;
    // What the inner windows of `window`, still open, accepted with OK handed on to it.
    static std::vector<ActedField> HandedOnTo(const QDialog& window);
    // Forgets the acts on `record`, once they were written: the recorder's, those handed on
    // to windows still open, and the acts on the controls of those windows that write that
    // record alone, so that their later OK hands on nothing of it.
    void Forget(const std::string& record);

    // Called by RunModal around the run of each window.
    struct Frame;
    static Frame* Begin(QDialog& dialog);
    static void End(Frame* frame, QDialog& dialog, bool accepted);

private:
    const QDialog* m_owner;
    std::vector<ActedField> m_fields;
};

class Dialog;

// The fields `dialog` declares (Dialog::BytesWritten), each with where it is edited and
// whether the person acted on its control: for a window that writes its own copy.
std::vector<ActedField> DeclaredFields(const Dialog& dialog);
// The fields of a window still open that writes its copy now (its own Apply): those it
// declares and those its inner windows accepted with OK handed on to it (ActedFields).
std::vector<ActedField> OpenWindowFields(const Dialog& dialog);

// Which bytes of record `name` are the person's, in the window's copy `working` over what
// the device held when the window took it (`held`): every byte of each field of `fields` in
// that record the person acted on, or in which `working` differs from `held` outside the
// fields acted on (a choice the recorder does not follow), so that a field is the person's
// whole or not at all; beside
// them a byte no field declares in which the two differ (an edit of the copy outside every
// window). `asked`, when given, receives the same without those undeclared bytes: the
// fields somebody can be asked about.
std::vector<bool> PersonsBytes(const std::string& name, std::span<const uint8_t> working, std::span<const uint8_t> held,
                               const std::vector<ActedField>& fields, std::vector<bool>* asked = nullptr);

// A field of the person's that the device changed too since the window took its record
// (a second person at the same device, another program, its front panel): one of the two
// values is lost, so the person is asked.
struct BothChangedField {
    RecordBytes field;  // record, first byte and size (never Whole)
    std::string where;  // where the person edited it (ActedField::where)
    std::vector<uint8_t> yours, device;
    // The two values as the window shows them (ValueTexts); empty where it cannot say.
    std::string yoursShown, deviceShown;
};

// The two values of `field` as the window that edited it shows them: both by the window's
// own form where it gives one (ActedField::format); else the person's as its control showed
// it (ActedField::shown), a typed text only where the field's bytes read back into it (a
// number of the field's width in either byte order, signed or not; a text; an address) and
// a choice's label only over a code of one or two bytes, and the device's read the same way
// where every reading that fits gives the same. Each empty where the window cannot say (a
// choice's other entries, a field of several controls). A field a control hides (a
// password) is kHiddenValue on both sides, whose bytes are shown nowhere.
inline constexpr char kHiddenValue[] = "(hidden)";
std::pair<std::string, std::string> ValueTexts(const RecordBytes& field, const std::vector<ActedField>& fields,
                                               std::span<const uint8_t> yours, std::span<const uint8_t> device);

// The person's bytes (`asked`, from PersonsBytes) of record `name`, as runs each cut at the
// fields of `fields` so that each declared field stands alone, where `live` (what the device
// holds now) differs both from `held` and from `working`.
std::vector<BothChangedField> ChangedOnBothSides(const std::string& name, std::span<const uint8_t> working,
                                                 std::span<const uint8_t> held, std::span<const uint8_t> live,
                                                 const std::vector<bool>& asked,
                                                 const std::vector<ActedField>& fields);

}  // namespace uikit
