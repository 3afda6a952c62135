// Which record bytes each control of a dialog writes: a dialog declares it beside its OK, so
// that a test can tell, after any acts and OK, that every byte that changed belongs to a
// control the person acted on.
//
//   std::optional<uikit::WrittenBytes> CMyDlg::BytesWritten() const
//   {
//       return uikit::WrittenBytes{
//           {IDC_ALLOW, {{"CFG_0", 5, 1}}},
//           // The port is checked and written again whenever the switch is.
//           {IDC_ALLOW, {{"CFG_0", 6, 2}}},
//       };
//   }
//
// A control's entry names its own field and what the program derives from an act on it (a
// radio that also sets a mode byte, a choice that moves other entries of a list). A control
// may have several entries; a control with none writes nothing. Records are named as the
// program names them ("CFG_0", "SEQ_1", "TRHMNTPCLIENT_CFG", "AUTH_KEYS").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace uikit {

// `size` bytes of the record named `record` from byte `at`; or, made by Whole, the record
// whole: every byte, its length and whether it exists (an entry of a list that an act adds,
// removes or moves).
struct RecordBytes {
    static constexpr size_t kWhole = static_cast<size_t>(-1);

    std::string record;
    size_t at = 0;
    size_t size = 1;

    static RecordBytes Whole(std::string record) { return RecordBytes{std::move(record), 0, kWhole}; }
    bool IsWhole() const { return size == kWhole; }
};

// A control (by id) and the bytes an act on it may change. `host`, when set, is the part
// of the window the control is looked up in: a window that shows the same controls, with
// the same ids, once for each of several records or ports (one page each) declares each
// page's controls with their own bytes, so that an act on one page is that page's alone.
struct ControlBytes {
    int control = -1;
    std::vector<RecordBytes> bytes;
    const QWidget* host = nullptr;
};

using WrittenBytes = std::vector<ControlBytes>;

// A field's value as the window shows it, from its bytes (Dialog::ValueText); empty where
// the bytes hold no value it shows.
using ValueFormat = std::function<std::string(std::span<const uint8_t>)>;

// The same bytes for each of `controls` (the radio buttons of one value, the fields of one
// number), appended to `map`.
inline void SameBytes(WrittenBytes& map, std::initializer_list<int> controls, const std::vector<RecordBytes>& bytes)
{
    for (int id : controls)
        map.push_back({id, bytes});
}

// Where the bytes of a value a dialog edits on its own copy land in the records, for a
// dialog whose opener builds that value from its own record and copies it back (a rule
// kept at another offset, or in another layout, by each window that opens it): each stretch
// says that `size` bytes of the value from `from` land in `to`. Where `to` is as long as the
// stretch, byte n of it stands for byte n of the stretch; otherwise (a value stored in another
// unit) any byte of the stretch stands for the whole of `to`.
struct Placement {
    struct Stretch {
        size_t from = 0;
        size_t size = 1;
        RecordBytes to;
    };
    std::vector<Stretch> stretches;

    // The value's bytes laid out from byte `at` of `record`, one for one.
    static Placement Linear(const std::string& record, size_t at, size_t size)
    {
        return Placement{{{0, size, {record, at, size}}}};
    }

    // The record bytes that `size` bytes of the value from `from` stand for.
    std::vector<RecordBytes> Of(size_t from, size_t size) const
    {
        std::vector<RecordBytes> out;
        for (const Stretch& p : stretches) {
            const size_t first = from > p.from ? from : p.from;
            const size_t end = from + size < p.from + p.size ? from + size : p.from + p.size;
            if (first >= end)
                continue;
            if (p.to.size == p.size)
                out.push_back({p.to.record, p.to.at + (first - p.from), end - first});
            else
                out.push_back(p.to);
        }
        return out;
    }
};

}  // namespace uikit
