// Intel HEX decoding of a module file with a 16 MiB image: throughput and peak memory of
// the decoder, against srec_cat converting the same file to binary (the reference,
// measured in the same run). Both run as fresh processes, so their peak resident sizes
// compare directly.
//
//   build/bench/hex_decode [--mib 16] [--runs 3]
//
// The file is made at run time by GNU objcopy from random bytes (16 data bytes a record,
// CR LF, extended linear address records). Needs objcopy and srec_cat in PATH.
#include "flashwright/intelhex.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bench starts its own executable again as the decoding child, so one binary holds both the
// timing side and the timed side. main writes an image, keeps its size and CRC, and has objcopy
// turn it into HEX. Each contender then goes through Best, which calls Run once per repetition.
// The child reports only through its exit code, while srec_cat's output is read back and checked
// in main. That reading has to come before the scratch folder is removed.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// objcopy places the image here, the child expects it as the lowest address, and srec_cat
// subtracts it. Without the subtraction the binary output would begin with 128 MiB of padding.
constexpr uint32_t kBase = 0x08000000;

// The figures count only when ok is true; a process that exits with an error still fills them in.
struct Sample {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

// The time covers process start and exit as well as the work. A failed start, an abnormal end or a
// non-zero exit code leaves ok false.
Sample Run(const std::vector<std::string>& args)
{
    // The pointers borrow from args, which outlives the spawn.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Sample s;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return s;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; RUSAGE_CHILDREN would mix in the earlier ones.
    if (wait4(pid, &status, 0, &usage) != pid)
        return s;
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    s.maxRssKiB = usage.ru_maxrss;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

Sample Best(const std::vector<std::string>& args, int runs)
{
    Sample best;
    for (int i = 0; i < runs; ++i) {
        const Sample s = Run(args);
        if (!s.ok)
            return s;
        if (!best.ok || s.seconds < best.seconds) {
            const long rss = std::max(best.maxRssKiB, s.maxRssKiB);
            best = s;
            best.maxRssKiB = rss;
        } else {
            best.maxRssKiB = std::max(best.maxRssKiB, s.maxRssKiB);
        }
    }
    return best;
}

// The child: decode the file, check the image against its size and CRC.
int ChildDecode(const char* path, const char* sizeText, const char* crcText)
{
    IntelHexFile hex;
    if (!hex.DecodeFile(path) || hex.HasErrors())
        return 2;
    uLong crc = crc32(0, nullptr, 0);
    // The CRC is chained across the runs, so it matches only if they come in the image's byte
    // order.
    for (const auto& run : hex.GetRuns())
        crc = crc32_z(crc, run.second.data(), run.second.size());
    if (hex.ImageSize() != std::strtoull(sizeText, nullptr, 10) ||
        static_cast<uint32_t>(crc) != std::strtoul(crcText, nullptr, 10) || hex.LowestAddress() != kBase)
        return 3;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the option loop, which skips names it does not know.
    if (argc == 5 && std::strcmp(argv[1], "--child-decode") == 0)
        return ChildDecode(argv[2], argv[3], argv[4]);

    int mib = 16;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0)
            mib = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    // Text that is not a number becomes 0 in atoi and is refused here.
    if (mib < 1 || mib > 1024 || runs < 1) {
        std::fprintf(stderr, "usage: hex_decode [--mib 1..1024] [--runs N]\n");
        return 2;
    }

    std::string pattern = (fs::temp_directory_path() / "hexbench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path bin = dir / "image.bin";
    const fs::path hexFile = dir / "image.hex";
    const fs::path out = dir / "out.bin";

    const std::size_t size = static_cast<std::size_t>(mib) << 20;
    uint32_t crc = 0;
    {
        std::vector<uint8_t> bytes(size);
        // The fixed seed gives the same bytes on each start; it must not be zero, as the shifts
        // and XORs would then yield only zeros.
        uint32_t x = 2463534242u;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        crc = CRC32_Buffer(bytes.data(), bytes.size());
        // The temporary stream closes at the end of the statement, so the file is flushed before
        // objcopy reads it.
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    }
    char base[16];
    std::snprintf(base, sizeof base, "0x%08X", kBase);
    if (!Run({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", base, bin.string(),
              hexFile.string()})
             .ok) {
        std::fprintf(stderr, "hex_decode: objcopy failed (binutils)\n");
        fs::remove_all(dir);
        return 1;
    }
    // Taken while the file still exists. A full record is 45 characters for 16 bytes, so 16 MiB
    // gives about 47.2 MB.
    const double hexMB = static_cast<double>(fs::file_size(hexFile)) / 1e6;
    const double imageMB = static_cast<double>(size) / 1e6;
    std::printf("hex_decode: %d MiB image, HEX file %.1f MB (objcopy, 16-byte records), best of %d\n", mib,
                hexMB, runs);

    // With the program name these make the five arguments main tests for. The child's CRC check is
    // part of the measured time.
    const Sample ours = Best({"/proc/self/exe", "--child-decode", hexFile.string(), std::to_string(size),
                              std::to_string(crc)},
                             runs);
    const Sample ref =
        Best({"srec_cat", hexFile.string(), "-intel", "-offset", "-" + std::string(base), "-o", out.string(),
              "-binary"},
             runs);
    bool refOk = ref.ok;
    if (refOk) {
        // Checks the file left by the last run, outside the timing.
        std::ifstream in(out, std::ios::binary);
        std::vector<char> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        refOk = back.size() == size &&
                CRC32_Buffer(back.data(), back.size()) == crc;
    }
    fs::remove_all(dir);
    if (!ours.ok) {
        std::fprintf(stderr, "hex_decode: the decoder failed or decoded a different image\n");
        return 1;
    }
    if (!refOk) {
        std::fprintf(stderr, "hex_decode: srec_cat failed or wrote a different image (package srecord)\n");
        return 1;
    }

    auto show = [&](const char* what, const Sample& s) {
        std::printf("  %-26s %7.3f s (cpu %7.3f s) %8.1f MB/s of HEX %8.1f MB/s of image, peak %7.1f MiB\n",
                    what, s.seconds, s.cpuSeconds, hexMB / s.seconds, imageMB / s.seconds,
                    static_cast<double>(s.maxRssKiB) / 1024.0);
    };
    show("IntelHexFile::DecodeFile", ours);
    show("srec_cat to binary (ref)", ref);
    // Above 1 the decoder is faster: 1.0 s against its 0.5 s prints 2.00. For the memory ratio
    // below, under 1 means the decoder needs less.
    std::printf("  ratio speed decoder/srec_cat:       %.2f\n", ref.seconds / ours.seconds);
    std::printf("  ratio peak memory decoder/srec_cat: %.2f\n",
                static_cast<double>(ours.maxRssKiB) / static_cast<double>(ref.maxRssKiB));
    // A peak of 20480 KiB for a 16 MiB image prints 1.25.
    std::printf("  decoder peak memory per image byte: %.2f\n",
                static_cast<double>(ours.maxRssKiB) * 1024.0 / static_cast<double>(size));
    return 0;
}
