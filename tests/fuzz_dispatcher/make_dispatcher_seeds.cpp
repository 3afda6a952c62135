// Writes the seed inputs of the `dispatcher` fuzz target: replies as devices send them
// (announcements, records, sections, status, acknowledgements, schedule events, notices;
// the newer platform's encrypted blocks, download answers and plain status), download
// packets and refused ids, each sequence wrapped in the target's input format (set-up
// byte, then length-prefixed datagrams). The headers and the encryption are the
// library's own writers, so a format change is followed by running this again:
//   ninja fuzz_dispatcher_make_seeds && fuzz_dispatcher_make_seeds tests/fuzz/corpus/dispatcher
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"
#include "corvalink/packets.h"
#include "corvalink/payloadcrypto.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds datagrams from fixed constants and filler bytes, and saves each sequence as one seed
// file. main prepares the payloads, Standard or Tarnholm puts a header in front of them, and Write
// adds the set-up byte and the lengths; Programming makes whole download packets that need neither
// header builder. The MAC ties a sequence together: replies meant for one device repeat the
// constant its announcement was sent with. In the longer sequences the announcement comes first,
// so the order of the lists matters as much as their content.
const corva::MacAddress kMaster{0x02, 0x51, 0x56, 0x0A, 0x0B, 0x01};
const corva::MacAddress kClock{0x02, 0x51, 0x56, 0x0A, 0x0B, 0x02};
const corva::MacAddress kServer{0x02, 0x51, 0x56, 0x0A, 0x0B, 0x03};
const corva::MacAddress kReference{0x02, 0x51, 0x56, 0x0A, 0x0B, 0x04};
// Used twice for an encrypted reply, in its header and as the cipher's start vector; the two must
// agree or the payload cannot be decrypted.
const std::array<uint8_t, 16> kIv{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr char kPassword[] = "fuzz-password";  // the target's log-in password

// Repeatable filler: byte i is (13 * i + seed) mod 251, so seed 3 gives 3, 16, 29, 42. A different
// seed tells payloads apart, and values above 250 do not occur. Callers overwrite the bytes that
// need a set value.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 13u + seed) % 251u);
    return b;
}

// The family and device ids travel in this header, which is why the announcements passed in here
// can leave their own id fields at zero.
Bytes Standard(uint16_t code, uint32_t family, uint32_t device, const corva::MacAddress& mac, const Bytes& payload,
               uint8_t flags = 0)
{
    Bytes p(CV_HEADER_LENGTH, 0);
    CV_StandardHeader h;
    h.command = code;
    h.familyId = family;
    h.deviceId = device;
    h.mac = mac;
    h.flags = flags;
    CV_WriteStandardHeader(h, p);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Unlike Standard it takes no family or device id; the announcement sent through it carries them
// in its payload instead.
Bytes Tarnholm(uint16_t code, const corva::MacAddress& mac, const Bytes& payload, bool encrypted)
{
    Bytes p(CV_HEADER_LENGTH, 0);
    CV_TarnholmHeader h;
    h.command = code;
    h.mac = mac;
    // The vector is filled in only for encrypted replies, and before the header is written, since
    // the cipher text below is made with the same one.
    if (encrypted)
        h.iv = kIv;
    CV_WriteTarnholmHeader(h, p);
    if (!encrypted) {
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    }
    // The key depends on both the MAC and the password, so a reply encrypted for one MAC does not
    // decrypt under another device's key.
    DeviceKey key{};
    DeriveDeviceKey(mac, kPassword, key);
    // CFB needs no padding: the cipher text is as long as the payload, and a 7-byte reply stays 7
    // bytes.
    Bytes cipher(payload.size());
    EncryptPayloadCfb(key, kIv, payload.data(), payload.size(), cipher.data());
    p.insert(p.end(), cipher.begin(), cipher.end());
    return p;
}

// The offsets are those of a 252-byte announcement payload, with multi-byte numbers most
// significant byte first. Bytes not set here stay zero.
Bytes Announcement(std::array<uint8_t, 3> firmware, const char* name, uint32_t family = 0, uint32_t device = 0)
{
    Bytes p(252, 0);
    p[0] = firmware[0];
    p[1] = firmware[1];
    p[2] = firmware[2];
    corva::setBe32(p, 14, family);
    corva::setBe32(p, 18, device);
    corva::setText(p, 135, 32, name);
    corva::setBe32(p, 231, 0xC0000232u);
    corva::setBe32(p, 235, 0xFFFFFF00u);
    return p;
}

// The guard word replaces the first four pattern bytes, so n must be at least 4; the shortest used
// is 7. Its byte order depends on the reply: 0x803A takes it least significant byte first, the
// others here most significant first.
Bytes Guarded(size_t n, uint8_t seed, bool littleEndian = false)
{
    Bytes b = Pattern(n, seed);
    if (littleEndian)
        corva::setLe32(b, 0, corva::kDefaultCmdGuardWord);
    else
        corva::setBe32(b, 0, corva::kDefaultCmdGuardWord);
    return b;
}

// The two magic words are big-endian while the fields after them are little-endian. The length
// must be at least 43 because byte 42 is written; anything beyond that stays zero.
Bytes Programming(uint16_t code, uint32_t family, const corva::MacAddress& mac, size_t length)
{
    Bytes p(length, 0);
    corva::setBe32(p, 0, CV_ProgrammingMagic.word1);
    corva::setBe32(p, 4, CV_ProgrammingMagic.word2);
    corva::setLe16(p, 8, code);
    corva::setLe32(p, 10, family);
    corva::setLe32(p, 14, 3);
    corva::setMac(p, 22, mac);
    corva::setLe32(p, 28, 0xC0000232u);
    corva::setLe32(p, 32, 0xFFFFFF00u);
    corva::setLe32(p, 36, 1234567);
    p[42] = 1;
    return p;
}

// Each length takes two bytes, low byte first: 304 is 0x0130 and becomes 30 01. A datagram must
// therefore stay below 65536 bytes, or its length would wrap and the records after it would be
// split wrongly.
void Write(const fs::path& folder, const char* name, uint8_t setup, const std::vector<Bytes>& datagrams)
{
    Bytes input{setup};
    for (const Bytes& d : datagrams) {
        input.push_back(static_cast<uint8_t>(d.size()));
        input.push_back(static_cast<uint8_t>(d.size() >> 8));
        input.insert(input.end(), d.begin(), d.end());
    }
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);

    Bytes status(870, 0);
    status[0] = 1;
    Bytes section0 = Pattern(13 + 438, 1);
    // The filler would leave 157 here ((12 * 13 + 1) mod 251), so the byte at offset 12 is set by
    // hand; cfgSection below uses 1 in the same place.
    section0[12] = 0;
    Bytes ack = Pattern(258, 2);
    // Stored big-endian, so the payload begins 00 0D.
    corva::setBe16(ack, 0, 13);
    Bytes event(447, 0);
    event[6] = 1;
    corva::setText(event, 53, 20, "Morning");
    const std::vector<Bytes> master = {
        Standard(0x8001, 2056, 0x31, kMaster, Announcement({5, 20, 0}, "Master"), 0x41),
        Standard(0x800B, 2056, 0x31, kMaster, Pattern(140, 3)),
        Standard(0x800D, 2056, 0x31, kMaster, section0),
        Standard(0x8005, 2056, 0x31, kMaster, status),
        Standard(0x8007, 2056, 0x31, kMaster, ack),
        Standard(0x8032, 2056, 0x31, kMaster, Pattern(584, 4)),
        Standard(0x8064, 2056, 0x31, kMaster, Pattern(23, 5)),
        Standard(0x80B5, 2056, 0x31, kMaster, Pattern(70, 6)),
        Standard(0x806F, 2056, 0x31, kMaster, event),
        Standard(0x80BE, 2056, 0x31, kMaster, Pattern(6, 7)),
        Standard(0x80BF, 2056, 0x31, kMaster, Pattern(82, 8)),
        Standard(0x8028, 2056, 0x31, kMaster, {}),
        Standard(0x803D, 2056, 0x31, kMaster, {}),
        Standard(0x80B6, 2056, 0x31, kMaster, {}),
        Standard(0x8099, 2056, 0x31, kMaster, Pattern(16, 9)),
    };
    Write(folder, "master_clock_network", 0x00, master);
    Write(folder, "master_clock_usb", 0x01, master);
    std::vector<Bytes> scrambled;
    // Taken by value because ScramblePacket works in place; the originals in master stay
    // unscrambled. The whole datagram is passed, header included.
    for (Bytes d : master) {
        ScramblePacket(d.data(), d.size());
        scrambled.push_back(d);
    }
    Write(folder, "master_clock_scrambled", 0x04, scrambled);
    Write(folder, "master_clock_group_socket", 0x08, scrambled);

    // A status of 647 bytes, shorter than the 870 used for the other devices, behind an
    // announcement with firmware 1.4.0.
    Bytes early(647, 0);
    early[0] = 1;
    Write(folder, "early_status", 0x00,
          {Standard(0x8001, 64, 2, kMaster, Announcement({1, 4, 0}, "Early")), Standard(0x8005, 64, 2, kMaster, early)});

    std::vector<Bytes> ntp;
    ntp.push_back(Standard(0x8001, 1, 3, kClock, Announcement({1, 2, 0}, "Clock")));
    ntp.push_back(Standard(0x8001, 4, 3, kServer, Announcement({1, 2, 0}, "Server")));
    const size_t clockSizes[] = {174, 21, 11, 32};
    // Each payload is one index byte plus the listed size, giving 175, 22, 12 and 33 bytes. Both
    // devices get the same four payloads, told apart by family 1 or 4 and by MAC.
    for (uint8_t n = 0; n < 4; ++n) {
        Bytes seq = Pattern(1 + clockSizes[n], n);
        seq[0] = n;
        ntp.push_back(Standard(0x8003, 1, 3, kClock, seq));
        ntp.push_back(Standard(0x8003, 4, 3, kServer, seq));
    }
    ntp.push_back(Standard(0x8005, 1, 3, kClock, Pattern(49, 10)));
    ntp.push_back(Standard(0x8005, 4, 3, kServer, Pattern(183, 11)));
    Write(folder, "ntp_devices", 0x00, ntp);

    Bytes cfgSection = Pattern(451, 12);
    cfgSection[12] = 1;
    Bytes table = Pattern(211, 13);
    // Replaces the filler value 65 at offset 4.
    table[4] = 3;
    Bytes programming(16, 0);
    corva::setBe32(programming, 0, corva::kDefaultCmdGuardWord);
    corva::setBe32(programming, 12, 0x40000000u);
    const auto& auth = corva::kDefaultAuthAnswerText;
    const auto& change = corva::kDefaultPasswordChangeAnswerText;
    Bytes noGnss = Pattern(24, 14);
    // Byte 23 is the last of this 24-byte payload; the longer variant below has 10 there and 335
    // more bytes after it. Both go out under code 0x80DD.
    noGnss[23] = 0;
    Bytes gnss = Pattern(359, 15);
    gnss[23] = 10;
    // The order is fixed by the cut positions in pieces: entries 1 to 9 are encrypted, 10 to 16
    // mix encrypted replies with two empty plain ones, and 17 to 28 are plain. Adding or moving an
    // entry means adjusting those positions.
    const std::vector<Bytes> reference = {
        Tarnholm(0x8001, kReference, Announcement({3, 1, 0}, "Reference", 2072, 1), false),
        Tarnholm(0x80C9, kReference, Bytes(auth.begin(), auth.end()), true),
        Tarnholm(0x80CB, kReference, Bytes(change.begin(), change.end()), true),
        Tarnholm(0x800D, kReference, cfgSection, true),
        Tarnholm(0x800C, kReference, Pattern(134, 16), true),
        Tarnholm(0x8012, kReference, Pattern(91, 17), true),
        Tarnholm(0x803A, kReference, Guarded(77, 18, true), true),
        Tarnholm(0x80CC, kReference, Pattern(902, 19), true),
        Tarnholm(0x80CF, kReference, Pattern(248, 20), true),
        Tarnholm(0x80D6, kReference, table, true),
        Tarnholm(0x80E0, kReference, Guarded(114, 21), true),
        Tarnholm(0x8009, kReference, programming, true),
        Tarnholm(0x8052, kReference, Guarded(7, 22), true),
        Tarnholm(0x8053, kReference, Guarded(7, 23), true),
        Tarnholm(0x8062, kReference, Guarded(13, 24), true),
        Tarnholm(0x8054, kReference, {}, false),
        Tarnholm(0x8063, kReference, {}, false),
        Tarnholm(0x8005, kReference, status, false),
        Tarnholm(0x80D7, kReference, Pattern(946, 25), false),
        Tarnholm(0x80D8, kReference, Pattern(27, 26), false),
        Tarnholm(0x80D9, kReference, Pattern(129, 27), false),
        Tarnholm(0x80DA, kReference, Pattern(124, 28), false),
        Tarnholm(0x80DB, kReference, Pattern(28, 29), false),
        Tarnholm(0x80DC, kReference, Pattern(68, 30), false),
        Tarnholm(0x80DD, kReference, noGnss, false),
        Tarnholm(0x80DD, kReference, gnss, false),
        Tarnholm(0x80DE, kReference, Pattern(39, 31), false),
        Tarnholm(0x80DF, kReference, Pattern(118, 32), false),
        Tarnholm(0x803D, kReference, {}, false),
    };
    // In pieces below the fuzzer's usual length limit, each after the announcement.
    const size_t pieces[] = {1, 10, 17, reference.size()};
    // Neighbouring positions form half-open ranges, [1, 10), [10, 17) and [17, 29), so three files
    // come out and no entry is lost or repeated. The last position is the list's size, so entries
    // appended at the end fall into the third piece.
    for (size_t k = 0; k + 1 < std::size(pieces); ++k) {
        // Starts with entry 0, which the ranges skip, so the pieces hold 10, 8 and 13 datagrams.
        std::vector<Bytes> piece{reference.front()};
        piece.insert(piece.end(), reference.begin() + static_cast<long>(pieces[k]),
                     reference.begin() + static_cast<long>(pieces[k + 1]));
        Write(folder, ("newer_platform_logged_in_" + std::to_string(k + 1)).c_str(), 0x10, piece);
        // The first piece holds nothing but encrypted replies after its announcement, so it serves
        // again with set-up byte 0x00.
        if (k == 0)
            Write(folder, "newer_platform_without_key", 0x00, piece);
    }

    // The first three differ only in family id. The fourth has a code without the 0x8000 bit, the
    // fifth a status with no announcement before it, the sixth a 21-byte announcement that ends
    // inside the device id at offsets 18 to 21, and the last is 43 equal bytes with no header
    // written.
    Write(folder, "refused_and_ignored", 0x00,
          {Standard(0x8001, 2064, 1, kMaster, Announcement({5, 0, 0}, "x")),
           Standard(0x8001, 0, 1, kMaster, Announcement({5, 0, 0}, "x")),
           Standard(0x8001, 0xFFFFFFFF, 1, kMaster, Announcement({5, 0, 0}, "x")),
           Standard(0x0001, 2056, 1, kMaster, {}),
           Tarnholm(0x80D7, kReference, Pattern(946, 33), false),
           Tarnholm(0x8001, kReference, Bytes(21, 0), false),
           Bytes(43, 0x5A)});
    Write(folder, "own_address", 0x20, {Standard(0x8001, 2056, 0x31, kMaster, Announcement({5, 20, 0}, "Own"))});

    // Beyond the common fields these packets are all zero, so the code and the length are what set
    // them apart.
    Write(folder, "download_packets", 0x02,
          {Programming(1, 2056, kMaster, 304), Programming(83, 2056, kMaster, 52), Programming(82, 2056, kMaster, 56),
           Programming(7, 2056, kMaster, 310)});
    Write(folder, "interfaces_usb_then_network", 0x01,
          {Standard(0x8001, 2056, 0x31, kMaster, Announcement({5, 20, 0}, "Usb")),
           Standard(0x800B, 2056, 0x31, kMaster, Pattern(140, 34))});
    return 0;
}
