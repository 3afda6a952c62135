/*
 * Seals small secrets with AES-256-GCM and opens them again, using a random key kept in a file
 * that its owner alone may read. Both directions take the same path: a scope names the key folder,
 * the user and the machine, GetKey loads the key, and the cipher runs with the scope's identity as
 * associated data. Sealing alone lets GetKey create a missing key. Failures come back as false or
 * an empty optional, with the reason in the caller's error string if one was given. Key buffers
 * and the decryption buffer are wiped by their destructors, so early returns need no clean-up.
 */
#include "corvalink/platform/protected_data.h"

#include "corvalink/platform/save_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QSysInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corva {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kFormatVersion = 1;
constexpr size_t kMaxPlaintext = kMaxProtectedSecret;
// The largest sealed value is 1 + 12 + 65536 + 16 = 65565 bytes. UnprotectSecret derives its limit
// on the base64 text from this, so both limits move together when the plaintext limit changes.
constexpr size_t kMaxSealed = 1 + kIvSize + kMaxPlaintext + kTagSize;

// Key material that is wiped when it goes out of scope, whatever the path out.
struct KeyBytes {
    unsigned char bytes[kKeySize];
    KeyBytes() { std::memset(bytes, 0, sizeof bytes); }
    ~KeyBytes() { OPENSSL_cleanse(bytes, sizeof bytes); }
    // Copying is deleted so that the key stays in one place, the one that the destructor wipes.
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;
};

// A plaintext buffer that is wiped when it goes out of scope.
struct SecretBuffer {
    std::vector<unsigned char> data;
    // The size is fixed here. A vector that grew later would move to new storage and release the
    // old bytes without wiping them.
    explicit SecretBuffer(size_t n) : data(n) {}
    ~SecretBuffer()
    {
        if (!data.empty())
            OPENSSL_cleanse(data.data(), data.size());
    }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
};

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Records the text of any failure in this code, not just those of the key file. Success does not
// clear the string, so callers must go by the return value.
void SetKeyFileError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

std::string KeyFilePath(const ProtectionScope& scope)
{
    return scope.keyFolder + "/" + kProtectedDataKeyFile;
}

// The data that every value is bound to besides its key: the format, the user, the
// computer. The machine id comes last, so the encoding is unambiguous.
std::string AssociatedData(const ProtectionScope& scope)
{
    // These bytes must come out the same when sealing and when opening: a change to the label, the
    // order or the separators makes every value sealed earlier fail its tag check. For user 1000
    // the fields are the label, NUL, the version byte, "uid=1000", NUL and "machine=" with the id.
    std::string aad = "Quorvane protected data";
    aad.push_back('\0');
    aad.push_back(static_cast<char>(kFormatVersion));
    aad += "uid=" + std::to_string(scope.userId);
    aad.push_back('\0');
    aad += "machine=" + scope.machineId;
    return aad;
}

// Missing is kept apart from Refused because only a missing key may be created. A refused file is
// left where it is and ends the operation.
enum class KeyRead { Ok, Missing, Refused };

// The key file's rule: its owner may read it (and may write it), nobody else may do
// anything with it: 0600 or 0400, nothing else.
bool OnlyOwnerMayRead(mode_t mode)
{
    // The mask keeps the set-id and sticky bits as well as the permission bits, so 04600 is
    // refused although its lower bits are 0600.
    const mode_t bits = mode & 07777;
    return bits == 0600 || bits == 0400;
}

std::string ModeText(mode_t mode)
{
    // Masked to 07777, the mode takes four octal digits, so it fits with its terminating NUL.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool ReadAll(int fd, unsigned char* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = read(fd, out + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        // A result of 0 is the end of the file before n bytes came, as when the file shrank after
        // its size was checked. It counts as a failure like a read error.
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Reads the key file, refusing anything but the user's own regular file of the right
// size that nobody else may read or write. Symbolic links are not followed.
KeyRead ReadKeyFile(const std::string& path, KeyBytes& key, std::string* error)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the regular-file
    // check below then turns the pipe away. With O_NOFOLLOW a link in the last part of the path
    // makes the open itself fail, which ends as Refused.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return KeyRead::Missing;
        SetKeyFileError(error, "cannot open the key file " + path + ": " + ErrnoText(err));
        return KeyRead::Refused;
    }
    // The checks look at the open descriptor, not at the path, so the file examined is the file
    // read even if the name is given to another file meanwhile. The chain stops at the first
    // problem, and the key is read only after the other checks have passed.
    struct stat st {};
    std::string problem;
    if (fstat(fd, &st) != 0)
        problem = "cannot examine it: " + ErrnoText(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "it is not a regular file";
    else if (st.st_uid != geteuid())
        problem = "it is not owned by the user";
    else if (!OnlyOwnerMayRead(st.st_mode))
        problem = "its mode is " + ModeText(st.st_mode) + ", and only a file that its owner alone may read " +
                  "(mode 0600 or 0400) is taken";
    else if (st.st_size != static_cast<off_t>(kKeySize))
        problem = "it has the wrong size";
    else if (!ReadAll(fd, key.bytes, kKeySize))
        problem = "it cannot be read";
    close(fd);
    if (!problem.empty()) {
        // A read that broke off may have left part of a key in the caller's buffer.
        OPENSSL_cleanse(key.bytes, sizeof key.bytes);
        SetKeyFileError(error, "refusing the key file " + path + ": " + problem);
        return KeyRead::Refused;
    }
    return KeyRead::Ok;
}

// Creates the key file with a fresh random key. The key is written in full and put in place
// only when no key stands there, so a concurrent reader never sees a partial key and a full
// disk leaves no empty key behind; when another process created the key in the meantime,
// that key is used.
bool CreateKeyFile(const ProtectionScope& scope, KeyBytes& key, std::string* error)
{
    const std::string path = KeyFilePath(scope);
    if (!QDir().mkpath(QFile::decodeName(scope.keyFolder.c_str()))) {
        SetKeyFileError(error, "cannot create the folder " + scope.keyFolder);
        return false;
    }
    if (RAND_priv_bytes(key.bytes, static_cast<int>(kKeySize)) != 1) {
        SetKeyFileError(error, "cannot generate a random key");
        return false;
    }
    // With createOnly the finished file is put in place by link(), which fails with EEXIST instead
    // of replacing a key. Replacing one would make all values sealed under it unreadable. With
    // forceMode the mode is set by fchmod, so the umask cannot take bits from 0600.
    SaveOptions options;
    options.createOnly = true;
    options.newFileMode = 0600;
    options.forceMode = true;
    std::string why;
    const int err =
        SaveFileWhole(path, std::string_view(reinterpret_cast<const char*>(key.bytes), kKeySize), &why, options);
    // The other process's key replaces the random bytes in `key`, and it must pass the same checks
    // as any key file.
    if (err == EEXIST)
        return ReadKeyFile(path, key, error) == KeyRead::Ok;
    // An error can also come after the key was linked in, when the folder cannot be synced. This
    // call then fails, and the next one finds the key file and reads it.
    if (err != 0) {
        SetKeyFileError(error, "cannot create the key file " + path + ": " + why);
        return false;
    }
    return true;
}

bool GetKey(const ProtectionScope& scope, bool create, KeyBytes& key, std::string* error)
{
    // With an empty folder the path would become "/protected-data.key", in the root folder.
    if (scope.keyFolder.empty()) {
        SetKeyFileError(error, "no folder for the protected-data key");
        return false;
    }
    switch (ReadKeyFile(KeyFilePath(scope), key, error)) {
    case KeyRead::Ok:
        return true;
    case KeyRead::Refused:
        return false;
    case KeyRead::Missing:
        break;
    }
    // ReadKeyFile sets no error text for a missing file, since that may be no failure, so the text
    // is set here.
    if (!create) {
        SetKeyFileError(error, "there is no protected-data key " + KeyFilePath(scope));
        return false;
    }
    return CreateKeyFile(scope, key, error);
}

const unsigned char* Bytes(std::string_view s)
{
    // An empty view may hold a null pointer. OpenSSL gets the address of this byte instead,
    // together with a length of 0.
    static const unsigned char empty = 0;
    return s.empty() ? &empty : reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::optional<ProtectionScope> CurrentProtectionScope(std::string* error)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) {
        SetKeyFileError(error, "the user's config folder is unknown");
        return std::nullopt;
    }
    ProtectionScope scope;
    scope.keyFolder = QFile::encodeName(QDir::cleanPath(config + QStringLiteral("/Quorvane"))).toStdString();
    // This id goes into the associated data only. ReadKeyFile compares the file's owner with
    // geteuid() itself, so a scope with another userId does not change whose key file is taken.
    scope.userId = geteuid();
    // The id must be the same bytes on every run, so surrounding white space is removed. Where the
    // host name stands in for it, renaming the computer makes the values sealed before unreadable.
    QByteArray machine = QSysInfo::machineUniqueId().trimmed();
    if (machine.isEmpty())
        machine = QSysInfo::machineHostName().toUtf8();
    if (machine.isEmpty())
        machine = "unknown";
    scope.machineId = machine.toStdString();
    return scope;
}

void PrepareProtectedData()
{
    // The library registers its exit-time clean-up only on a full initialisation (a
    // call without options returns early), so initialise as a first real use would,
    // random generator included.
    static const bool prepared = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        // The bytes themselves are not used; drawing them makes the random generator set itself
        // up.
        unsigned char scratch[16];
        const bool ok = RAND_bytes(scratch, sizeof scratch) == 1;
        OPENSSL_cleanse(scratch, sizeof scratch);
        return ok;
    }();
    (void)prepared;
}

bool ProtectionKeyUsable(std::string* error, std::string* path)
{
    const std::optional<ProtectionScope> scope = CurrentProtectionScope(error);
    if (!scope)
        return false;
    // Set before the key is tried, so the caller can name the file when the result is false. It
    // stays untouched when no scope could be found.
    if (path)
        *path = KeyFilePath(*scope);
    KeyBytes key;
    return GetKey(*scope, false, key, error);
}

std::optional<std::string> ProtectSecret(std::string_view plaintext, std::string* error)
{
    const std::optional<ProtectionScope> scope = CurrentProtectionScope(error);
    if (!scope)
        return std::nullopt;
    return ProtectSecret(plaintext, *scope, error);
}

std::optional<std::string> UnprotectSecret(std::string_view protectedValue, std::string* error)
{
    const std::optional<ProtectionScope> scope = CurrentProtectionScope(error);
    if (!scope)
        return std::nullopt;
    return UnprotectSecret(protectedValue, *scope, error);
}

std::optional<std::string> ProtectSecret(std::string_view plaintext, const ProtectionScope& scope,
                                         std::string* error)
{
    // Checked before GetKey, so a secret that is too long does not cause a key to be created. The
    // limit also keeps the later casts to int in range.
    if (plaintext.size() > kMaxPlaintext) {
        SetKeyFileError(error, "the secret is too long to protect");
        return std::nullopt;
    }
    KeyBytes key;
    if (!GetKey(scope, true, key, error))
        return std::nullopt;

    // Version, IV, ciphertext and tag share one buffer, and the pointers below point into it, so
    // it must not be resized. A 5-byte secret takes 1 + 12 + 5 + 16 = 34 bytes, which become 48
    // base64 characters.
    std::vector<unsigned char> sealed(1 + kIvSize + plaintext.size() + kTagSize);
    sealed[0] = kFormatVersion;
    unsigned char* iv = sealed.data() + 1;
    unsigned char* body = iv + kIvSize;
    unsigned char* tag = body + plaintext.size();
    // Each sealing needs a new IV, because GCM loses its protection when an IV repeats under one
    // key. It also means that the same secret sealed twice gives different text.
    if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) {
        SetKeyFileError(error, "cannot generate a random IV");
        return std::nullopt;
    }

    const std::string aad = AssociatedData(scope);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    // The order matters: the cipher is chosen first, then the IV length, and only then are key and
    // IV set. An update with a null output feeds the associated data, which must precede the
    // plaintext. The tag exists only after the final step. The first failing call ends the chain.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvSize), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, iv) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(aad), static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), body, &len, Bytes(plaintext), static_cast<int>(plaintext.size())) == 1 &&
        static_cast<size_t>(len) == plaintext.size() &&
        EVP_EncryptFinal_ex(ctx.get(), body + len, &finalLen) == 1 && finalLen == 0 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
    if (!ok) {
        SetKeyFileError(error, "encryption failed");
        return std::nullopt;
    }
    const QByteArray encoded =
        QByteArray(reinterpret_cast<const char*>(sealed.data()), static_cast<qsizetype>(sealed.size()))
            .toBase64();
    return encoded.toStdString();
}

std::optional<std::string> UnprotectSecret(std::string_view protectedValue, const ProtectionScope& scope,
                                           std::string* error)
{
    // The limit is 65567 / 3 * 4 = 87420 characters, the base64 length of the largest sealed
    // value. Longer input is turned away before it is copied or decoded.
    if (protectedValue.size() > (kMaxSealed + 2) / 3 * 4) {
        SetKeyFileError(error, "the protected value is too long");
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(protectedValue.data(), static_cast<qsizetype>(protectedValue.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        SetKeyFileError(error, "the protected value is malformed");
        return std::nullopt;
    }
    const QByteArray& sealed = *decoded;
    // The minimum of 29 bytes is a sealed empty secret. Without this check the subtraction for
    // bodySize below could wrap round.
    if (static_cast<size_t>(sealed.size()) < 1 + kIvSize + kTagSize) {
        SetKeyFileError(error, "the protected value is too short");
        return std::nullopt;
    }
    if (static_cast<unsigned char>(sealed[0]) != kFormatVersion) {
        SetKeyFileError(error, "the protected value has an unknown format");
        return std::nullopt;
    }
    const auto* iv = reinterpret_cast<const unsigned char*>(sealed.constData()) + 1;
    const unsigned char* body = iv + kIvSize;
    const size_t bodySize = static_cast<size_t>(sealed.size()) - 1 - kIvSize - kTagSize;
    // OpenSSL takes the expected tag through a non-const pointer; give it a copy.
    unsigned char tag[kTagSize];
    std::memcpy(tag, body + bodySize, kTagSize);

    // The key file is touched only once the value has the right form, so a malformed value is
    // reported as such even where no key exists.
    KeyBytes key;
    if (!GetKey(scope, false, key, error))
        return std::nullopt;

    const std::string aad = AssociatedData(scope);
    SecretBuffer plain(bodySize + 1);  // + 1: never a zero-sized buffer
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    // The update writes plaintext before the tag has been checked, and only the final step
    // compares the tag. Nothing in `plain` may be used until the whole chain has succeeded.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, iv) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(aad), static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain.data.data(), &len, bodySize ? body : Bytes({}),
                          static_cast<int>(bodySize)) == 1 &&
        static_cast<size_t>(len) == bodySize &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain.data.data() + len, &finalLen) == 1 && finalLen == 0;
    // A failed tag check does not tell which of key, user, machine or data differs, so one message
    // covers them all.
    if (!ok) {
        SetKeyFileError(error,
                 "the protected value cannot be decrypted for this user on this computer "
                 "(altered, or protected for another user, computer or key)");
        return std::nullopt;
    }
    // The length comes from bodySize, which leaves out the spare byte and keeps NUL bytes inside
    // the secret.
    return std::string(reinterpret_cast<const char*>(plain.data.data()), bodySize);
}

}  // namespace corva
