// The device key, encrypted newer-platform requests and decrypted replies. The expected
// values are computed here with OpenSSL's own one-shot calls, apart from the library's
// payload cipher.
#include <cstring>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include "corvalink/bytefields.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "senders_support.h"

namespace {

using namespace senders_test;

const corva::MacAddress kMac = {0x02, 0x51, 0xC6, 0x33, 0x64, 0x0B};

// The MAC is the HMAC key and the password the message, not the other way round. SHA-256 gives 32
// bytes, the size an AES-256 key needs.
DeviceKey ExpectedKey(const corva::MacAddress& mac, const std::string& password)
{
    DeviceKey key{};
    unsigned length = 0;
    HMAC(EVP_sha256(), mac.data(), static_cast<int>(mac.size()), reinterpret_cast<const uint8_t*>(password.data()),
         password.size(), key.data(), &length);
    EXPECT_EQ(length, 32u);
    return key;
}

// One routine for both directions: the last argument of EVP_CipherInit_ex chooses encryption with
// 1 and decryption with 0.
Bytes Cfb(bool encrypt, const DeviceKey& key, const uint8_t* iv, const Bytes& in)
{
    // The spare 16 bytes are one AES block, the most OpenSSL may write beyond the input length.
    // The resize at the end brings the result back to what was written, in CFB the input length.
    Bytes out(in.size() + 16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key.data(), iv, encrypt ? 1 : 0), 1);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// A request payload as the builders lay it out: the guard word little-endian, then data.
Bytes GuardedPayload()
{
    // 47 bytes are two AES blocks and 15 more, so a partial last block is covered. The text's 31
    // characters fill bytes 12 to 42, and the last 4 stay zero.
    Bytes p(47, 0);
    corva::setLe32(p, 0, CMD_GUARD_WORD);
    const char challenge[] = "a challenge text of some length";
    // sizeof counts the terminating zero, 32 in all, so the 1 taken off leaves the characters
    // alone.
    std::memcpy(p.data() + 12, challenge, sizeof challenge - 1);
    return p;
}

class SecureSend : public RecordedSends {
protected:
    void SetUp() override
    {
        RecordedSends::SetUp();
        device_.SetMacAddress(kMac.data());
        device_.ShortId = CNetAppliance::ShortIdOf(kMac.data());
        device_.IpAddress = Ip("192.0.2.11");
        ethA_ = Network("ethA", "192.0.2.1", "255.255.255.0");
    }
    CNetAppliance device_;
    CNetInterface* ethA_ = nullptr;
};

TEST_F(SecureSend, DeviceKeyIsTheHmacOfThePasswordUnderTheMac)
{
    ASSERT_EQ(CV_SetDeviceKey(&device_, "correct horse"), CV_SEND_OK);
    EXPECT_TRUE(device_.KeyStore.IsSet());
    EXPECT_EQ(device_.KeyStore.Length(), 32u);
    EXPECT_EQ(device_.KeyStore.Bytes(), ExpectedKey(kMac, "correct horse"));
    // The empty password is a password too.
    ASSERT_EQ(CV_SetDeviceKey(&device_, ""), CV_SEND_OK);
    // An empty password still gives a full 32-byte key, which is not the same as having no key. A
    // null password, below, is refused.
    EXPECT_EQ(device_.KeyStore.Bytes(), ExpectedKey(kMac, ""));
    EXPECT_EQ(CV_SetDeviceKey(nullptr, "x"), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(CV_SetDeviceKey(&device_, nullptr), CV_SEND_BAD_ARGUMENT);
}

TEST_F(SecureSend, EncryptedPayloadOpensWithTheDerivedKeyAndTheVectorInTheHeader)
{
    ASSERT_EQ(CV_SetDeviceKey(&device_, "s3cret"), CV_SEND_OK);
    const Bytes plain = GuardedPayload();
    // The same payload goes out twice so that the two vectors can be compared at the end.
    ASSERT_EQ(CV_SendSecureCommand(ethA_, TRANSPORT_KIND_SAME_SUBNET, &device_, 200, plain.data(), plain.size()),
              CV_SEND_OK);
    ASSERT_EQ(CV_SendSecureCommand(ethA_, TRANSPORT_KIND_SAME_SUBNET, &device_, 200, plain.data(), plain.size()),
              CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(Describe(sent_[0]), "ethA unicast newer 192.0.2.11:6310");

    const DeviceKey key = ExpectedKey(kMac, "s3cret");
    for (const Sent& s : sent_) {
        ASSERT_EQ(s.bytes.size(), CV_HEADER_LENGTH + plain.size());
        const auto h = CV_ReadTarnholmHeader(s.bytes);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->command, 200);
        EXPECT_EQ(h->mac, kMac);
        EXPECT_NE(h->iv, PayloadIv{});
        // The header with its vector travels in clear and only what follows it is encrypted, so
        // the cipher text starts at CV_HEADER_LENGTH.
        const Bytes cipher(s.bytes.begin() + CV_HEADER_LENGTH, s.bytes.end());
        EXPECT_NE(cipher, plain);
        // Opened with the test's own key and cipher calls, so a mistake shared by the library's
        // encryption and decryption would still be noticed.
        EXPECT_EQ(Cfb(false, key, h->iv.data(), cipher), plain);
    }
    // A fresh vector every time.
    EXPECT_NE(CV_ReadTarnholmHeader(sent_[0].bytes)->iv, CV_ReadTarnholmHeader(sent_[1].bytes)->iv);
}

TEST_F(SecureSend, WithoutAKeyNothingIsSent)
{
    const Bytes plain = GuardedPayload();
    // The log is searched from this mark on, so a matching line from an earlier test cannot
    // satisfy the check.
    const size_t mark = testlog::Mark();
    EXPECT_EQ(CV_SendSecureCommand(ethA_, 1, &device_, 200, plain.data(), plain.size()), CV_SEND_NO_KEY);
    EXPECT_EQ(CV_SendSecureCommand(ethA_, 1, nullptr, 200, plain.data(), plain.size()), CV_SEND_BAD_ARGUMENT);
    EXPECT_TRUE(sent_.empty());
    // The log names the device by the last four bytes of kMac.
    EXPECT_TRUE(testlog::HasLine(mark, "CV_SendSecureCommand - device C6:33:64:0B has no key, nothing sent"))
        << testlog::Since(mark);
}

TEST_F(SecureSend, FailedRandomGeneratorOrCipherSendsNothing)
{
    BrokenContext broken;
    ASSERT_TRUE(broken.ok());
    // The key is set while both contexts still work, because deriving it uses the cipher context
    // too, as the failed derivation further down shows.
    ASSERT_EQ(CV_SetDeviceKey(&device_, "s3cret"), CV_SEND_OK);
    const Bytes plain = GuardedPayload();

    const size_t mark = testlog::Mark();
    // Only the random source is broken here, so the failure must come from making the vector,
    // before any encryption.
    CV_RandomLibContext = broken.get();
    EXPECT_EQ(CV_SendSecureCommand(ethA_, 0x37, &device_, 200, plain.data(), plain.size()), CV_SEND_CRYPTO_FAILED);
    EXPECT_TRUE(sent_.empty());
    EXPECT_NE(testlog::Since(mark).find("CV_SendSecureCommand - no random initialisation vector"), std::string::npos);
    // Put back before the cipher is broken; otherwise the vector would fail first again and the
    // encryption failure would not be reached.
    CV_RandomLibContext = nullptr;

    CV_CipherLibContext = broken.get();
    EXPECT_EQ(CV_SendSecureCommand(ethA_, 0x37, &device_, 200, plain.data(), plain.size()), CV_SEND_CRYPTO_FAILED);
    EXPECT_TRUE(sent_.empty());
    EXPECT_NE(testlog::Since(mark).find("CV_SendSecureCommand - payload encryption failed"), std::string::npos);

    // A failed derivation leaves no key behind, not even the previous one.
    EXPECT_EQ(CV_SetDeviceKey(&device_, "other"), CV_SEND_CRYPTO_FAILED);
    EXPECT_FALSE(device_.KeyStore.IsSet());
    EXPECT_EQ(device_.KeyStore.Bytes(), DeviceKey{});
    CV_CipherLibContext = nullptr;
    // The cipher works again at this point, so the answer "no key" shows that the key itself is
    // gone and not that encryption failed.
    EXPECT_EQ(CV_SendSecureCommand(ethA_, 0x37, &device_, 200, plain.data(), plain.size()), CV_SEND_NO_KEY);
    EXPECT_TRUE(sent_.empty());
}

class DecryptReply : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        device_.SetMacAddress(kMac.data());
    }
    void TearDown() override
    {
        // The receive length and the cipher context are global, so both are put back for whichever
        // test comes next.
        CV_ReceiveLength = 0;
        CV_CipherLibContext = nullptr;
    }
    // Puts an encrypted reply into the receive buffer; returns where its payload is.
    const uint8_t* Receive(const DeviceKey& key, const Bytes& plain)
    {
        // CV_DecryptPayload is not handed a vector; it takes it from the header in the global
        // receive buffer. A whole packet therefore has to be laid out there first.
        CV_TarnholmHeader h;
        // 0x80C9 is 0x8000 plus 201, the same form as the reply 0x806E to request 110.
        h.command = 0x80C9;
        h.mac = kMac;
        for (size_t i = 0; i < h.iv.size(); ++i)
            h.iv[i] = static_cast<uint8_t>(17 * i + 3);
        EXPECT_TRUE(CV_WriteTarnholmHeader(h, corva::ByteSpan(CV_ReceiveBuffer, CV_RECEIVE_BUFFER_SIZE)));
        const Bytes cipher = Cfb(true, key, h.iv.data(), plain);
        std::memcpy(CV_ReceiveBuffer + CV_HEADER_LENGTH, cipher.data(), cipher.size());
        // The length covers the header as well, since a length shorter than a header makes
        // decryption refuse.
        CV_ReceiveLength = CV_HEADER_LENGTH + cipher.size();
        // This points into the shared buffer, so it holds only until the next packet is put there.
        return CV_ReceiveBuffer + CV_HEADER_LENGTH;
    }
    CNetAppliance device_;
};

TEST_F(DecryptReply, OpensWithTheKeyAndTheReceivedVector)
{
    ASSERT_EQ(CV_SetDeviceKey(&device_, "pw"), CV_SEND_OK);
    const Bytes plain = GuardedPayload();
    const uint8_t* cipher = Receive(ExpectedKey(kMac, "pw"), plain);
    // Filled with 0xEE so that an output left untouched cannot pass for a result.
    Bytes out(plain.size(), 0xEE);
    ASSERT_EQ(CV_DecryptPayload(&device_, cipher, plain.size(), out.data()), CV_SEND_OK);
    EXPECT_EQ(out, plain);
}

TEST_F(DecryptReply, FailuresLeaveZerosNotStaleBytes)
{
    const Bytes plain = GuardedPayload();
    const uint8_t* cipher = Receive(ExpectedKey(kMac, "pw"), plain);
    Bytes out(plain.size(), 0xEE);
    // No key yet.
    EXPECT_EQ(CV_DecryptPayload(&device_, cipher, plain.size(), out.data()), CV_SEND_NO_KEY);
    EXPECT_EQ(out, Bytes(plain.size(), 0));
    ASSERT_EQ(CV_SetDeviceKey(&device_, "pw"), CV_SEND_OK);
    // No complete header in the receive buffer.
    out.assign(plain.size(), 0xEE);
    // One byte short of a header is the nearest length that must be refused; the vector could not
    // be trusted to be complete.
    CV_ReceiveLength = CV_HEADER_LENGTH - 1;
    EXPECT_EQ(CV_DecryptPayload(&device_, cipher, plain.size(), out.data()), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(out, Bytes(plain.size(), 0));
    // Restored so that the next case fails in the cipher and not again on the length.
    CV_ReceiveLength = CV_HEADER_LENGTH + plain.size();
    // The cipher fails.
    BrokenContext broken;
    ASSERT_TRUE(broken.ok());
    CV_CipherLibContext = broken.get();
    out.assign(plain.size(), 0xEE);
    EXPECT_EQ(CV_DecryptPayload(&device_, cipher, plain.size(), out.data()), CV_SEND_CRYPTO_FAILED);
    EXPECT_EQ(out, Bytes(plain.size(), 0));
    CV_CipherLibContext = nullptr;
    // No device.
    out.assign(plain.size(), 0xEE);
    // With no device there is no key to look up, yet the output is still cleared, so a caller who
    // ignores the result reads zeros.
    EXPECT_EQ(CV_DecryptPayload(nullptr, cipher, plain.size(), out.data()), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(out, Bytes(plain.size(), 0));
}

}  // namespace
