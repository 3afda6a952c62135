// Writes the seed inputs of the `dispatcher_encrypted` fuzz target: the plaintext of the
// newer platform's encrypted replies (configuration blocks, a PTP unicast table, the
// log-in and password answers, guarded download requests, the production-test block,
// the master-clock records it sends encrypted) and its plain status replies, in the
// target's input format (set-up byte, then length-prefixed records of a 16-bit reply
// field and the plaintext). The target encrypts them under the device's key.
//   ninja fuzz_dispatcher_encrypted_make_seeds &&
//   fuzz_dispatcher_encrypted_make_seeds tests/fuzz/corpus/dispatcher_encrypted
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kPlain = 0x8000;  // the record's payload is sent as it stands

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 13u + seed) % 251u);
    return b;
}

Bytes Guarded(size_t n, uint8_t seed, bool littleEndian = false)
{
    Bytes b = Pattern(n, seed);
    if (littleEndian)
        corva::setLe32(b, 0, corva::kDefaultCmdGuardWord);
    else
        corva::setBe32(b, 0, corva::kDefaultCmdGuardWord);
    return b;
}

struct Record {
    uint16_t field;  // the reply code's low 15 bits, and kPlain
    Bytes plain;
};

void Write(const fs::path& folder, const char* name, uint8_t setup, const std::vector<Record>& records)
{
    Bytes input{setup};
    for (const Record& r : records) {
        const size_t length = r.plain.size() + 2;
        input.push_back(static_cast<uint8_t>(length));
        input.push_back(static_cast<uint8_t>(length >> 8));
        input.push_back(static_cast<uint8_t>(r.field >> 8));
        input.push_back(static_cast<uint8_t>(r.field));
        input.insert(input.end(), r.plain.begin(), r.plain.end());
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

    const std::vector<Record> blocks1 = {
        {0x00CC, Pattern(902, 1)}, {0x00CE, Pattern(265, 2)}, {0x00CF, Pattern(248, 3)},
        {0x00D0, Pattern(315, 4)}, {0x00D1, Pattern(83, 5)},  {0x00D5, Pattern(148, 6)},
    };
    Bytes table = Pattern(211, 7);
    table[4] = 3;
    const std::vector<Record> blocks2 = {
        {0x00D2, Pattern(586, 8)}, {0x00D3, Pattern(586, 9)}, {0x00D4, Pattern(917, 10)}, {0x00D6, table}};
    Write(folder, "blocks_1", 0x00, blocks1);
    Write(folder, "blocks_2", 0x00, blocks2);
    Write(folder, "blocks_without_key", 0x01, blocks1);
    Write(folder, "blocks_usb_own_vector", 0x06, blocks2);

    const auto& auth = corva::kDefaultAuthAnswerText;
    const auto& change = corva::kDefaultPasswordChangeAnswerText;
    Bytes programming(16, 0);
    corva::setBe32(programming, 0, corva::kDefaultCmdGuardWord);
    corva::setBe32(programming, 12, 0x40000000u);
    Write(folder, "answers_and_download", 0x00,
          {{0x00C9, Bytes(auth.begin(), auth.end())},
           {0x00CB, Bytes(change.begin(), change.end())},
           {0x0009, programming},
           {0x0052, Guarded(7, 11)},
           {0x0053, Guarded(7, 12)},
           {0x0062, Guarded(13, 13)},
           {0x00E0, Guarded(114, 14)},
           {0x0054, {}},
           {0x0063, {}}});

    Bytes section = Pattern(451, 15);
    section[12] = 1;
    Bytes ack = Pattern(258, 16);
    corva::setBe16(ack, 0, 13);
    Write(folder, "master_clock_records", 0x00,
          {{0x000D, section},
           {0x000C, Pattern(134, 17)},
           {0x0012, Pattern(91, 18)},
           {0x003A, Guarded(77, 19, true)},
           {0x0030, Pattern(145, 20)},
           {0x000B | kPlain, Pattern(140, 21)},
           {0x0007 | kPlain, ack}});

    Bytes gnss = Pattern(359, 22);
    gnss[23] = 10;
    Write(folder, "plain_status", 0x00,
          {{0x00D7 | kPlain, Pattern(946, 23)},
           {0x00D8 | kPlain, Pattern(27, 24)},
           {0x00D9 | kPlain, Pattern(129, 25)},
           {0x00DA | kPlain, Pattern(124, 26)},
           {0x00DB | kPlain, Pattern(28, 27)},
           {0x00DC | kPlain, Pattern(68, 28)},
           {0x00DD | kPlain, gnss},
           {0x00DE | kPlain, Pattern(39, 29)},
           {0x00DF | kPlain, Pattern(118, 30)}});
    return 0;
}
