// The newer-platform object: identity, announcement, log-in password and key, the
// encrypted blocks and download records, readiness, copies and comparisons.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/netappliance.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "tarnholm_fixtures.h"

namespace {

using namespace tarnholm_test;
using T = CTarnholmNetAppliance;

// Used both to log the object in and to derive the key in DeviceKeyOf. The two sides must start
// from the same characters, or the blocks encrypted here would not decrypt in the library.
const char kPassword[] = "Quarry-Lantern-77";

// An object that has logged in: MAC set and the key derived from the password.
std::unique_ptr<T> LoggedIn()
{
    // No log-in exchange takes place; the three calls leave the object with the key it would hold
    // afterwards. Returning a pointer lets a test choose the moment of destruction.
    auto d = std::make_unique<T>(2072);
    // The MAC comes first because the key is derived from it together with the password.
    d->SetMacAddress(kMac.data());
    EXPECT_EQ(d->SetPassword(kPassword), CV_PASSWORD_OK);
    EXPECT_EQ(CV_SetDeviceKey(d.get(), kPassword), 0);
    return d;
}

// ---------------------------------------------------------------------------------
// identity and announcement

TEST(TarnholmObject, FamilyAndFixedAnswers)
{
    T d(2072);
    EXPECT_EQ(d.FamilyId, 2072u);
    EXPECT_EQ(d.FamilyGroupName, "HVL6000 Master Reference");
    // An unknown family number is not kept: it becomes 0 and gets the fallback name.
    T other(2049);
    EXPECT_EQ(other.FamilyId, 0u);
    EXPECT_EQ(other.FamilyGroupName, "Unknown Tarnholm device");

    d.AnnounceFlagsByte = 0xFF;  // the header's flags mean nothing on this platform
    EXPECT_TRUE(d.IsTzk1000());
    EXPECT_TRUE(d.IsTarnholm());
    EXPECT_TRUE(d.IsTarnholmClass());
    EXPECT_FALSE(d.HasAnnounceFlag0() || d.HasAnnounceFlag1() || d.HasAnnounceFlag5() || d.HasAnnounceFlag6() ||
                 d.HasAnnounceFlag7());
    EXPECT_TRUE(d.HasAnnounceFlag4());
    EXPECT_TRUE(d.HasAnyAnnounceFlag());
    // Even a device that announces the password flag must not be reported as requiring one through
    // this call.
    d.DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    EXPECT_FALSE(d.RequiresPassword());
    EXPECT_FALSE(d.HasPtp());
    EXPECT_FALSE(d.HasSyncInput());
    // The option byte is assigned, not OR-ed, so that PTP and the sync input are seen one at a
    // time.
    d.TarnholmOptions[0] = TARNHOLM_OPTION_PTP;
    EXPECT_TRUE(d.HasPtp());
    EXPECT_FALSE(d.HasSyncInput());
    d.TarnholmOptions[0] = TARNHOLM_OPTION_SYNC_INPUT;
    EXPECT_FALSE(d.HasPtp());
    EXPECT_TRUE(d.HasSyncInput());
}

Bytes Announcement()
{
    // The pattern leaves non-zero bytes between the fields set below, so a field read from a wrong
    // offset does not pass as zero. Numbers are written big-endian, as the device sends them.
    Bytes p = Pattern(T::kAnnouncementLength);
    p[0] = 3;
    p[1] = 14;
    p[2] = 2;
    corva::setBe32(p, 3, 0x00000001u);
    p[7] = 1;
    p[8] = 9;
    p[9] = 4;
    corva::setBe32(p, 10, 0x00BC614Eu);  // serial 12345678
    corva::setBe32(p, 14, 2072);
    corva::setBe32(p, 18, 1);
    corva::setText(p, 135, 32, "Rack 4 reference");
    corva::setBe32(p, 231, 0xC0000214u);
    corva::setBe32(p, 235, 0xFFFFFF00u);
    corva::setBe32(p, 239, 0xC0000201u);
    corva::setBe32(p, 243, 0xC0000202u);
    corva::setBe32(p, 247, 0xC0000203u);
    p[251] = 1;
    return p;
}

TEST(TarnholmAnnouncement, FieldsOfTheNewerPlatformLayout)
{
    T d(2072);
    // Arms the reply events first, as for an object that is waiting for its device to answer.
    d.ResetReplyEvents();
    const Bytes p = Announcement();
    // The MAC address is taken from the header; the payload built above does not contain it.
    ASSERT_TRUE(d.ParseAnnouncement(Header(0x8001), p));
    EXPECT_EQ(d.MacAddress, kMac);
    EXPECT_EQ(d.FirmwareVersion, (std::array<uint8_t, 3>{3, 14, 2}));
    EXPECT_EQ(d.DeviceFlags, 1u);
    EXPECT_EQ(d.BootLoaderVersion, (std::array<uint8_t, 3>{1, 9, 4}));
    EXPECT_EQ(d.SerialNumber, 12345678u);
    EXPECT_EQ(d.FamilyId, 2072u);
    EXPECT_EQ(d.DeviceId, 1u);
    EXPECT_TRUE(std::equal(d.TarnholmOptions.begin(), d.TarnholmOptions.end(), p.begin() + 22));
    EXPECT_TRUE(std::equal(d.OptionExtension.begin(), d.OptionExtension.end(), p.begin() + 30));
    EXPECT_EQ(d.DeviceName, "Rack 4 reference");
    EXPECT_EQ(d.IpAddress, 0xC0000214u);
    EXPECT_EQ(d.Netmask, 0xFFFFFF00u);
    EXPECT_EQ(d.Gateway, 0xC0000201u);
    EXPECT_EQ(d.PrimaryDns, 0xC0000202u);
    EXPECT_EQ(d.SecondaryDns, 0xC0000203u);
    EXPECT_EQ(d.DhcpEnabled, 1);
    // Announcement writes no model text into the payload, so both strings must come from a lookup
    // and not from the reply.
    EXPECT_EQ(d.ModelName, "HVL6000");
    EXPECT_EQ(d.ModelDescription, "HVL6000 Server");
}

TEST(TarnholmAnnouncement, ShortPayloadOrHeaderIsRefusedAndChangesNothing)
{
    T d(2072);
    Bytes p = Announcement();
    // Payload and header are cut by one byte in turn while the other stays complete, so both
    // length checks are proved separately. One object takes both attempts, and its fields must
    // still have their initial values at the end.
    p.pop_back();
    EXPECT_FALSE(d.ParseAnnouncement(Header(0x8001), p));
    Bytes h = Header(0x8001);
    h.pop_back();
    EXPECT_FALSE(d.ParseAnnouncement(h, Announcement()));
    EXPECT_EQ(d.MacAddress, corva::MacAddress{});
    EXPECT_EQ(d.DeviceId, 0u);
    EXPECT_EQ(d.SerialNumber, 0u);
    EXPECT_TRUE(d.DeviceName.empty());
    EXPECT_EQ(d.TarnholmOptions, (std::array<uint8_t, 8>{}));
}

TEST(TarnholmReadiness, ReadyWithTheAnnouncementAloneAndLogInStateFromItsReplies)
{
    T d(2072);
    // An object whose events were never armed must not count as ready.
    EXPECT_FALSE(d.IsReady());
    d.ResetReplyEvents();
    EXPECT_FALSE(d.IsReady());
    // The result is the number of waiters woken: the one that ResetReplyEvents registered for
    // reply 1.
    EXPECT_EQ(SignalReplyWaiters(d.ReplyWaiters[1]), 1);
    EXPECT_TRUE(d.IsReady());  // no configuration sequence needed

    EXPECT_FALSE(d.IsAuthenticated());
    EXPECT_FALSE(d.IsPasswordChangeConfirmed());
    // Replies 201 and 203 are separate: logging in must not look like a confirmed password change.
    SignalReplyWaiters(d.ReplyWaiters[201]);
    EXPECT_TRUE(d.IsAuthenticated());
    EXPECT_FALSE(d.IsPasswordChangeConfirmed());
    SignalReplyWaiters(d.ReplyWaiters[203]);
    EXPECT_TRUE(d.IsPasswordChangeConfirmed());

    // Arming again must replace the signalled events, or the state of an earlier session would
    // show through.
    d.ResetReplyEvents();
    EXPECT_FALSE(d.IsReady());
    EXPECT_FALSE(d.IsAuthenticated());
    EXPECT_FALSE(d.IsPasswordChangeConfirmed());
}

TEST(TarnholmReadiness, ResetArmsTheMasterClockListAndThePlatformsReplies)
{
    T d(2072);
    d.ResetReplyEvents();
    // One waiter exactly, so arming neither misses a reply nor registers twice. Keys 262 to 269
    // stand for the eight PTP unicast tables, one key per table index.
    for (uint16_t id : {256, 257, 258, 259, 1, 261, 55, 51, 52, 12, 11, 16, 18, 21, 17, 15, 48, 180, 181, 123, 187,
                        74, 58, 207, 204, 205, 215, 201, 208, 209, 210, 211, 212, 206, 203, 213, 217, 218, 262, 263,
                        264, 265, 266, 267, 268, 269})
        EXPECT_EQ(d.ReplyWaiters[id].WaiterCount(), 1u) << "reply " << id;
    // Replies that the reset does not arm. Code that wants to wait for one of them has to register
    // its own waiter, as the Waiter helper does.
    for (uint16_t id : {216, 219, 220, 224, 270})
        EXPECT_EQ(d.ReplyWaiters[id].WaiterCount(), 0u) << "reply " << id;
}

// ---------------------------------------------------------------------------------
// password and key

TEST(TarnholmPassword, UpToThirtyTwoCharactersLongerRefused)
{
    T d(2072);
    // A null pointer is a query that sets nothing: it reports whether a password is held.
    EXPECT_EQ(d.SetPassword(nullptr), CV_PASSWORD_NONE);
    const std::string max(32, 'k');
    EXPECT_EQ(d.SetPassword(max.c_str()), CV_PASSWORD_OK);
    EXPECT_EQ(d.GetPassword(), max);
    EXPECT_EQ(d.SetPassword(nullptr), CV_PASSWORD_OK);

    // One character over the limit is refused outright, not cut to 32.
    const std::string over(33, 'x');
    EXPECT_EQ(d.SetPassword(over.c_str()), CV_PASSWORD_TOO_LONG);
    EXPECT_EQ(d.GetPassword(), max);  // the held password stays

    // An empty string removes the held password and still reports success, which the query after
    // it shows.
    EXPECT_EQ(d.SetPassword(""), CV_PASSWORD_OK);
    EXPECT_EQ(d.SetPassword(nullptr), CV_PASSWORD_NONE);
}

// A copy of the bytes as the hook saw them. Keeping the pointer would not do, because the object's
// memory is gone when the test looks.
struct Wiped {
    std::string what;
    Bytes bytes;
};
// The hook receives no context argument, so the list to fill is reached through this global. Null
// means that nothing is recorded.
std::vector<Wiped>* g_wiped = nullptr;

// Copies the bytes handed to it. They are expected to be zero already, so the hook has to run
// after the wipe.
void RecordWipe(const char* what, const void* bytes, size_t length)
{
    if (g_wiped) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        g_wiped->push_back({what, Bytes(b, b + length)});
    }
}

TEST(TarnholmSecrets, KeyAndPasswordAreWipedWhenTheObjectGoes)
{
    std::vector<Wiped> wiped;
    // Built before the hook is installed, so wipes during the set-up are not counted.
    auto d = LoggedIn();
    ASSERT_TRUE(d->KeyStore.IsSet());
    g_wiped = &wiped;
    CV_OnSecretWiped = RecordWipe;
    // Destroys the object while the hook is active. The hook and the pointer are reset straight
    // after, before `wiped` goes out of scope, or a later wipe would write to a dead vector.
    d.reset();
    CV_OnSecretWiped = nullptr;
    g_wiped = nullptr;

    size_t keys = 0;
    size_t passwords = 0;
    for (const Wiped& w : wiped) {
        EXPECT_TRUE(std::all_of(w.bytes.begin(), w.bytes.end(), [](uint8_t b) { return b == 0; }))
            << w.what << " left readable";
        // The size is checked along with the label, so clearing only part of the key does not
        // count.
        if (w.what == "device key" && w.bytes.size() == kDeviceKeySize)
            ++keys;
        // The whole buffer including the terminator's place must be cleared, not just the
        // characters in use.
        if (w.what == "password" && w.bytes.size() == T::kPasswordCapacity + 1)
            ++passwords;
    }
    EXPECT_EQ(keys, 1u);
    EXPECT_EQ(passwords, 1u);
}

// ---------------------------------------------------------------------------------
// encrypted blocks

struct BlockCase {
    // An encrypted reply, the least number of bytes it needs, the waiter key it wakes and the
    // member it fills. The key is the code without its top bit: 0x80CC gives 204. `block` returns
    // a view into the object, which must stay alive while the view is used.
    uint16_t code;
    size_t size;
    uint16_t key;
    std::function<corva::ConstByteSpan(const T&)> block;
};

std::vector<BlockCase> BlockCases()
{
    // Code 0x80CD is left out because this class does not handle it, as
    // CodesOfOtherClassesAreNotHandledHere checks.
    return {
        {0x80CC, 902, 204, [](const T& d) { return corva::ConstByteSpan(d.NetCfg); }},
        {0x80CE, 265, 206, [](const T& d) { return corva::ConstByteSpan(d.User2Cfg); }},
        {0x80CF, 248, 207, [](const T& d) { return corva::ConstByteSpan(d.QgateCfg); }},
        {0x80D0, 315, 208, [](const T& d) { return corva::ConstByteSpan(d.NtpClientCfg); }},
        {0x80D1, 83, 209, [](const T& d) { return corva::ConstByteSpan(d.NtpServerCfg); }},
        {0x80D2, 586, 210, [](const T& d) { return corva::ConstByteSpan(d.NtpAuthClient); }},
        {0x80D3, 586, 211, [](const T& d) { return corva::ConstByteSpan(d.NtpAuthServer); }},
        {0x80D4, 917, 212, [](const T& d) { return corva::ConstByteSpan(d.PtpCfg); }},
        {0x80D5, 148, 213, [](const T& d) { return corva::ConstByteSpan(d.RefPriCfg); }},
    };
}

// Also true for an empty span. The tests use it to show that a block is untouched, since a new
// object starts with these blocks zeroed.
bool AllZero(corva::ConstByteSpan s)
{
    return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; });
}

TEST(TarnholmBlocks, EncryptedBlockDecryptsIntoItsMemberAndWakesItsKey)
{
    for (const BlockCase& c : BlockCases()) {
        SCOPED_TRACE(c.code);
        auto d = LoggedIn();
        Waiter waiter(*d, c.key);
        // Seeding with the code gives the blocks different contents, so a block stored in the
        // wrong member would not match.
        const Bytes plain = Pattern(c.size, static_cast<uint8_t>(c.code));
        // Key and ciphertext are made with OpenSSL alone, and the library must reach the same key
        // from the MAC and the password. It finds the vector in the header passed with the reply.
        Bytes cipher = Encrypt(DeviceKeyOf(kMac, kPassword), plain);
        cipher.push_back(0xEE);  // bytes beyond the block are not the block's
        ASSERT_EQ(d->StoreTarnholmReply(c.code, Header(c.code), cipher), TZK_STORE_OK);
        // Compared at the member's full size, so this also proves that the member is exactly as
        // long as the block.
        const corva::ConstByteSpan got = c.block(*d);
        EXPECT_EQ(Bytes(got.begin(), got.end()), plain);
        EXPECT_TRUE(waiter.Woken());
    }
}

TEST(TarnholmBlocks, BlockArrivingBeforeAnyKeyIsDropped)
{
    for (const BlockCase& c : BlockCases()) {
        SCOPED_TRACE(c.code);
        T d(2072);
        // The MAC alone gives no key. The ciphertext is complete, so the missing key is the one
        // reason left for the refusal.
        d.SetMacAddress(kMac.data());
        Waiter waiter(d, c.key);
        const Bytes cipher = Encrypt(DeviceKeyOf(kMac, kPassword), Pattern(c.size));
        EXPECT_EQ(d.StoreTarnholmReply(c.code, Header(c.code), cipher), TARNHOLM_STORE_NO_KEY);
        EXPECT_TRUE(AllZero(c.block(d)));
        EXPECT_FALSE(waiter.Woken());
    }
}

TEST(TarnholmBlocks, ShortBlockOrHeaderChangesNothing)
{
    for (const BlockCase& c : BlockCases()) {
        SCOPED_TRACE(c.code);
        auto d = LoggedIn();
        Waiter waiter(*d, c.key);
        Bytes cipher = Encrypt(DeviceKeyOf(kMac, kPassword), Pattern(c.size));
        // First the payload is one byte short with a good header. Then it is filled up again and
        // the header is cut instead; the value of the added byte does not matter, as the reply
        // must be refused before anything is stored.
        cipher.pop_back();
        EXPECT_EQ(d->StoreTarnholmReply(c.code, Header(c.code), cipher), TZK_STORE_TOO_SHORT);
        cipher.push_back(0);
        Bytes header = Header(c.code);
        header.resize(CV_HEADER_LENGTH - 1);
        EXPECT_EQ(d->StoreTarnholmReply(c.code, header, cipher), TZK_STORE_TOO_SHORT);
        EXPECT_TRUE(AllZero(c.block(*d)));
        EXPECT_FALSE(waiter.Woken());
    }
}

TEST(TarnholmBlocks, WrongKeyStoresWhatItDecryptsTo)
{
    // A block carries no check of its own: decrypted with another password's key it is
    // stored as it comes out (only the login decides whether the key is right).
    auto d = LoggedIn();
    const Bytes plain = Pattern(T::kQgateCfgSize);
    // Same MAC and vector, different password: the key alone differs. CFB turns any input into
    // output of the same length, so a wrong key causes no error.
    const Bytes cipher = Encrypt(DeviceKeyOf(kMac, "another password"), plain);
    ASSERT_EQ(d->StoreEncryptedBlock(0x80CF, Header(0x80CF), cipher), TZK_STORE_OK);
    EXPECT_NE(Bytes(d->QgateCfg.begin(), d->QgateCfg.end()), plain);
}

TEST(TarnholmBlocks, PtpUnicastTableGoesWhereItsIndexSays)
{
    auto d = LoggedIn();
    // The waiter key is 262 plus the table index, so index 3 wakes 265. The second waiter shows
    // that the base key is not woken as well.
    Waiter woken(*d, 265);
    Waiter other(*d, 262);
    Bytes plain = Pattern(T::kPtpUnicastTableSize);
    // Byte 4 of the decrypted table is its index. It is encrypted with the rest, so it can be read
    // only after decryption.
    plain[4] = 3;
    ASSERT_EQ(d->StoreTarnholmReply(0x80D6, Header(0x80D6), Encrypt(DeviceKeyOf(kMac, kPassword), plain)),
              TZK_STORE_OK);
    EXPECT_EQ(Bytes(d->PtpUnicast[3].begin(), d->PtpUnicast[3].end()), plain);
    EXPECT_TRUE(woken.Woken());
    EXPECT_FALSE(other.Woken());
    for (size_t k : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_TRUE(AllZero(d->PtpUnicast[k])) << k;

    // The indexes run from 0 to 7. Index 8 must be refused before anything is written, and 262 + 8
    // = 270 must stay asleep.
    plain[4] = 8;
    Waiter none(*d, 270);
    EXPECT_EQ(d->StorePtpUnicastTable(Header(0x80D6), Encrypt(DeviceKeyOf(kMac, kPassword), plain)),
              TZK_STORE_REFUSED);
    EXPECT_FALSE(none.Woken());
}

// The guard word in front of a decrypted download or production payload.
Bytes Guarded(size_t n, uint32_t guard = CMD_GUARD_WORD)
{
    // The guard word replaces the first four pattern bytes, big-endian, so `n` must be at least 4.
    // The fields of a record begin at offset 4.
    Bytes p = Pattern(n);
    corva::setBe32(p, 0, guard);
    return p;
}

TEST(TarnholmDownload, ModuleAndNextBlockRequestsAreConvertedAndGuardChecked)
{
    auto d = LoggedIn();
    const auto key = DeviceKeyOf(kMac, kPassword);

    // After the guard word come two 16-bit numbers at 4 and 6, three version bytes from 8, and the
    // block size at 11, which makes 13 bytes.
    Bytes module = Guarded(13);
    corva::setBe16(module, 4, 0x0812);
    corva::setBe16(module, 6, 0x0003);
    module[8] = 2;
    module[9] = 5;
    module[10] = 7;
    corva::setBe16(module, 11, 1024);
    Waiter moduleWaiter(*d, 98);
    ASSERT_EQ(d->StoreTarnholmReply(0x8062, Header(0x8062), Encrypt(key, module)), TZK_STORE_OK);
    EXPECT_EQ(d->ModuleRequestRecord.moduleFamilyId, 0x0812);
    EXPECT_EQ(d->ModuleRequestRecord.moduleProductId, 3);
    EXPECT_EQ(d->ModuleRequestRecord.bootLoaderVersion, (std::array<uint8_t, 3>{2, 5, 7}));
    EXPECT_EQ(d->ModuleRequestRecord.blockSize, 1024);
    EXPECT_TRUE(moduleWaiter.Woken());

    Bytes next = Guarded(7);
    next[4] = 2;
    // The two bytes differ, so a missed conversion would show as 0x0201.
    corva::setBe16(next, 5, 0x0102);
    Waiter nextWaiter(*d, 82);
    ASSERT_EQ(d->StoreTarnholmReply(0x8052, Header(0x8052), Encrypt(key, next)), TZK_STORE_OK);
    EXPECT_EQ(d->NextBlock.repeatCount, 2);
    EXPECT_EQ(d->NextBlock.requestedBlock, 0x0102);
    EXPECT_TRUE(nextWaiter.Woken());

    // Reply 0x8053 updates BootLoaderVersion, the same field that the announcement fills.
    Bytes config = Guarded(7);
    config[4] = 4;
    config[5] = 0;
    config[6] = 11;
    ASSERT_EQ(d->StoreTarnholmReply(0x8053, Header(0x8053), Encrypt(key, config)), TZK_STORE_OK);
    EXPECT_EQ(d->BootLoaderVersion, (std::array<uint8_t, 3>{4, 0, 11}));

    // A wrong guard word: nothing kept, nobody woken.
    Bytes bad = Guarded(7, 0x12345678u);
    // Differs from the repeat count of 2 held by now, so a store in spite of the guard word would
    // be seen.
    bad[4] = 9;
    // A fresh waiter is needed: the earlier one for key 82 is already set and could not show a
    // second wake-up.
    Waiter badWaiter(*d, 82);
    EXPECT_EQ(d->StoreNextBlockRequest(Header(0x8052), Encrypt(key, bad)), TZK_STORE_REFUSED);
    EXPECT_EQ(d->NextBlock.repeatCount, 2);
    EXPECT_FALSE(badWaiter.Woken());
}

TEST(TarnholmDownload, ProductionTestBlockNeedsItsGuardWord)
{
    auto d = LoggedIn();
    const auto key = DeviceKeyOf(kMac, kPassword);
    Waiter waiter(*d, 224);
    // The length and the key are right and the guard word alone is wrong. The same waiter then
    // serves the good reply, so the refusal must leave it registered.
    EXPECT_EQ(d->StoreProductionTest(Header(0x80E0), Encrypt(key, Guarded(114, 0x5AA5A55Bu))), TZK_STORE_REFUSED);
    EXPECT_TRUE(AllZero(d->ProductionTest));
    EXPECT_FALSE(waiter.Woken());

    const Bytes good = Guarded(114);
    ASSERT_EQ(d->StoreTarnholmReply(0x80E0, Header(0x80E0), Encrypt(key, good)), TZK_STORE_OK);
    // The block is kept whole, with the guard word in its first four bytes.
    EXPECT_EQ(Bytes(d->ProductionTest.begin(), d->ProductionTest.end()), good);
    EXPECT_TRUE(waiter.Woken());
}

TEST(TarnholmReplies, CodesOfOtherClassesAreNotHandledHere)
{
    T d(2072);
    // Long enough for the replies this class stores, so the length cannot be the cause. 0x80CD
    // lies between two handled codes, and 0x80E1 follows the last one.
    const Bytes any(1000, 0);
    for (uint16_t code : {0x8001, 0x800D, 0x80CD, 0x80C9, 0x80E1}) {
        EXPECT_FALSE(T::IsTarnholmReply(code)) << code;
        EXPECT_EQ(d.StoreTarnholmReply(code, Header(code), any), TZK_STORE_NOT_HANDLED) << code;
    }
    for (uint16_t code : {0x8052, 0x8053, 0x8062, 0x80CC, 0x80CE, 0x80D5, 0x80D6, 0x80D7, 0x80DF, 0x80E0})
        EXPECT_TRUE(T::IsTarnholmReply(code)) << code;
}

// ---------------------------------------------------------------------------------
// comparisons and copies

TEST(TarnholmQgate, EntriesCompareByTheirKind)
{
    T a(2072);
    T b(2072);
    // The block is four bytes followed by four entries of 61 bytes, 248 in all. The entry at index
    // 2 starts at 126.
    const size_t entry = 4 + 61 * 2;  // the third port
    // Gives both objects the same contents again, so a probe sees just the one change it makes.
    auto reset = [&] {
        const Bytes p = Pattern(T::kQgateCfgSize);
        std::copy(p.begin(), p.end(), a.QgateCfg.begin());
        std::copy(p.begin(), p.end(), b.QgateCfg.begin());
    };
    struct Probe {
        uint8_t kind;
        size_t entryByte;  // SIZE_MAX: block byte 2
        bool equal;
    };
    // What counts depends on the entry's kind. For kind 1, a change in byte 8, 9 or 49 makes the
    // blocks unequal, while 2, 7, 50 and 60 are ignored; for kind 2, bytes 2 and 5 count. Kind 4
    // heeds byte 2 but not 3, and kind 5 byte 2 but not 7. Block byte 2, ahead of the entries,
    // takes no part.
    const Probe probes[] = {
        {1, 0, false}, {1, 1, false}, {1, 2, true},  {1, 7, true},  {1, 8, false}, {1, 9, false},
        {1, 49, false}, {1, 50, true}, {1, 60, true},  {2, 2, false}, {2, 5, false}, {3, 6, false},
        {3, 7, false}, {4, 2, false}, {4, 3, true},  {5, 2, false}, {5, 7, true},  {1, SIZE_MAX, true},
    };
    for (const Probe& p : probes) {
        reset();
        // The kind is set in both objects before the change, so that they agree on which bytes
        // matter.
        a.QgateCfg[entry + 1] = p.kind;
        b.QgateCfg[entry + 1] = p.kind;
        const size_t at = p.entryByte == SIZE_MAX ? 2 : entry + p.entryByte;
        // Flipping a bit always changes the byte, whatever the pattern put there.
        b.QgateCfg[at] ^= 0x40;
        // Overrides the flip with the next kind, so kind 1 is compared with kind 2 and not with an
        // arbitrary value.
        if (p.entryByte == 1)  // changing the kind itself
            b.QgateCfg[at] = static_cast<uint8_t>(p.kind + 1);
        EXPECT_EQ(a.IsQgateEqual(b), p.equal) << "kind " << int(p.kind) << " entry byte " << p.entryByte;
    }
}

TEST(TarnholmConfiguration, CopyTakesBlocksTablesAndKeyButNotPasswordOrStatus)
{
    auto live = LoggedIn();
    const Bytes pattern = Pattern(1000);
    // Copies as many bytes as the block holds, so the 1000 pattern bytes must cover the largest
    // block filled here, the 917 bytes of PtpCfg.
    auto fill = [&](auto& block) { std::copy_n(pattern.begin(), block.size(), block.begin()); };
    fill(live->QgateCfg);
    fill(live->NetCfg);
    fill(live->NtpClientCfg);
    fill(live->NtpServerCfg);
    fill(live->NtpAuthServer);
    fill(live->NtpAuthClient);
    fill(live->PtpCfg);
    fill(live->User2Cfg);
    fill(live->RefPriCfg);
    for (auto& t : live->PtpUnicast)
        fill(t);
    live->TarnholmOptions[0] = TARNHOLM_OPTION_PTP;
    live->OptionExtension[3] = 7;
    // These three are filled so that their absence from the copy can be seen.
    fill(live->Status217);
    fill(live->ProductionTest);
    live->NextBlock.requestedBlock = 9;

    T copy(2072);
    ASSERT_TRUE(copy.CopyConfiguration(*live));
    EXPECT_TRUE(copy.IsConfigurationEqual(*live));
    EXPECT_FALSE(copy.IsConfigurationDifferent(*live));
    // The key travels with the configuration while the password stays behind, so the copy holds a
    // key without a password to derive it from.
    EXPECT_TRUE(copy.KeyStore == live->KeyStore);
    EXPECT_EQ(copy.GetPassword(), "");
    EXPECT_TRUE(AllZero(copy.Status217));
    EXPECT_TRUE(AllZero(copy.ProductionTest));
    EXPECT_EQ(copy.NextBlock.requestedBlock, 0);

    // Each member the comparison covers is seen on its own.
    const std::vector<std::function<void(T&)>> changes = {
        [](T& d) { d.TarnholmOptions[7] ^= 1; },  [](T& d) { d.OptionExtension[0] ^= 1; },
        [](T& d) { d.QgateCfg[0] ^= 1; },         [](T& d) { d.NetCfg[901] ^= 1; },
        [](T& d) { d.NtpClientCfg[314] ^= 1; },   [](T& d) { d.NtpServerCfg[82] ^= 1; },
        [](T& d) { d.NtpAuthServer[585] ^= 1; },  [](T& d) { d.NtpAuthClient[585] ^= 1; },
        [](T& d) { d.PtpCfg[916] ^= 1; },         [](T& d) { d.User2Cfg[264] ^= 1; },
        [](T& d) { d.RefPriCfg[147] ^= 1; },      [](T& d) { d.PtpUnicast[7][210] ^= 1; },
        [](T& d) { d.KeyStore.Clear(); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A new copy for each change, so that no earlier difference can hide a member the
        // comparison misses.
        T changed(2072);
        ASSERT_TRUE(changed.CopyConfiguration(*live));
        changes[i](changed);
        EXPECT_FALSE(changed.IsConfigurationEqual(*live)) << "change " << i;
    }

    // Status and password take no part.
    T other(2072);
    ASSERT_TRUE(other.CopyConfiguration(*live));
    // The key was copied and setting a password leaves it as it is, so the two objects still
    // compare equal.
    other.Status215[0] ^= 1;
    ASSERT_EQ(other.SetPassword("different"), CV_PASSWORD_OK);
    EXPECT_TRUE(other.IsConfigurationEqual(*live));
}

TEST(TarnholmConfiguration, AMasterClockObjectIsNeverEqual)
{
    T d(2072);
    // Built with the same family number, so the difference in class alone has to make the two
    // unequal.
    CTzk1000NetAppliance clock(2072);
    EXPECT_FALSE(d.IsConfigurationEqual(clock));
    EXPECT_TRUE(d.IsConfigurationDifferent(clock));
    // Copying from one takes its master-clock part only.
    clock.Cfg0[5] = 42;
    // The copy still succeeds, and Cfg0 arrives because both classes have that part.
    ASSERT_TRUE(d.CopyConfiguration(clock));
    EXPECT_EQ(d.Cfg0[5], 42);
}

}  // namespace
