/*
 * Recognises a packet by the magic pair in its first eight bytes, converts the fixed headers
 * between structs and wire bytes, and XORs data with a repeating key stream. The receive globals
 * feed the parameterless ClassifyPacket; the kind it returns tells a caller which header reader
 * fits, since the readers do not compare the magic themselves. Writers and readers of one header
 * use the same offsets and byte orders, so an offset changed in one must be changed in the other.
 * Scrambling is independent of both and keeps only a per-thread cache.
 */
#include "corvalink/packets.h"

#include "corvalink/device_constants.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace corva;

uint8_t CV_ReceiveBuffer[CV_RECEIVE_BUFFER_SIZE];
// Zero until a packet has been placed in the buffer, so ClassifyPacket answers CV_PACKET_UNKNOWN
// before the first one.
size_t CV_ReceiveLength = 0;
uint16_t CV_SenderTag = 0;

namespace {

// The order applies inside each word, not to the sequence of the words: bytes 67 3F B1 23 give
// 0x673FB123 read big-endian and 0x23B13F67 read little-endian. `out` is assigned only when both
// words could be read, so a short span leaves it as it was.
bool ReadMagic(ConstByteSpan r, ByteOrder order, CV_MagicPair& out)
{
    const auto w1 = order == ByteOrder::Big ? tryBe32(r, 0) : tryLe32(r, 0);
    const auto w2 = order == ByteOrder::Big ? tryBe32(r, 4) : tryLe32(r, 4);
    if (!w1 || !w2)
        return false;
    out = {*w1, *w2};
    return true;
}

void WriteMagic(ByteSpan out, const CV_MagicPair& magic)
{
    setBe32(out, 0, magic.word1);
    setBe32(out, 4, magic.word2);
}

}  // namespace

CV_PacketKind ClassifyPacket()
{
    // The length is capped at the buffer size, so a larger CV_ReceiveLength cannot make the
    // classifier look past the array.
    const size_t length =
        CV_ReceiveLength < CV_RECEIVE_BUFFER_SIZE ? CV_ReceiveLength : CV_RECEIVE_BUFFER_SIZE;
    return ClassifyPacket(CV_ReceiveBuffer, length);
}

CV_PacketKind ClassifyPacket(const uint8_t* data, size_t length)
{
    // Every kind's fields are read from its header, so a buffer shorter than the
    // header is not a packet of that kind, whatever its first bytes say.
    if (data == nullptr || length < CV_HEADER_LENGTH)
        return CV_PACKET_UNKNOWN;
    const ConstByteSpan r(data, length);
    CV_MagicPair host, net;
    // Both results can be ignored: the length check above guarantees 44 bytes, and the pairs need
    // only eight.
    ReadMagic(r, ByteOrder::Little, host);
    ReadMagic(r, ByteOrder::Big, net);

    // This pair is tested in network order only; its little-endian form matches no test and ends
    // as unknown.
    if (net == CV_TarnholmMagic)
        return CV_PACKET_TARNHOLM;
    if (host == CV_StandardMagic)
        return CV_PACKET_STANDARD_HOST;
    if (net == CV_StandardMagic)
        return CV_PACKET_STANDARD_NETWORK;
    if (host == CV_DigitControlMagic)
        return CV_PACKET_DIGITS_HOST;
    if (net == CV_DigitControlMagic)
        return CV_PACKET_DIGITS_NETWORK;
    // The check at the top covers only the 44-byte headers. A 48-byte packet with the programming
    // magic passes that one, fails here and is reported as unknown.
    if (length >= CV_PROGRAMMING_HEADER_LENGTH) {
        if (host == CV_ProgrammingMagic)
            return CV_PACKET_PROGRAMMING_HOST;
        if (net == CV_ProgrammingMagic)
            return CV_PACKET_PROGRAMMING_NETWORK;
    }
    return CV_PACKET_UNKNOWN;
}

namespace {

// The scrambler's key stream: the table byte and a counter running 1-253, both restarting
// at every packet, repeat together every 17 x 253 bytes. One period of it is worked out
// per table and thread, so that a packet is only XORed with it (a burst of replies is
// unscrambled as fast as it is read).
constexpr size_t kScramblerPeriod = kScramblerTableSize * 253;

// The cache is checked by comparing the table's contents, so a changed table rebuilds the stream
// at the next call. The reference points into thread-local storage: use it on the calling thread
// only, and not beyond a call there with another table.
const std::array<uint8_t, kScramblerPeriod>& ScramblerStream(const ScramblerTableBytes& table)
{
    thread_local ScramblerTableBytes streamTable{};
    thread_local std::array<uint8_t, kScramblerPeriod> stream{};
    thread_local bool made = false;
    if (!made || streamTable != table) {
        size_t index = 0;
        unsigned counter = 1;
        // Index and counter wrap independently: byte 0 is table[0] ^ 1, byte 17 is table[0] ^ 18,
        // and byte 253 is table[15] ^ 1. As 17 and 253 share no factor, both are back at their
        // start only after 4301 bytes.
        for (uint8_t& b : stream) {
            b = static_cast<uint8_t>(table[index] ^ counter);
            index = index == kScramblerTableSize - 1 ? 0 : index + 1;
            counter = counter == 253 ? 1 : counter + 1;
        }
        streamTable = table;
        made = true;
    }
    return stream;
}

// Eight bytes at a time: a byte at a time costs several times as much, and every
// first-generation reply of a burst passes here.
void XorWithKey(uint8_t* bytes, const uint8_t* key, size_t n)
{
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t word = 0;
        uint64_t keyWord = 0;
        // memcpy allows bytes and key at any alignment. Word byte order does not matter, because
        // XOR works on each byte separately and the word is stored back the way it was loaded.
        std::memcpy(&word, bytes + i, sizeof word);
        std::memcpy(&keyWord, key + i, sizeof keyWord);
        word ^= keyWord;
        std::memcpy(bytes + i, &word, sizeof word);
    }
    // The remaining 0 to 7 bytes: for n = 20, two words cover 16 bytes and this loop the last
    // four.
    for (; i < n; ++i)
        bytes[i] ^= key[i];
}

}  // namespace

void ScramblePacket(uint8_t* bytes, size_t length)
{
    if (bytes == nullptr)
        return;
    const std::array<uint8_t, kScramblerPeriod>& stream = ScramblerStream(ScramblerTable());
    // Each round starts again at stream byte 0, which is right only because a full round is
    // exactly one period. 5000 bytes go as 4301 and then 699; splitting at another size would
    // break the key sequence.
    for (size_t done = 0; done < length;) {
        const size_t n = std::min(length - done, kScramblerPeriod);
        XorWithKey(bytes + done, stream.data(), n);
        done += n;
    }
}

// --- standard / display digits -----------------------------------------------------

bool CV_WriteStandardHeader(const CV_StandardHeader& h, ByteSpan out)
{
    if (out.size() < CV_HEADER_LENGTH)
        return false;
    // The last field written is byte 34, so this is what makes bytes 35-43 zero.
    setZero(out, 0, CV_HEADER_LENGTH);
    WriteMagic(out, h.magic);
    setBe16(out, 8, h.senderTag);
    setBe16(out, 10, h.command);
    setBe32(out, 12, h.familyId);
    setBe32(out, 16, h.deviceId);
    setMac(out, 20, h.mac);
    setBe32(out, 26, h.interfaceAddress);
    setBe32(out, 30, h.netmask);
    setU8(out, 34, h.flags);
    return true;
}

std::optional<CV_StandardHeader> CV_ReadStandardHeader(ConstByteSpan in)
{
    if (in.size() < CV_HEADER_LENGTH)
        return std::nullopt;
    CV_StandardHeader h;
    // The magic is stored without a check, and this and the other numbers are read big-endian even
    // if the packet was classified as host order.
    ReadMagic(in, ByteOrder::Big, h.magic);
    h.senderTag = be16(in, 8);
    h.command = be16(in, 10);
    h.familyId = be32(in, 12);
    h.deviceId = be32(in, 16);
    h.mac = mac(in, 20);
    h.interfaceAddress = be32(in, 26);
    h.netmask = be32(in, 30);
    h.flags = u8(in, 34);
    return h;
}

// --- newer platform -----------------------------------------------------------------

bool CV_WriteTarnholmHeader(const CV_TarnholmHeader& h, ByteSpan out)
{
    if (out.size() < CV_HEADER_LENGTH)
        return false;
    setZero(out, 0, CV_HEADER_LENGTH);
    WriteMagic(out, h.magic);
    setBe16(out, 8, h.command);
    setMac(out, 10, h.mac);
    // The IV fills bytes 16-31; bytes 32-43 keep the zeros set above.
    setBytes(out, 16, h.iv.data(), h.iv.size());
    return true;
}

std::optional<CV_TarnholmHeader> CV_ReadTarnholmHeader(ConstByteSpan in)
{
    if (in.size() < CV_HEADER_LENGTH)
        return std::nullopt;
    CV_TarnholmHeader h;
    ReadMagic(in, ByteOrder::Big, h.magic);
    h.command = be16(in, 8);
    h.mac = mac(in, 10);
    getBytes(in, 16, h.iv.data(), h.iv.size());
    return h;
}

// --- programming --------------------------------------------------------------------

bool CV_WriteProgrammingHeader(const CV_ProgrammingHeader& h, ByteSpan out)
{
    if (out.size() < CV_PROGRAMMING_HEADER_LENGTH)
        return false;
    setZero(out, 0, CV_PROGRAMMING_HEADER_LENGTH);
    WriteMagic(out, h.magic);
    setBe16(out, 8, h.command);
    setBe32(out, 10, h.familyId);
    setBe32(out, 14, h.deviceId);
    // Little-endian, unlike the fields around it: 0x01020304 goes out as 04 03 02 01. The serial
    // number below is the same, and the reader mirrors both.
    setLe32(out, 18, h.deviceAddress);
    setMac(out, 22, h.mac);
    setBe32(out, 28, h.interfaceAddress);
    setBe32(out, 32, h.netmask);
    setLe32(out, 36, h.serialNumber);
    // Byte 40 is skipped and stays zero, as do bytes 42-51.
    setU8(out, 41, h.route);
    return true;
}

std::optional<CV_ProgrammingHeader> CV_ReadProgrammingHeader(ConstByteSpan in)
{
    if (in.size() < CV_PROGRAMMING_HEADER_LENGTH)
        return std::nullopt;
    CV_ProgrammingHeader h;
    ReadMagic(in, ByteOrder::Big, h.magic);
    h.command = be16(in, 8);
    h.familyId = be32(in, 10);
    h.deviceId = be32(in, 14);
    h.deviceAddress = le32(in, 18);
    h.mac = mac(in, 22);
    h.interfaceAddress = be32(in, 28);
    h.netmask = be32(in, 32);
    h.serialNumber = le32(in, 36);
    h.route = u8(in, 41);
    return h;
}

std::optional<CV_DeviceProgrammingHeader> CV_ReadDeviceProgrammingHeader(ConstByteSpan in)
{
    if (in.size() < CV_PROGRAMMING_HEADER_LENGTH)
        return std::nullopt;
    CV_DeviceProgrammingHeader h;
    // Little-endian here, where CV_ReadProgrammingHeader reads the same offset big-endian: bytes
    // 03 80 are command 0x8003 in this reader and 0x0380 in the other. The reader must therefore
    // be chosen by who sent the packet, not by the order of its magic.
    h.command = le16(in, 8);
    h.familyId = le32(in, 10);
    h.deviceId = le32(in, 14);
    h.mac = mac(in, 22);
    // The other seven bits of the byte are masked off and do not affect the flag.
    h.flagBit0 = (u8(in, 42) & 0x01) != 0;
    return h;
}
