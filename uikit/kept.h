// What a dialog writes back of a value the device holds. The dialog reads its controls
// twice: once right after showing the stored value (`shown`) and once at OK (`edited`).
// Where the two agree the person did not edit that field, so the stored value goes back
// as the device holds it, even one the control could not show (a day count beyond the
// mask, a code no list names); where they differ the edit is taken.
#pragma once

#include <type_traits>

namespace uikit {

template <class T>
T KeptUnlessEdited(const T& stored, const T& shown, const T& edited)
{
    return edited == shown ? stored : edited;
}

// The rule applied to each of the named members of a record, in place in `edited`:
//   KeepMembersUnlessEdited(e, shown, stored, &Time::hour, &Time::minute);
template <class Record, class... Types>
void KeepMembersUnlessEdited(Record& edited, const Record& shown, const Record& stored, Types Record::*... members)
{
    ((edited.*members = KeptUnlessEdited(stored.*members, shown.*members, edited.*members)), ...);
}

// The same rule bit by bit, for a word whose bits are set by separate controls: every bit
// that the controls give as they showed it stays as stored.
template <class T>
T KeptBitsUnlessEdited(T stored, T shown, T edited)
{
    static_assert(std::is_unsigned_v<T>);
    const T edits = static_cast<T>(edited ^ shown);
    return static_cast<T>((edited & edits) | (stored & static_cast<T>(~edits)));
}

}  // namespace uikit
