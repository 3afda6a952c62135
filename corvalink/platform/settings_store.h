// A small registry-like store for one settings key of the current user, on QSettings.
//
// A key path "Software\<organisation>\<application>[\<group>...]" names the user's
// settings of that application (QSettings' native format: on Linux
// $XDG_CONFIG_HOME/<organisation>/<application>.conf; on Windows the HKCU key itself).
// System-wide and organisation-wide fallbacks are never read: only the user's own key.
//
// Values are typed the way registry values are: a 32-bit dword, a text or binary data.
// The text file format keeps no type for numbers, so a dword is stored as its decimal
// text and any decimal text that fits in 32 bits reads back as a dword; binary data keep
// their type (QSettings writes them as @ByteArray(...)).
//
// A text is bytes, and comes back byte for byte: the programs hold some texts as Latin-1
// (what their dialogs take) and others as the file system's bytes. A text that is UTF-8
// is written as it stands; any other is written as the pair "latin1" and its bytes read
// one character each, so that a Latin-1 account reads "latin1, station_café" in the file.
// A text of the file is never such a pair (the format quotes a text that holds a comma).
//
// The file is read line by line, each line on its own: no quotation mark, backslash or
// bracket in one line changes what another line reads. A line ends at LF, CR LF or a lone
// CR, and a UTF-8 byte-order mark before the first line is skipped. A value is taken only
// from a line of the store's own group whose name is, byte for byte, the name asked for
// (a name holding a "/", which the format reads as a group separator, is no name). A line
// that cannot be read as a value (a quotation mark that never closes, in its name or its
// value, a backslash at its end, no "=", a zero byte, a "/" or a backslash in its name, a
// value that begins like binary data but is cut short, a typed value other than binary
// data, the same name a second time, a value in the last line when no line end follows it:
// the file may be cut short inside it) is named in Damage(). A group header that does not
// read (no closing "]", a quotation mark that never closes) is named like any such line
// and changes nothing: the lines below it stay in the group above it. A header that reads
// starts its group. A comment that reads like a setting, or that follows a value and holds
// a "=" (a line joined to it), is named too. A line whose bytes are not UTF-8 (saved by an
// 8-bit editor) is read as Latin-1, each byte one letter, and its text comes back byte for
// byte.
//
// A write changes only the line of the value written (or adds one to the store's group):
// Flush reads the file as it is then, which another program may have saved since, and
// every other line, whether it reads or not, stays as it stands. That reading again and
// rewriting is done under a lock on the file (SaveLock), so that two copies of a program
// saving at the same moment take turns, and the file is written through the one save road
// (SaveFileWhole): a save that fails leaves it byte for byte as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QByteArray;
class QVariant;

namespace corva {

enum class SettingType { Missing, Dword, String, Binary, Other };

// A line of the settings file that cannot be read as a value: its number (from 1), the
// value it names (empty when it names none) and what is wrong with it.
struct SettingsDamage {
    int line = 0;
    std::string name;
    std::string why;
};

// A value the file holds: its group ("" at the top), name and line, and whether it stands
// in the store's own group. Control characters are shown as \xNN.
struct StoredValue {
    std::string group;
    std::string name;
    int line = 0;
    bool own = false;
};

// The length of a run of base64 letters that no typed password holds (see LooksLikeSeal).
inline constexpr size_t kSealRun = 32;

// The largest settings file that is read (and saved over). The programs keep a few dozen
// values, the longest a sealed password of at most 64 KiB (88 KiB as text): a file larger
// than this is none they wrote, and reading one that large would hold every start and exit
// for seconds (a 100 MB file took half a minute).
inline constexpr unsigned long long kMaxSettingsFileBytes = 1024 * 1024;

// The file in which the settings format keeps the current user's settings of `application`
// of `organisation` (~/.config/<organisation>/<application>.conf), found without reading it.
std::string UserSettingsFileName(const std::string& organisation, const std::string& application);

// Why the settings file `path` is not to be opened: not a regular file (a named pipe, whose
// reading would wait for ever, a folder, a device) or larger than kMaxSettingsFileBytes;
// empty when it may be read (or does not exist).
std::string RefusedSettingsFile(const std::string& path);

// True when a text looks like what is left of a sealed value rather than a password a person
// typed: it holds "Array(" or a closing parenthesis, or a run of kSealRun base64 letters in
// which capitals, small letters and digits are mixed.
bool LooksLikeSeal(const std::string& text);

class SettingsStore {
public:
    // Opens (or, on the first write, creates) the current user's settings of `keyPath`.
    explicit SettingsStore(const std::string& keyPath);
    // Opens the settings file `filePath` (INI format) instead of the user's own key.
    static std::unique_ptr<SettingsStore> OpenFile(const std::string& filePath);
    // Writes pending changes (as Flush) and closes.
    ~SettingsStore();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // False when the key path is malformed or the settings cannot be read (the
    // counterpart of a key that cannot be opened); Error() then says why. A closed
    // store reads nothing and writes nothing.
    bool IsOpen() const { return open_; }
    const std::string& Error() const { return error_; }
    // What mends a store that could not be opened: "Make the file readable and writable by
    // you (chmod 600)", or what suits a file of another kind or size.
    const std::string& Mend() const { return mend_; }
    // The file behind the store (empty when the key path was malformed).
    std::string FileName() const;

    SettingType Type(const std::string& name) const;

    // The lines of the file that could not be read as values (see above), in file order.
    // A name in it shows a control character as \xNN.
    const std::vector<SettingsDamage>& Damage() const { return damage_; }
    // Every value that was read, in every group, with its line.
    std::vector<StoredValue> Stored() const;
    // The line (from 1) inside which "name=" stands after other text, as when the line end
    // before a value's line was replaced and the two lines joined; 0 when there is none.
    int JoinedInto(const std::string& name) const;
    // Sets the value `name` aside as a line that does not read (`why`), as if the file had
    // shown it so: it is named in Damage() and reads as missing; its line stays in the file
    // as it stands unless the value is written anew. False when no such value was read.
    bool SetAside(const std::string& name, const std::string& why);
    // Copies the file as it is now beside it, as "<file>.damaged" (or "-2", "-3"... when
    // that name holds another damage), readable by the user only. A line of one of the values
    // `secrets` that holds no seal (a password in readable text, or what may be one) is left
    // out of the copy, a comment naming it in its place; `leftOut` (when given) gets their
    // names. One damaged state makes one copy: an earlier copy that shows every line that
    // does not read now is taken as it is. The copy's path, or empty with `error`.
    std::string KeepDamagedCopy(const std::set<std::string>& secrets, std::vector<std::string>* leftOut,
                                std::string* error) const;
    // After a failed Flush: the folder that must be made writable when it is the folder,
    // not the file, that stops the write; else empty.
    std::string ReadOnlyFolder() const;

    // Each Read returns false ("not found") and leaves `value` untouched when the value
    // is missing or not of the kind asked for.
    //
    // A dword is found when the value is a number in -2^31 .. 2^32-1 (a negative number
    // is taken as its 32-bit two's complement pattern) or binary data of exactly four
    // bytes (little-endian, as a registry dword is stored). Anything else, such as an
    // eight-byte quantity, eight bytes of binary data or text that is not a decimal
    // number, is not found.
    bool ReadDword(const std::string& name, uint32_t& value) const;
    // A text value, cut at its first zero byte if it holds one.
    bool ReadString(const std::string& name, std::string& value) const;
    bool ReadBinary(const std::string& name, std::vector<uint8_t>& value) const;

    // Writes are kept in memory until Flush or the destructor. They return false
    // when the store is closed or the name is not a valid value name.
    bool WriteDword(const std::string& name, uint32_t value);
    bool WriteString(const std::string& name, const std::string& value);
    bool WriteBinary(const std::string& name, const std::vector<uint8_t>& value);
    bool Remove(const std::string& name);

    // Writes pending changes to the file: false (with Error()) when they could not be
    // written.
    bool Flush();

private:
    SettingsStore() = default;
    void CheckOpened();
    void ScanFile(const QByteArray& bytes);
    bool OwnGroup(const std::optional<std::string>& group) const;
    QVariant Value(const std::string& name) const;
    bool Latin1Line(const std::string& name) const;
    bool Set(const std::string& name, const std::optional<QVariant>& value);

    std::string path_;
    std::string group_;  // the store's own group ("" at the top, written as [General])
    bool open_ = false;
    std::string error_;
    std::string mend_ = "Make the file readable and writable by you (chmod 600)";
    std::vector<SettingsDamage> damage_;
    // The values as read line by line, each from the line of its own name.
    struct ReadBack;
    std::unique_ptr<ReadBack> readBack_;
    // What this run wrote, until Flush puts it in the file.
    struct Pending;
    std::unique_ptr<Pending> pending_;
    std::string readOnlyFolder_;
    std::vector<std::string> lines_;  // the file's lines as read
};

}  // namespace corva
