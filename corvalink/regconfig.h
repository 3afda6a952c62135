// Base class of the programs' settings objects.
//
// A subclass sets the key path (e.g. "Software\\Quorvane\\Trawlmark"), gives every
// field its default and then calls Load() from its constructor; it lists its values
// once, in Exchange(save), which serves both directions. The settings object is
// usually a global built during static initialisation, so it is loaded before the
// program's start-up reads it.
//
// Saving at exit: the base class cannot call the pure Exchange from its own
// destructor, so EVERY SUBCLASS DESTRUCTOR CALLS Save() FIRST, then releases its own
// fields; the base destructor then closes the key if it is still open.
//
// A key that cannot be opened leaves every default in place (load) or the stored values
// unchanged (save); a value that is missing or cannot be read keeps its field's default.
// What the user must know is told through the fault handler (SetFaultHandler), one text
// each: a settings file that cannot be read, settings that could not be written (a full
// disk, a read-only file: the file keeps its earlier contents), protected values whose
// key file is missing or refused (they are kept as stored, never overwritten) and a
// secret that could not be stored protected (told apart when the file still holds it as
// readable text, left by an earlier installation, whether the key file or the settings
// file itself stood in the way, with what mends it).
//
// A protected value whose secret is unchanged since the load is not written again: the
// stored form stays byte for byte (sealing anew would change it at every exit).
//
// A stored value that the load cannot use (a line of the file that does not read, a value
// in a last line that may be cut short, a value of another kind, a protected value that
// cannot be opened with the key, a value stored under another group header, a password's
// text that looks like what is left of a seal rather than a typed password) is named once,
// in one text at the end of the load, with what the program uses instead; while its field
// keeps that, a save leaves the stored value as it is, so what the person stored is never
// replaced by a default. Every line that does not read stays in the file as it stands and
// is named at every start; a file holding one is also copied beside itself, one copy for
// one damaged state, with no password in readable text in the copy (such a line is left
// out, and the text says so). A value in the program's own group whose name the program
// does not know (a name mistyped by hand) is named too and stays in the file.
//
// A save writes only what this run changed, or what the file does not hold at all: another
// copy of the program may have saved the file since this one loaded it, and what it saved
// stays unless this run set that value too.
//
// The key is open only during Load and Save; the Exchange helpers do nothing when it
// is closed. Load, Save and the fields belong to one thread (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corva {
class SettingsStore;
}

class CRegConfig {
public:
    // Closes the key if it is still open. Does not save (see above).
    virtual ~CRegConfig();

    CRegConfig(const CRegConfig&) = delete;
    CRegConfig& operator=(const CRegConfig&) = delete;

    // Opens (creating when needed) the key, Exchange(true), closes the key. False when
    // the key could not be opened or the values could not be written.
    bool Save();

    const std::string& GetKeyPath() const { return m_keyPath; }

    // Receives each fault text (see above); the program shows it. Process-wide; an empty
    // function silences the faults (the default).
    using FaultHandler = std::function<void(const std::string& text)>;
    static void SetFaultHandler(FaultHandler handler);

    // How an ExchangeProtected went.
    enum class ProtectedResult {
        Saved,            // save: the protected form was written
        Loaded,           // load: the protected value was decrypted into the field
        LoadedPlainText,  // load: a plain-text value was taken as it stands; the next
                          // save stores it protected
        Missing,          // load: no such value; the field keeps its default
        Refused,          // load: the value could not be decrypted for this user on this
                          // computer, or is of another type; the field keeps its default
        NotSaved,         // save: the secret could not be protected; nothing was written
                          // and the stored value is unchanged
        KeyClosed,        // the key is not open (called outside Load or Save)
    };

protected:
    CRegConfig();
    explicit CRegConfig(std::string keyPath);

    void SetKeyPath(std::string keyPath) { m_keyPath = std::move(keyPath); }

    // The construction sequence: opens (creating when needed) the key, Exchange(false),
    // closes the key. False (every field keeping its default) when the key could not be
    // opened.
    bool Load();

    // Moves every value of the subclass, in a fixed order, to the key (save) or from the
    // key into the fields (load). Called only while the key is open.
    virtual void Exchange(bool save) = 0;

    // One 32-bit value. Saving writes the field as a dword. Loading takes the stored
    // value when it is a dword that fits in 32 bits; when it is missing, not a number or
    // larger (an eight-byte quantity), the field keeps its contents. True when the value
    // was moved.
    bool ExchangeDword(bool save, const char* name, uint32_t* value);
    // The same for a signed field, stored as its 32-bit pattern.
    bool ExchangeDword(bool save, const char* name, int32_t* value);

    // One text. Saving writes it as a text value. Loading takes a text value up to its
    // first zero character (an empty value gives an empty text); a missing value or one
    // of another type leaves the text unchanged.
    bool ExchangeString(bool save, const char* name, std::string& value);

    // One secret, kept protected for the current user on this computer. Saving writes
    // the protected form as binary data (an empty secret is protected too); when the
    // secret cannot be protected nothing is written, never the clear text. Loading
    // decrypts a binary value into `secret`; a value found as text (as earlier
    // installations stored it) is taken as the secret as it stands and is stored
    // protected by the next save. A missing value or one that cannot be decrypted
    // leaves `secret` unchanged. The result says which happened and `error` (when
    // given) why a value was refused or not saved, so that the caller can log it; the
    // secret itself appears in neither.
    ProtectedResult ExchangeProtected(bool save, const char* name, std::string& secret,
                                      std::string* error = nullptr);

    // The secret `name` was set anew by the person: the next save stores it protected even
    // when it equals what the load left (a stored value that could not be opened is
    // replaced, not kept).
    void SealAnew(const char* name);

    // The open key during Load and Save, else null.
    corva::SettingsStore* GetKey() const { return m_key.get(); }

    // During a load: names the stored value `name`, which the program does not use (`why`),
    // in the load's text, with what the program uses instead (`instead`).
    void NameUnused(const char* name, const std::string& why, const std::string& instead);

private:
    bool OpenKey();
    void CloseKey();
    bool ExchangeBits(bool save, const char* name, uint32_t* value, bool isSigned);
    ProtectedResult LoadProtected(const char* name, std::string& secret, std::string* error);
    void Fault(const std::string& text) const;
    // During a load: a value that is stored but was not read into its field (which holds
    // `instead`, shown as `shown`); false when it is simply missing.
    bool NoteUnread(const char* name, const std::string& instead, const std::string& shown,
                    const std::string& kindWhy);
    // During a save: true when `name` was unread at the load and its field still holds
    // what it held then, so the stored value stays.
    bool KeepStored(const char* name, const std::string& value);
    // During a save: true when the field holds what the load left in it and the file still
    // holds a line of its name, so that what the file holds now stays.
    bool Unchanged(const char* name, const std::string& value);
    // The file holds a line of the name `name` now (one that reads or not).
    bool StoredNow(const char* name) const;

    struct Unread {
        std::string name;  // empty for a line that names no value
        int line = 0;      // 0 when the file's line is not known
        std::string why;
        std::string instead;
    };

    // A protected value as loaded: what happened and a digest of the secret it left, so
    // that a save can tell whether the secret changed since.
    struct LoadedSecret {
        ProtectedResult result;
        std::string digest;
    };

    std::string m_keyPath;
    std::unique_ptr<corva::SettingsStore> m_key;
    std::string m_openError;                         // why the last OpenKey failed
    std::string m_openMend;                          // and what mends it
    bool m_loadFailed = false;                       // the load's fault was told
    std::map<std::string, LoadedSecret> m_secrets;   // by value name
    std::vector<std::string> m_refusedForKey;        // during a load: values kept for their key
    std::string m_keyError;                          // why the key file cannot be used
    std::vector<std::string> m_notSaved;             // during a save: secrets not stored
    std::vector<std::string> m_leftInClear;          // during a save: not stored, still text in the file
    std::vector<Unread> m_unread;                    // during a load: stored values not used
    std::set<std::string> m_asked;                   // during a load: the names the program reads
    std::set<std::string> m_setAside;                // protected values whose text was no password
    std::map<std::string, std::string> m_keptAsStored;  // by value name: the field's value at the load
    std::map<std::string, std::string> m_atLoad;     // by value name: the field's value after the load
    std::map<std::string, std::string> m_written;    // during a save: the values written
    std::vector<std::string> m_tooLong;              // during a save: texts for secrets too long to seal
    bool m_loadNamed = false;                        // the load named stored values it could not use
};
