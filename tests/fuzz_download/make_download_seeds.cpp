// Writes the seed inputs of the `download` fuzz target: real download-protocol exchanges
// as devices send them (announcement, configuration, options and module requests, block
// requests, completion, acknowledgements), with the magic pair in either byte order,
// each wrapped in the target's input format (set-up byte, then length-prefixed packets).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Version = std::array<uint8_t, 3>;

// Assembles download packets byte by byte with its own writers and saves them as sequences for the
// target in download_fuzz.cpp. Packet lays down the common part; Announcement, Block, Module and
// Ack call it and fill in what follows, Cut shortens a finished packet, and Write stores a
// sequence behind its set-up byte. Magic affects only the first eight bytes, and the other fields
// keep their own byte order. The target feeds a file's packets to one object in turn, so their
// order and their shared MAC decide which states are reached.
enum class Magic { Network, Host };

// The target gives its object the MAC of the first packet long enough to hold one. With kOtherMac
// it flips the lowest bit of the last byte, so 0C becomes 0D and these packets no longer match.
constexpr std::array<uint8_t, 6> kMac{0x02, 0x51, 0x56, 0x0A, 0x0B, 0x0C};

void Le32(Bytes& p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Be32(Bytes& p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The length must be at least 43, as byte 42 is written; message-specific data starts at offset
// 52.
Bytes Packet(uint16_t code, size_t length, Magic magic, uint32_t serial = 1234567,
             std::array<uint8_t, 6> mac = kMac)
{
    Bytes p(length, 0);
    if (magic == Magic::Network) {
        Be32(p, 0, 0x32A481C9);
        Be32(p, 4, 0x09A51FE2);
    } else {
        Le32(p, 0, 0x32A481C9);
        Le32(p, 4, 0x09A51FE2);
    }
    // The code is little-endian whatever the magic's order: 83 becomes 53 00.
    p[8] = static_cast<uint8_t>(code);
    p[9] = static_cast<uint8_t>(code >> 8);
    Le32(p, 10, 128);
    Le32(p, 14, 3);
    for (size_t i = 0; i < 6; ++i)
        p[22 + i] = mac[i];
    Le32(p, 28, 0xC000024D);
    Le32(p, 32, 0xFFFFFF00);
    Le32(p, 36, serial);
    p[40] = 1;
    p[42] = 1;
    return p;
}

// The long form is 304 bytes and ends with the flag at 303. The short one is 187 bytes, so its
// last byte, 186, stays zero and no name or addresses follow.
Bytes Announcement(Version bootLoader, Version app, bool network, Magic magic)
{
    Bytes p = Packet(1, network ? 304 : 187, magic);
    for (size_t i = 0; i < 3; ++i) {
        p[52 + i] = bootLoader[i];
        p[55 + i] = app[i];
    }
    Be32(p, 58, 1);
    if (network) {
        p[186] = 1;
        const std::string name = "Lobby master clock";
        // The 18 characters end at offset 204; the zeros up to 283 terminate the name.
        for (size_t i = 0; i < name.size(); ++i)
            p[187 + i] = static_cast<uint8_t>(name[i]);
        Le32(p, 283, 0xC0000250);
        Le32(p, 287, 0xFFFFFF00);
        Le32(p, 291, 0xC0000201);
        Le32(p, 295, 0xC0000235);
        Le32(p, 299, 0xC0000236);
        p[303] = 1;
    }
    return p;
}

// The block number fills bytes 52 to 55. Block 1 is 01 00 00 00 or 00 00 00 01; read in the wrong
// order it would be 16777216.
Bytes Block(uint16_t code, uint32_t block, bool bigEndian, Magic magic)
{
    Bytes p = Packet(code, 56, magic);
    bigEndian ? Be32(p, 52, block) : Le32(p, 52, block);
    return p;
}

Bytes Module(uint16_t family, uint16_t product, Magic magic)
{
    Bytes p = Packet(98, 63, magic);
    // Family 256 is stored as 00 01, low byte first. Bytes 52 to 55 stay zero.
    p[56] = static_cast<uint8_t>(family), p[57] = static_cast<uint8_t>(family >> 8);
    p[58] = static_cast<uint8_t>(product), p[59] = static_cast<uint8_t>(product >> 8);
    p[60] = 2, p[61] = 3, p[62] = 0;
    return p;
}

Bytes Ack(uint16_t carried, Magic magic)
{
    Bytes p = Packet(7, 310, magic);
    // The carried code is big-endian, unlike the packet's own code at offset 8.
    p[52] = static_cast<uint8_t>(carried >> 8);
    p[53] = static_cast<uint8_t>(carried);
    // The 256 bytes run from 54 up to 255 and wrap to 0 through 53, so each byte value occurs
    // once.
    for (size_t i = 54; i < 310; ++i)
        p[i] = static_cast<uint8_t>(i);
    return p;
}

Bytes Cut(Bytes p, size_t length)
{
    p.resize(length);
    return p;
}

// The target accepts at most 1024 bytes per packet; the longest built here is 310.
void Write(const fs::path& folder, const std::string& name, uint8_t setup, const std::vector<Bytes>& packets)
{
    std::string out(1, static_cast<char>(setup));
    for (const Bytes& p : packets) {
        out.push_back(static_cast<char>(p.size() & 0xFF));
        out.push_back(static_cast<char>(p.size() >> 8));
        out.append(p.begin(), p.end());
    }
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << out;
}

// Set-up bits of the target.
constexpr uint8_t kActive = 0x01, kOtherMac = 0x02, kUsb = 0x04, kNewer = 0x08, kNtp = 0x10;
// Bits 5 and 6 index the target's table of receive kinds: 0x20 selects entry 1 (multicast), 0x40
// entry 2 (USB).
constexpr uint8_t kKindMulticast = 0x20, kKindUsb = 0x40;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER (tests/fuzz/corpus/download)\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);

    for (Magic m : {Magic::Network, Magic::Host}) {
        // Part of the file name, so the second pass does not overwrite the first.
        const std::string order = m == Magic::Network ? "network" : "host";
        // An old (Zilog) device: little-endian block numbers, a duplicate and a repeat.
        Write(folder, "zilog_session_" + order, kActive,
              {Announcement({2, 3, 0}, {3, 0, 5}, true, m), Packet(83, 52, m), Packet(84, 52, m),
               Module(256, 1, m), Block(82, 1, false, m), Block(82, 2, false, m), Block(82, 2, false, m),
               Block(81, 1, false, m), Block(82, 2, false, m), Packet(99, 52, m), Ack(9, m)});
        // A Kinetis device on USB: big-endian block numbers, the framework asked for.
        Write(folder, "kinetis_usb_session_" + order, kActive | kUsb | kKindUsb,
              {Announcement({2, 3, 1}, {5, 14, 38}, false, m), Packet(83, 52, m), Packet(80, 52, m),
               Block(82, 1, true, m), Block(82, 2, true, m), Block(81, 2, true, m), Packet(99, 52, m)});
        // The announcement alone, outside a session, by multicast.
        Write(folder, "announce_idle_" + order, kKindMulticast,
              {Announcement({1, 0, 0}, {2, 9, 9}, true, m), Packet(83, 52, m)});
    }
    // Configuration requests the checks refuse: foreign prefix, all-ones tail, placeholder serial.
    Write(folder, "config_refused", kActive,
          {Packet(83, 52, Magic::Network, 11223344, {0x00, 0x51, 0x56, 1, 2, 3}),
           Packet(83, 52, Magic::Network, 35000001, {0x00, 0x51, 0x56, 1, 2, 3})});
    // Needs its own file: behind the packets above, the object would already have their MAC and
    // treat this one as another device's.
    Write(folder, "config_ones_tail", kActive,
          {Packet(83, 52, Magic::Host, 786431, {0x06, 0x51, 0x56, 0xFF, 0xFF, 0xFF})});
    // Short messages of every length boundary.
    Write(folder, "short_messages", kActive,
          {Cut(Announcement({2, 3, 0}, {3, 0, 5}, true, Magic::Network), 303),
           Cut(Announcement({2, 3, 0}, {3, 0, 5}, false, Magic::Network), 186), Cut(Packet(83, 52, Magic::Host), 51),
           Cut(Block(82, 7, false, Magic::Host), 55), Cut(Module(256, 1, Magic::Host), 62),
           Cut(Ack(1, Magic::Network), 309), Bytes{}});
    // A packet whose MAC is not the object's, and objects that keep no download state.
    Write(folder, "other_mac", kActive | kOtherMac,
          {Packet(83, 52, Magic::Network), Block(82, 1, false, Magic::Network)});
    // The announcement carries a name, yet the target requires an object without download state to
    // keep its old one.
    Write(folder, "ntp_object", kActive | kNtp,
          {Announcement({2, 3, 0}, {3, 0, 5}, true, Magic::Network), Packet(83, 52, Magic::Network)});
    // The target tests kNtp before kNewer, so kNtp must stay clear here.
    Write(folder, "newer_platform_object", kActive | kNewer,
          {Announcement({1, 0, 0}, {0, 6, 5}, true, Magic::Host), Block(82, 1, true, Magic::Host)});
    std::printf("seeds written to %s\n", folder.c_str());
    return 0;
}
