/*
 * Seals and opens secrets through the real ProtectSecret and UnprotectSecret, with the key file
 * inside the sandbox's config folder. The first successful ProtectSecret creates that key, so most
 * tests seal one value first, then change the key file or the scope and check that the value no
 * longer opens. The key file on disk is the state shared between calls: a test that damages it and
 * goes on has to put back the same 32 bytes with mode 0600. Refusals are checked together with the
 * error text, since a refusal without a reason counts as a failure too.
 */
#include "corvalink/platform/protected_data.h"
#include "sandbox.h"

#include <QDir>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

using corva::ProtectionScope;
using corva::ProtectSecret;
using corva::UnprotectSecret;

namespace {

class ProtectedDataTest : public SettingsSandbox {
protected:
    // Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
    // that returns one. On failure the test is marked failed and goes on with an empty scope.
    ProtectionScope Scope()
    {
        std::string error;
        auto scope = corva::CurrentProtectionScope(&error);
        EXPECT_TRUE(scope) << error;
        return scope.value_or(ProtectionScope{});
    }
    // The path as file-system bytes, for the POSIX calls (chmod, lstat, symlink) that take no
    // QString.
    std::string KeyPath() { return QFile::encodeName(KeyFile()).toStdString(); }
};

TEST_F(ProtectedDataTest, CurrentScopeIsTheUsersConfigFolderUserAndMachine)
{
    const ProtectionScope scope = Scope();
    EXPECT_EQ(scope.keyFolder, QFile::encodeName(config_ + QStringLiteral("/Quorvane")).toStdString());
    EXPECT_EQ(scope.userId, static_cast<uint64_t>(geteuid()));
    EXPECT_FALSE(scope.machineId.empty());
}

TEST_F(ProtectedDataTest, RoundTripsAnySecretAndNeverRepeatsAForm)
{
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary.push_back(static_cast<char>(i));
    // Covers the empty secret, every byte value including NUL, and 64 KiB (65536 bytes), the
    // largest size accepted. One byte more is refused below.
    for (const std::string& secret : {std::string(), std::string("x"), std::string(31, 'p'), binary,
                                      std::string(64 * 1024, 'z')}) {
        std::string error;
        const auto sealed = ProtectSecret(secret, &error);
        ASSERT_TRUE(sealed) << error;
        const auto again = ProtectSecret(secret, &error);
        ASSERT_TRUE(again) << error;
        EXPECT_NE(*sealed, *again) << "the IV must be fresh each time";
        const auto plain = UnprotectSecret(*sealed, &error);
        ASSERT_TRUE(plain) << error;
        EXPECT_EQ(*plain, secret);
    }
    std::string error;
    EXPECT_FALSE(ProtectSecret(std::string(64 * 1024 + 1, 'z'), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ProtectedDataTest, ValueBoundToAnotherUserOrMachineIsRefused)
{
    const ProtectionScope mine = Scope();
    std::string error;
    const auto sealed = ProtectSecret("shared-secret", mine, &error);
    ASSERT_TRUE(sealed) << error;

    ProtectionScope otherUser = mine;
    // Each copy differs from the real scope in one field, so a refusal shows that this field alone
    // is bound into the value. The key folder stays the same.
    otherUser.userId = mine.userId + 1;
    ProtectionScope otherMachine = mine;
    otherMachine.machineId += "x";
    for (const ProtectionScope& other : {otherUser, otherMachine}) {
        error.clear();
        EXPECT_FALSE(UnprotectSecret(*sealed, other, &error));
        EXPECT_FALSE(error.empty());
    }
    // And the other way round: sealed for another user id, refused for this one.
    const auto forOther = ProtectSecret("shared-secret", otherUser, &error);
    ASSERT_TRUE(forOther) << error;
    EXPECT_FALSE(UnprotectSecret(*forOther, mine, &error));
    // The same value opens under its own scope, so the refusal above comes from the user id and
    // not from a bad seal.
    EXPECT_TRUE(UnprotectSecret(*forOther, otherUser, &error));
}

TEST_F(ProtectedDataTest, ValueSealedWithAnotherKeyIsRefused)
{
    std::string error;
    const auto sealed = ProtectSecret("secret", &error);
    ASSERT_TRUE(sealed) << error;
    // Another user's key file, copied in with the value: the same form, other bytes.
    QByteArray other = ReadFile(KeyFile());
    ASSERT_EQ(other.size(), 32);
    // Flips the top bit of the first byte, so 0x12 would become 0x92: a different key of the right
    // length.
    other[0] = static_cast<char>(other[0] ^ 0x80);
    ASSERT_TRUE(QFile::remove(KeyFile()));
    WriteFile(KeyFile(), other);
    // The recreated file may have a wider mode. Without this the refusal could come from the mode
    // instead of the key bytes.
    ASSERT_EQ(chmod(KeyPath().c_str(), 0600), 0);
    EXPECT_FALSE(UnprotectSecret(*sealed, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ProtectedDataTest, KeyFileIsCreatedPrivateOnFirstProtectionOnly)
{
    std::string error;
    // Has to run before the first ProtectSecret: it shows that a failed unprotect leaves no key
    // file behind.
    EXPECT_FALSE(UnprotectSecret("AQ==", &error));
    EXPECT_FALSE(QFile::exists(KeyFile()));
    ASSERT_TRUE(ProtectSecret("secret", &error)) << error;
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link here would fail the regular-file check.
    ASSERT_EQ(lstat(KeyPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the setuid, setgid and sticky bits, so 04600 would not pass as 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_size, 32);
    // No temporary files left behind.
    EXPECT_EQ(QDir(config_ + QStringLiteral("/Quorvane")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ProtectedDataTest, UnsafeKeyFilesAreRefused)
{
    std::string error;
    const auto sealed = ProtectSecret("secret", &error);
    ASSERT_TRUE(sealed) << error;
    const QByteArray key = ReadFile(KeyFile());
    const std::string path = KeyPath();

    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"group-readable", [&] { chmod(path.c_str(), 0640); }},
        {"world-readable", [&] { chmod(path.c_str(), 0644); }},
        {"world-writable", [&] { chmod(path.c_str(), 0666); }},
        {"executable", [&] { chmod(path.c_str(), 0700); }},
        {"too short", [&] { WriteFile(KeyFile(), key.left(16)); }},
        {"too long", [&] { WriteFile(KeyFile(), key + key); }},
        {"symbolic link", [&] {
             // The link leads to the good key, still 0600, so only the link itself can be the
             // reason for refusal.
             const std::string real = path + ".real";
             rename(path.c_str(), real.c_str());
             ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
         }},
        {"directory", [&] {
             unlink(path.c_str());
             mkdir(path.c_str(), 0700);
         }},
    };
    for (const Case& c : cases) {
        c.make();
        error.clear();
        EXPECT_FALSE(UnprotectSecret(*sealed, &error)) << c.what;
        // Ties the refusal to the key file check; a plain decryption failure would not do.
        EXPECT_NE(error.find("key file"), std::string::npos) << c.what << ": " << error;
        error.clear();
        // Sealing must fail as well, not replace the bad key with a new one.
        EXPECT_FALSE(ProtectSecret("other", &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Restore the good key for the next case.
        rmdir(path.c_str());
        // rmdir removes only the directory case and unlink only files and links; the call that
        // doesn't apply just fails. The link must go before the rewrite, or WriteFile would write
        // through it.
        unlink(path.c_str());
        unlink((path + ".real").c_str());
        WriteFile(KeyFile(), key);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        // Proves the good key is back, so one case can't make the next one fail.
        ASSERT_TRUE(UnprotectSecret(*sealed, &error)) << c.what << ": " << error;
    }
}

// The rule: a key file its owner alone may read is taken, 0600 or 0400; any other mode is
// refused, and the refusal names the mode and what is taken.
TEST_F(ProtectedDataTest, OnlyAKeyFileItsOwnerAloneMayReadIsTaken)
{
    std::string error;
    const auto sealed = ProtectSecret("secret", &error);
    ASSERT_TRUE(sealed) << error;
    const std::string path = KeyPath();
    const struct {
        mode_t mode;
        bool taken;
    } cases[] = {{0600, true},  {0400, true},  {0640, false}, {0604, false}, {0644, false}, {0660, false},
                 {0700, false}, {0500, false}, {0200, false}, {0000, false}, {04600, false}, {01400, false}};
    for (const auto& c : cases) {
        char mode[8];
        // Pads to four digits, as the error text is expected to print the mode: 0 gives "0000".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        error.clear();
        const auto plain = UnprotectSecret(*sealed, &error);
        EXPECT_EQ(plain.has_value(), c.taken) << error;
        // With 0400 this must succeed too, so sealing can't depend on write access to an existing
        // key.
        const auto again = ProtectSecret("other", &error);
        EXPECT_EQ(again.has_value(), c.taken) << error;
        EXPECT_EQ(corva::ProtectionKeyUsable(&error), c.taken) << error;
        if (c.taken) {
            EXPECT_EQ(*plain, "secret");
        } else if ((c.mode & S_IRUSR) || geteuid() == 0) {  // else the open itself is refused
            EXPECT_NE(error.find(std::string("its mode is ") + mode), std::string::npos) << error;
            EXPECT_NE(error.find("(mode 0600 or 0400) is taken"), std::string::npos) << error;
        }
    }
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

TEST_F(ProtectedDataTest, KeyFileOfAnotherOwnerIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    std::string error;
    const auto sealed = ProtectSecret("secret", &error);
    ASSERT_TRUE(sealed) << error;
    // A group of -1 leaves the group unchanged; only the owner differs from a good key file.
    ASSERT_EQ(chown(KeyPath().c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(UnprotectSecret(*sealed, &error));
    EXPECT_NE(error.find("not owned"), std::string::npos) << error;
}

TEST_F(ProtectedDataTest, ConcurrentFirstUsesAgreeOnOneKey)
{
    constexpr int kThreads = 8;
    // Sized up front so that each thread writes its own element, with no lock and no reallocation.
    std::vector<std::optional<std::string>> sealed(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&sealed, i] { sealed[i] = ProtectSecret("secret-" + std::to_string(i)); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(sealed[i]) << i;
        std::string error;
        // Had two threads kept different keys, at least one value would fail to open here.
        const auto plain = UnprotectSecret(*sealed[i], &error);
        ASSERT_TRUE(plain) << i << ": " << error;
        EXPECT_EQ(*plain, "secret-" + std::to_string(i));
    }
}

TEST_F(ProtectedDataTest, NoConfigFolderIsAnErrorNotACrash)
{
    WriteFile(dir_.path() + QStringLiteral("/plainfile"), "x");
    // A regular file as parent makes creating the folder fail even for root, which permission bits
    // would not.
    PointAt(dir_.path() + QStringLiteral("/plainfile/config"), data_);
    std::string error;
    EXPECT_FALSE(ProtectSecret("secret", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
