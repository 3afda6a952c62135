// Flashwright's walk of a firmware folder: the newer-platform run's check of every module
// file before it starts, and both platforms' choice and load of the module file a device
// asks for, over a folder the input describes.
//
// Input: two set-up bytes, then records (fuzz_records.h), each one folder entry. Set-up:
// byte 0 picks the module the first-platform device asks for (a family of the table below
// and its product in byte 1's low nibble) and whether it asks for its framework (bit 4 of
// byte 1); the newer-platform device asks for product 12 + byte 1's bits 5-6.
// An entry's first byte picks its name (of the names the programs look for, and a few
// others), its second its kind: a file holding the rest of the record, a link to another
// entry's name, a dangling link, a link to itself, a folder, a named pipe, a file nobody may
// read, or a link to an endless device. The folder is built in a scratch folder, the walk
// runs, and the folder is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "corvalink/debuglog.h"
#include "corvalink/modeltables.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "flashwright/updatemachine_first.h"
#include "flashwright/updatemachine_trh.h"
#include "fuzz_check.h"
#include "fuzz_records.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNames[] = {
    "JpxTextSegment_5.hex", "JpxPrimary_5.hex",     "JpxBootloader_5.hex",     "tzkRamBoot.hex",
    "tzkPrimary.hex",       "tzkBoot.hex",          "modules/HSOMODULE.hex",   "modules/GPSMODULE01.hex",
    "modules/TCGMODULE01.hex", "modules/TCGMODULE02.hex", "modules/TCRMODULE.hex", "modules/PPOMODULE01.hex",
    "JpxPrimary_4.hex",     "JpxPrimaryAnalog_3.hex", "kqPrimary.hex",         "modules",
    "other.hex",            "JpxPrimary_5.HEX",
};
constexpr size_t kNameCount = std::size(kNames);
constexpr uint16_t kModuleFamilies[] = {256, 272, 288, 304, 320, 352, 369, 370, 371, 1024, 1280, 1536, 1792, 999};
constexpr uint32_t kDeviceFamilies[] = {64, 128, 2054, 2048};

enum Kind : uint8_t { File, Link, Dangling, SelfLink, Folder, Pipe, Unreadable, EndlessDevice, kKinds };

fs::path g_scratch;

void Place(const fs::path& folder, const std::string& name, uint8_t kind, uint8_t other, const uint8_t* bytes,
           size_t n)
{
    const fs::path path = folder / name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (fs::exists(fs::symlink_status(path, ec)))
        return;  // the first entry of a name stands
    switch (kind % kKinds) {
    case File:
    case Unreadable: {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
        out.close();
        if (kind % kKinds == Unreadable)
            ::chmod(path.c_str(), 0);
        break;
    }
    case Link: fs::create_symlink(folder / kNames[other % kNameCount], path, ec); break;
    case Dangling: fs::create_symlink(folder / "missing" / "nothing.hex", path, ec); break;
    case SelfLink: fs::create_symlink(path, path, ec); break;
    case Folder: fs::create_directory(path, ec); break;
    case Pipe: ::mkfifo(path.c_str(), 0600); break;
    case EndlessDevice: fs::create_symlink("/dev/zero", path, ec); break;
    }
}

void WalkNewerPlatform(const fs::path& folder, uint8_t product)
{
    auto device = std::make_shared<CTarnholmNetAppliance>(kTarnholmFamilyId);
    CUpdateStateMachine_Trh machine(device);
    machine.FirmwareFolder = folder.string();
    machine.ProgrammingFlags = 7;
    // The check of every module file before anything goes to the device: it ends in the
    // log-in (no device answers here, so the run then fails) or in the refusal of a file.
    machine.SetState(CLIENT_PROG_STATE_START_DEVICE);
    for (int step = 0; step < 8 && machine.GetState() == CLIENT_PROG_STATE_START_DEVICE; ++step)
        machine.Step();
    FUZZ_CHECK(machine.GetState() != CLIENT_PROG_STATE_START_DEVICE);
    if (machine.GetState() == CLIENT_PROG_STATE_FAILURE)
        FUZZ_CHECK(machine.GetError() == PRG_ERR_HEX_CHECKSUM || machine.GetError() == PRG_ERR_NO_FW_FILE ||
                   machine.GetError() == PRG_ERR_NO_ANNOUNCE);

    device->ModuleRequestRecord.moduleFamilyId = kTrhModuleFamilyId;
    device->ModuleRequestRecord.moduleProductId = product;
    device->ModuleRequestRecord.blockSize = 512;
    AddressSpaceList spaces;
    if (machine.SelectFirmwareFile(spaces) == CUpdateStateMachine_Trh::LOAD_OK)
        machine.LoadHexImage(spaces);
}

void WalkFirstPlatform(const fs::path& folder, uint8_t pick, uint8_t flags)
{
    auto device = std::make_shared<CTzk1000NetAppliance>(kDeviceFamilies[pick % std::size(kDeviceFamilies)]);
    device->FrameworkFlag = (flags & 0x10) ? 1 : 0;
    const uint16_t family = kModuleFamilies[pick % std::size(kModuleFamilies)];
    const uint16_t product = flags & 0x0F;
    device->ModuleRequest[4] = static_cast<uint8_t>(family);
    device->ModuleRequest[5] = static_cast<uint8_t>(family >> 8);
    device->ModuleRequest[6] = static_cast<uint8_t>(product);
    device->ModuleRequest[7] = 0;
    device->FirmwareVersion = {static_cast<uint8_t>(pick >> 4), 0, 0};
    CUpdateStateMachine_Freescale machine(device);
    machine.FirmwareFolder = folder.string();
    AddressSpaceList spaces;
    if (machine.SelectFirmwareFile(spaces) == 0) {
        const int rc = machine.LoadHexImage(spaces);
        if (rc == 0)
            FUZZ_CHECK(fs::is_regular_file(machine.FirmwareFilePath));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/fuzz_firmwarefolder.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    g_scratch = made;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_scratch, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const fs::path folder = g_scratch / "firmware";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    FUZZ_CHECK(!ec);

    fuzz::Records records(data, size, 2, 1 << 20);
    std::unique_ptr<uint8_t[]> record;
    size_t length = 0;
    for (int entries = 0; entries < 16 && records.Next(record, length); ++entries) {
        if (length < 2)
            continue;
        Place(folder, kNames[record[0] % kNameCount], record[1], record[2 % length], record.get() + 2, length - 2);
    }

    WalkNewerPlatform(folder, static_cast<uint8_t>(12 + ((data[1] >> 5) & 3)));
    WalkFirstPlatform(folder, data[0], data[1]);

    fs::remove_all(folder, ec);
    return 0;
}
