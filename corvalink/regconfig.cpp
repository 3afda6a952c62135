#include "corvalink/regconfig.h"

#include "corvalink/platform/protected_data.h"
#include "corvalink/platform/settings_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <optional>
#include <vector>

namespace {

CRegConfig::FaultHandler& Handler()
{
    static CRegConfig::FaultHandler handler;
    return handler;
}

std::string Digest(const std::string& secret)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(secret.data(), secret.size(), md, &len, EVP_sha256(), nullptr) != 1)
        return {};
    std::string out(reinterpret_cast<const char*>(md), len);
    OPENSSL_cleanse(md, sizeof md);
    return out;
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

// The command that lets the user make new files in `folder`.
std::string FolderRule(const std::string& folder)
{
    return "Make the folder " + folder + " writable by you (chmod u+w " + folder + ")";
}

// What the key file must be, and the command that makes it so.
std::string KeyFileRule(const std::string& keyPath)
{
    return "Make the key file " + keyPath + " a regular file of yours that only you can read, mode 0600 or 0400 " +
           "(chmod 600 " + keyPath + ")";
}

// The message for passwords an earlier installation left as text in `file` that this save
// could not store protected (`why`); `mend` says what makes the next save store them.
std::string LeftReadableText(const std::vector<std::string>& names, const std::string& file, const std::string& why,
                             const std::string& mend)
{
    return "The password(s) " + JoinNames(names) + " in " + file +
           " are stored as readable text, as an earlier installation left them: anyone who can read that file can "
           "read them. They could not be stored protected: " + why + ".\n\n" + mend +
           " and start and close the program again, which stores them protected; until then, keep the settings file "
           "readable by you only (chmod 600 " + file + "), or remove the value(s) from it and enter the password(s) "
           "again.";
}

// The one text of a load that found stored values it could not use: each named, with what
// the program uses instead, and what keeps the stored values.
std::string UnreadText(const std::string& file, const std::vector<std::string>& lines, bool damaged,
                       const std::string& copy, const std::string& copyError, const std::vector<std::string>& leftOut)
{
    std::string text = "Some settings in " + file + " cannot be used:\n";
    for (const std::string& line : lines)
        text += "- " + line + "\n";
    text += "\n";
    if (damaged && !copy.empty()) {
        text += "A copy of the file as it is is kept as " + copy + ". ";
        if (!leftOut.empty())
            text += "The line(s) of the password(s) " + JoinNames(leftOut) +
                    " are left out of that copy, as they may hold a password in readable text. ";
    } else if (damaged)
        text += "A copy of the file cannot be kept beside it (" + copyError + "). ";
    if (damaged)
        text += "Each line named stays in the file as it stands, and is named at every start until it is "
                "corrected; the program writes over it only when you set its value anew in the program. Correct "
                "it there, or in the file.";
    else
        text += "Each stays stored as it is, and is not overwritten by what the program uses instead, until you "
                "set it anew in the program. Correct it there, or in the file.";
    for (const std::string& line : lines)
        if (line.find("a comma outside quotation marks") != std::string::npos) {
            text += " A text that holds a comma is written in quotation marks, with \\\" for each quotation mark "
                    "inside.";
            break;
        }
    return text;
}

}  // namespace

void CRegConfig::SetFaultHandler(FaultHandler handler)
{
    Handler() = std::move(handler);
}

void CRegConfig::Fault(const std::string& text) const
{
    if (Handler())
        Handler()(text);
}

CRegConfig::CRegConfig() = default;

CRegConfig::CRegConfig(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

CRegConfig::~CRegConfig()
{
    CloseKey();
}

bool CRegConfig::OpenKey()
{
    if (m_key)
        return false;  // a load or save is already running
    auto key = std::make_unique<corva::SettingsStore>(m_keyPath);
    if (!key->IsOpen()) {
        m_openError = key->Error();
        m_openMend = key->Mend();
        return false;
    }
    m_key = std::move(key);
    return true;
}

void CRegConfig::CloseKey()
{
    m_key.reset();
}


void CRegConfig::SealAnew(const char* name)
{
    if (!name)
        return;
    m_secrets.erase(name);
    m_keptAsStored.erase(name);
}

void CRegConfig::NameUnused(const char* name, const std::string& why, const std::string& instead)
{
    m_unread.push_back({name ? name : "", 0, why, instead});
}

bool CRegConfig::NoteUnread(const char* name, const std::string& instead, const std::string& shown,
                            const std::string& kindWhy)
{
    if (!m_key || !name)
        return false;
    std::string why;
    int line = 0;
    for (const corva::SettingsDamage& d : m_key->Damage())
        if (d.name == name) {
            why = d.why;
            line = d.line;
        }
    if (why.empty() && m_key->Type(name) == corva::SettingType::Missing) {
        // Stored under another group header (one edited by hand): the program does not read
        // it there, and leaves it there for the person to move.
        for (const corva::StoredValue& v : m_key->Stored())
            if (!v.own && v.name == name) {
                why = "it stands in the group [" + v.group + "], where the program does not look for it";
                line = v.line;
            }
        // Joined to the line above it (its line end replaced): named, and kept in that line.
        if (why.empty() && (line = m_key->JoinedInto(name)) != 0)
            why = "it stands inside this line, after other text: its line end before it is missing, so it is "
                  "not read";
        if (why.empty())
            return false;
    }
    if (why.empty())
        why = kindWhy;
    m_unread.push_back({name, line, why, shown});
    m_keptAsStored[name] = instead;
    return true;
}

bool CRegConfig::KeepStored(const char* name, const std::string& value)
{
    const auto kept = m_keptAsStored.find(name);
    if (kept == m_keptAsStored.end())
        return false;
    if (kept->second == value)
        return true;
    m_keptAsStored.erase(kept);
    return false;
}

bool CRegConfig::StoredNow(const char* name) const
{
    if (m_key->Type(name) != corva::SettingType::Missing || m_key->JoinedInto(name) != 0)
        return true;
    for (const corva::SettingsDamage& d : m_key->Damage())
        if (d.name == name)
            return true;
    return false;
}

bool CRegConfig::Unchanged(const char* name, const std::string& value)
{
    // Another copy of the program may have saved the file since this run loaded it: what
    // this run did not change is not written back over that, only filled in when missing
    // from a file that held nothing the load had to name (a default is never written beside
    // a line that may be the value meant, its name damaged).
    const auto loaded = m_atLoad.find(name);
    if (loaded != m_atLoad.end() && loaded->second == value && (StoredNow(name) || m_loadNamed))
        return true;
    m_written[name] = value;
    return false;
}

namespace {

std::string Quoted(const std::string& text)
{
    return text.empty() ? std::string("an empty text") : "\"" + text + "\"";
}

}  // namespace

bool CRegConfig::Load()
{
    // The settings object may save its secrets while static objects are destroyed:
    // initialising the crypto library now puts its exit-time clean-up after that.
    corva::PrepareProtectedData();
    m_secrets.clear();
    m_unread.clear();
    m_asked.clear();
    m_setAside.clear();
    m_keptAsStored.clear();
    m_atLoad.clear();
    m_loadNamed = false;
    if (!OpenKey()) {
        m_loadFailed = true;
        Fault("The settings cannot be read: " + m_openError +
              ".\n\nThe program starts with its built-in settings and does not overwrite the file. " +
              m_openMend + " and start the program again.");
        return false;
    }
    m_refusedForKey.clear();
    m_keyError.clear();
    const std::string file = m_key->FileName();
    Exchange(false);
    // Values of the program's own group that it does not know: a name mistyped by hand (the
    // program then uses the default of the name meant). They stay in the file.
    for (const corva::StoredValue& v : m_key->Stored())
        if (v.own && m_asked.count(v.name) == 0)
            m_unread.push_back({v.name, v.line, "the program has no setting of this name; it stays in the file as it is",
                                std::string()});
    // Lines that do not read and name no value of this program (or none at all).
    const std::vector<corva::SettingsDamage> damage = m_key->Damage();
    for (const corva::SettingsDamage& d : damage) {
        bool named = false;
        for (const Unread& u : m_unread)
            named = named || (!d.name.empty() && u.name == d.name);
        if (!named)
            m_unread.push_back({d.name, d.line, d.why, std::string()});
    }
    std::string copy;
    std::string copyError;
    std::vector<std::string> leftOut;
    if (!damage.empty()) {
        std::set<std::string> secrets;
        for (const auto& [name, loaded] : m_secrets)
            secrets.insert(name);
        copy = m_key->KeepDamagedCopy(secrets, &leftOut, &copyError);
    }
    CloseKey();
    m_loadNamed = !m_unread.empty();
    if (!m_unread.empty()) {
        std::vector<std::string> lines;
        for (const Unread& u : m_unread) {
            std::string line = u.name.empty() ? "line " + std::to_string(u.line)
                                              : u.name + (u.line ? " (line " + std::to_string(u.line) + ")" : "");
            line += ": " + u.why;
            if (!u.instead.empty())
                line += "; the program uses " + u.instead + " instead";
            lines.push_back(line + ".");
        }
        Fault(UnreadText(file, lines, !damage.empty(), copy, copyError, leftOut));
    }
    if (!m_refusedForKey.empty()) {
        std::string keyPath;
        std::string why;
        corva::ProtectionKeyUsable(&why, &keyPath);
        Fault("The saved password(s) " + JoinNames(m_refusedForKey) + " in " + file +
              " cannot be read: " + m_keyError +
              ".\n\nThey are kept as they are stored and are not overwritten. " + KeyFileRule(keyPath) +
              "; restore it from a backup if it is missing, then start the program again.");
    }
    return true;
}

bool CRegConfig::Save()
{
    corva::PrepareProtectedData();
    if (!OpenKey()) {
        if (!m_loadFailed)
            Fault("The settings cannot be saved: " + m_openError +
                  ".\n\nThe changes of this run are lost; the file keeps its earlier contents. " +
                  m_openMend + ".");
        return false;
    }
    m_notSaved.clear();
    m_leftInClear.clear();
    m_tooLong.clear();
    m_written.clear();
    // What the load set aside is left out of the file, as its lines that do not read are
    // (the copy of the file keeps it), unless the program stores a value anew.
    for (const std::string& name : m_setAside)
        m_key->SetAside(name, std::string());
    const std::string file = m_key->FileName();
    // What the file holds stays what the load found until a save has really written it.
    const std::map<std::string, LoadedSecret> before = m_secrets;
    Exchange(true);
    const bool written = m_key->Flush();
    if (written)
        for (const auto& [name, value] : m_written)
            m_atLoad[name] = value;
    const std::string error = m_key->Error();
    const std::string readOnlyFolder = m_key->ReadOnlyFolder();
    CloseKey();
    if (!written) {
        m_secrets = before;
        // Passwords an earlier installation left as text stay so in the file this save
        // could not write: the user must know, as when the key file is refused.
        std::vector<std::string> stillInClear;
        for (const auto& [name, loaded] : before)
            if (loaded.result == ProtectedResult::LoadedPlainText)
                stillInClear.push_back(name);
        if (stillInClear.empty())
            Fault("The settings cannot be saved: " + error +
                  ".\n\nThe changes of this run are lost; the file keeps its earlier contents. " +
                  (readOnlyFolder.empty() ? std::string("Free some space on its disk, or make the file and its folder "
                                                        "writable by you (chmod u+w), and save again.")
                                          : FolderRule(readOnlyFolder) + " and save again."));
        else
            Fault(LeftReadableText(stillInClear, file, error,
                                   "The other changes of this run are lost too. " +
                                       (readOnlyFolder.empty()
                                            ? "Make the settings file writable by you (chmod 600 " + file +
                                                  "; free some space if its disk is full)"
                                            : FolderRule(readOnlyFolder))));
    } else if (!m_leftInClear.empty() || !m_notSaved.empty() || !m_tooLong.empty()) {
        std::string keyPath;
        std::string why;
        corva::ProtectionKeyUsable(&why, &keyPath);
        if (!m_leftInClear.empty())
            Fault(LeftReadableText(m_leftInClear, file, m_keyError, KeyFileRule(keyPath)));
        if (!m_notSaved.empty())
            Fault("The password(s) " + JoinNames(m_notSaved) + " could not be stored protected in " + file +
                  ": " + m_keyError + ".\n\nThe values stored earlier are kept. " + KeyFileRule(keyPath) +
                  "; free space if the disk is full.");
        for (const std::string& line : m_tooLong)
            Fault(line);
    }
    return written;
}

bool CRegConfig::ExchangeBits(bool save, const char* name, uint32_t* value, bool isSigned)
{
    if (!m_key || !name || !value)
        return false;
    const std::string shown =
        isSigned ? std::to_string(static_cast<int32_t>(*value)) : std::to_string(*value);
    if (save)
        return KeepStored(name, shown) || Unchanged(name, shown) || m_key->WriteDword(name, *value);
    m_asked.insert(name);
    if (m_key->ReadDword(name, *value)) {
        m_atLoad[name] = isSigned ? std::to_string(static_cast<int32_t>(*value)) : std::to_string(*value);
        return true;
    }
    m_atLoad[name] = shown;
    NoteUnread(name, shown, shown,
               isSigned ? "it is not a whole number from -2147483648 to 2147483647"
                        : "it is not a whole number from 0 to 4294967295");
    return false;
}

bool CRegConfig::ExchangeDword(bool save, const char* name, uint32_t* value)
{
    return ExchangeBits(save, name, value, false);
}

bool CRegConfig::ExchangeDword(bool save, const char* name, int32_t* value)
{
    if (!value)
        return false;
    uint32_t bits = static_cast<uint32_t>(*value);
    if (!ExchangeBits(save, name, &bits, true))
        return false;
    *value = static_cast<int32_t>(bits);
    return true;
}

bool CRegConfig::ExchangeString(bool save, const char* name, std::string& value)
{
    if (!m_key || !name)
        return false;
    if (save)
        return KeepStored(name, value) || Unchanged(name, value) || m_key->WriteString(name, value);
    m_asked.insert(name);
    const bool read = m_key->ReadString(name, value);
    m_atLoad[name] = value;
    if (read)
        return true;
    NoteUnread(name, value, Quoted(value),
               m_key->Type(name) == corva::SettingType::Binary
                   ? "it holds binary data (@ByteArray), not a text"
                   : "it holds a list of texts, not one text (a comma outside quotation marks, or a broken "
                     "\"latin1,\" mark)");
    return false;
}

namespace {

void Wipe(std::string& s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

void SetRegConfigError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

}  // namespace

CRegConfig::ProtectedResult CRegConfig::ExchangeProtected(bool save, const char* name,
                                                          std::string& secret, std::string* error)
{
    if (!m_key || !name)
        return ProtectedResult::KeyClosed;

    if (save) {
        // Unchanged since the load: the stored form stays as it is. That keeps a value
        // whose key cannot be read, and spares the file a new seal at every exit.
        const auto loaded = m_secrets.find(name);
        if (loaded != m_secrets.end() &&
            (loaded->second.result == ProtectedResult::Loaded || loaded->second.result == ProtectedResult::Refused) &&
            !loaded->second.digest.empty() && loaded->second.digest == Digest(secret))
            return loaded->second.result == ProtectedResult::Loaded ? ProtectedResult::Saved
                                                                    : ProtectedResult::NotSaved;
        // None was stored at the load and this run set none: what another copy of the program
        // stored since stays.
        if (loaded != m_secrets.end() && loaded->second.result == ProtectedResult::Missing &&
            loaded->second.digest == Digest(secret) && (StoredNow(name) || m_loadNamed))
            return ProtectedResult::NotSaved;
        if (secret.size() > corva::kMaxProtectedSecret) {
            // No key file mends this: the text itself is too long.
            const std::string why = "it is " + std::to_string(secret.size()) + " bytes long, longer than the " +
                                    std::to_string(corva::kMaxProtectedSecret) + " bytes a protected value can hold";
            SetRegConfigError(error, why);
            const bool storedInClear =
                loaded != m_secrets.end() && loaded->second.result == ProtectedResult::LoadedPlainText;
            m_tooLong.push_back(
                "The password " + std::string(name) + " could not be stored protected in " + m_key->FileName() +
                ": " + why + ".\n\n" +
                (storedInClear ? "It stays in the file as readable text, as an earlier installation left it: anyone "
                                 "who can read that file can read it. "
                               : "The value stored earlier is kept. ") +
                "Shorten the password to at most " + std::to_string(corva::kMaxProtectedSecret) +
                " bytes, or remove it, and save again.");
            return ProtectedResult::NotSaved;
        }
        std::string why;
        const std::optional<std::string> sealed = corva::ProtectSecret(secret, &why);
        if (!sealed) {
            SetRegConfigError(error, why);
            // A value an earlier installation stored as text stays so: the user must know.
            const bool storedInClear =
                loaded != m_secrets.end() && loaded->second.result == ProtectedResult::LoadedPlainText;
            (storedInClear ? m_leftInClear : m_notSaved).push_back(name);
            m_keyError = why;
            return ProtectedResult::NotSaved;
        }
        if (!m_key->WriteBinary(name, std::vector<uint8_t>(sealed->begin(), sealed->end()))) {
            SetRegConfigError(error, "the value name is not valid");
            return ProtectedResult::NotSaved;
        }
        m_secrets[name] = {ProtectedResult::Loaded, Digest(secret)};
        return ProtectedResult::Saved;
    }

    const ProtectedResult result = LoadProtected(name, secret, error);
    m_secrets[name] = {result, Digest(secret)};
    return result;
}

CRegConfig::ProtectedResult CRegConfig::LoadProtected(const char* name, std::string& secret, std::string* error)
{
    // The secret is never shown: what the program uses instead is named by its kind.
    const std::string instead = secret.empty() ? "no password" : "its default password (not shown)";
    m_asked.insert(name);
    // Only a text that could be a typed password is taken as one. A text that may be what is
    // left of a sealed value is not: an empty text (a line split or cut before its seal, a ";"
    // in place of its "@"), or one that looks like a seal (a seal whose "@" or letters were
    // altered: "Array(", a closing parenthesis, a long run of base64). It is set aside as a
    // line that does not read (kept in the file and in its copy), never used nor sealed. (A
    // value in a last line cut short the store names itself.)
    std::string text;
    if (m_key->ReadString(name, text)) {
        const char* why = text.empty() ? "it is an empty text where a sealed password belongs (a line split or cut)"
                          : corva::LooksLikeSeal(text)
                              ? "it is a text holding part of a sealed value, cut or altered"
                              : nullptr;
        Wipe(text);
        if (why) {
            m_setAside.insert(name);
            m_key->SetAside(name, std::string(why) + "; a password is not taken from it");
        }
    }
    switch (m_key->Type(name)) {
    case corva::SettingType::Missing:
        // A line that does not read names the value all the same.
        if (NoteUnread(name, std::string(), instead, std::string())) {
            std::string& why = m_unread.back().why;
            if (why.find("a password is not taken from it") == std::string::npos)
                why += "; a password is not taken from it";
            m_keptAsStored.erase(name);  // the secret's own record keeps it
            SetRegConfigError(error, "the line that holds it cannot be read");
            return ProtectedResult::Refused;
        }
        return ProtectedResult::Missing;
    case corva::SettingType::String: {
        // Stored in clear by an earlier installation: use it; Save protects it.
        std::string plain;
        if (!m_key->ReadString(name, plain))
            return ProtectedResult::Missing;
        Wipe(secret);
        secret = plain;
        Wipe(plain);
        return ProtectedResult::LoadedPlainText;
    }
    case corva::SettingType::Binary:
        break;
    default:
        SetRegConfigError(error, "the stored value is neither protected data nor text");
        NoteUnread(name, std::string(), instead, "it is neither protected data nor a text");
        m_keptAsStored.erase(name);
        return ProtectedResult::Refused;
    }

    std::vector<uint8_t> stored;
    if (!m_key->ReadBinary(name, stored))
        return ProtectedResult::Missing;
    std::string why;
    std::optional<std::string> plain = corva::UnprotectSecret(
        std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()), &why);
    if (!plain) {
        SetRegConfigError(error, why);
        // The key file's own fault is told for all values it concerns together; any other
        // (a value cut short, altered, sealed with another key or for another user or
        // computer) is named with its value.
        std::string keyWhy;
        if (!corva::ProtectionKeyUsable(&keyWhy)) {
            m_refusedForKey.push_back(name);
            m_keyError = keyWhy;
        } else {
            NoteUnread(name, std::string(), instead, "its protected form cannot be opened: " + why);
            m_keptAsStored.erase(name);
        }
        return ProtectedResult::Refused;
    }
    Wipe(secret);
    secret = *plain;
    Wipe(*plain);
    return ProtectedResult::Loaded;
}
