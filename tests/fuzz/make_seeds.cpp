// Writes the seed inputs of the fuzz targets into <corpus folder>/<target>/: real
// packets built with the library's header writers, their frames, and list files.
// Run once by hand after a format change; the stored corpus is what the tests replay.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvalink/iplists.h"
#include "corvalink/packets.h"
#include "corvalink/usbports.h"

namespace fs = std::filesystem;

namespace {

// Set once by main, before the first Write; every seed path is built from it.
fs::path g_root;

// Creates the target's folder when missing and replaces a seed of the same name, so a rerun
// refreshes these seeds but leaves other files in the folder alone.
void Write(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    // Binary mode keeps bytes such as CR and LF exactly as built on every platform.
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Standard(uint16_t command, size_t payload, const CV_MagicPair& magic = CV_StandardMagic)
{
    std::vector<uint8_t> p(CV_HEADER_LENGTH + payload);
    CV_StandardHeader h;
    h.magic = magic;
    h.senderTag = 0x1234;
    h.command = command;
    // The command's top bit marks a reply: 0x8001 gets family 2048, device 77 and flags 1, while
    // request 1 gets all-ones ids and flags 0.
    h.familyId = command & 0x8000 ? 2048 : 0xFFFFFFFFu;
    h.deviceId = command & 0x8000 ? 77 : 0xFFFFFFFFu;
    h.mac = {0x00, 0x1B, 0xC5, 0x01, 0x02, 0x03};
    h.interfaceAddress = 0xC0A8010Au;
    h.netmask = 0xFFFFFF00u;
    h.flags = command & 0x8000 ? 1 : 0;
    CV_WriteStandardHeader(h, p);
    // A fixed pattern (3, 10, 17, ...) rather than random bytes, so each run writes the same
    // seeds.
    for (size_t i = 0; i < payload; ++i)
        p[CV_HEADER_LENGTH + i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// The header carries a fixed vector, A0 to AF, but the payload is plain counting bytes whatever
// the command; nothing is encrypted here.
std::vector<uint8_t> Tarnholm(uint16_t command, size_t payload)
{
    std::vector<uint8_t> p(CV_HEADER_LENGTH + payload);
    CV_TarnholmHeader h;
    h.command = command;
    h.mac = {0x00, 0x1B, 0xC5, 0x0A, 0x0B, 0x0C};
    for (size_t i = 0; i < h.iv.size(); ++i)
        h.iv[i] = static_cast<uint8_t>(0xA0 + i);
    CV_WriteTarnholmHeader(h, p);
    for (size_t i = 0; i < payload; ++i)
        p[CV_HEADER_LENGTH + i] = static_cast<uint8_t>(i);
    return p;
}

std::vector<uint8_t> Programming(uint16_t command, size_t payload)
{
    std::vector<uint8_t> p(CV_PROGRAMMING_HEADER_LENGTH + payload);
    CV_ProgrammingHeader h;
    h.command = command;
    h.familyId = 2072;
    h.deviceId = 5;
    h.deviceAddress = 0x0A00000Au;
    h.mac = {0x00, 0x1B, 0xC5, 0x0D, 0x0E, 0x0F};
    h.interfaceAddress = CV_PROGRAMMING_MULTICAST_HEADER_ADDRESS;
    h.netmask = CV_MULTICAST_HEADER_NETMASK;
    h.serialNumber = 123456;
    h.route = CV_ROUTE_MULTICAST;
    CV_WriteProgrammingHeader(h, p);
    for (size_t i = 0; i < payload; ++i)
        p[CV_PROGRAMMING_HEADER_LENGTH + i] = static_cast<uint8_t>(0xFF - i);
    return p;
}

// Takes a copy because ScramblePacket works in place: main still needs the unscrambled discover
// for other seeds.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> p)
{
    ScramblePacket(p.data(), p.size());
    return p;
}

// The magic words of a packet in host (little-endian) order.
std::vector<uint8_t> HostOrder(std::vector<uint8_t> p)
{
    // Reverses bytes 0-3 and 4-7 separately, so 01 02 03 04 becomes 04 03 02 01; the packet must
    // hold at least 8 bytes.
    for (size_t w = 0; w < 2; ++w)
        std::swap(p[4 * w], p[4 * w + 3]), std::swap(p[4 * w + 1], p[4 * w + 2]);
    return p;
}

// Puts one set-up byte ahead of the characters; it is a raw value, so 7 is stored as the byte 0x07
// and not as a digit.
std::string Frames(uint8_t piece, const std::string& characters)
{
    return std::string(1, static_cast<char>(piece)) + characters;
}

std::string FrameOf(const std::vector<uint8_t>& p)
{
    return CV_EncodeFrame(p.data(), p.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];

    // ---- packets ----
    const auto discover = Standard(1, 0);
    const auto reply = Standard(0x8001, 120);
    Write("packets", "standard_request", AsText(discover));
    Write("packets", "standard_request_scrambled", AsText(Scrambled(discover)));
    Write("packets", "standard_reply_scrambled", AsText(Scrambled(reply)));
    Write("packets", "standard_host_order", AsText(HostOrder(reply)));
    Write("packets", "digits", AsText(Standard(20, 24, CV_DigitControlMagic)));
    Write("packets", "digits_host_order", AsText(HostOrder(Standard(20, 24, CV_DigitControlMagic))));
    Write("packets", "tarnholm_plain", AsText(Tarnholm(0x8001, 40)));
    Write("packets", "tarnholm_encrypted", AsText(Tarnholm(0x80D7, 64)));
    Write("packets", "programming", AsText(Programming(3, 16)));
    Write("packets", "programming_host_order", AsText(HostOrder(Programming(0x8003, 8))));
    // Built without payload, so the 51-byte cut below falls within the header; the cut must not
    // exceed the packet's length.
    const auto programming = Programming(3, 0);
    Write("packets", "programming_short",
          AsText(std::vector<uint8_t>(programming.begin(), programming.begin() + 51)));
    Write("packets", "standard_short", AsText(std::vector<uint8_t>(discover.begin(), discover.begin() + 43)));

    // ---- frames ----
    const std::string f1 = FrameOf(discover);
    const std::string f2 = FrameOf(Tarnholm(0x8001, 40));
    Write("frames", "one_frame", Frames(64, f1));
    Write("frames", "two_frames_in_pieces", Frames(7, f1 + f2));
    // Here and in most of the malformed seeds below, a well-formed frame follows the damage, so
    // that recovery is exercised too.
    Write("frames", "noise_before_frame", Frames(16, "garbage[" + f1));
    Write("frames", "double_start", Frames(32, "[-0102" + f2));
    Write("frames", "not_hex", Frames(32, "[-01zz02-]" + f1));
    // 19 digits, so the last one has no partner to make a byte.
    Write("frames", "lower_case_odd_digits", Frames(5, "[-673fb123a121e7d5012-]"));
    Write("frames", "empty_frame", Frames(3, "[--]" + f1));
    // 2100 hex digits stand for 1050 bytes, more than the 1024 a receive buffer holds.
    Write("frames", "too_long", Frames(63, "[-" + std::string(2100, 'A') + "-]" + f1));

    // ---- list files ----
    Write("iplists", "hosts",
          "#\n# Trawlmark - Specific IP Address Host Definitions\n#\n\n10.0.0.7\n  host.example\nbad.x\n");
    // The second range has its ends in descending order.
    Write("iplists", "ranges",
          "#\n# Trawlmark - IP Address Range Definitions\n#\n\n10.1.2.3, 10.1.2.200\n10.0.0.9, 10.0.0.1\n");
    Write("iplists", "subnets",
          "#\n# Trawlmark - IP Subnet Definitions\n#\n\n192.168.5.0/24\n10.20.30.40/16\n0.0.0.0/0\n");
    Write("iplists", "crlf_mixed",
          "#\r\n# Trawlmark - IP Subnet Definitions\r\n#\r\n\r\n10.0.0.0/8\r\n10.0.0.1, 10.0.0.255\r\n");
    Write("iplists", "bad_lines", "300.1.1.1, 1.2.3.4\n10.0.0.0/40\n1.2.3/4\n-1.0.0.0, 1.0.0.0\n a.b.c.d\n");
    // The first line is 18 + 500 + 18 = 536 characters; if its tail were read as a line of its
    // own, it would pass for a second range.
    Write("iplists", "overlong", "10.0.0.1, 10.0.0.9" + std::string(500, ' ') + "10.9.9.1, 10.9.9.2\n" +
                                     std::string(600, 'h') + "\n");
    std::printf("seeds written to %s\n", g_root.c_str());
    return 0;
}
