// Packet classification and unscrambling over arbitrary bytes, as the receive path
// applies them: classify, unscramble what is of no known kind and classify again, then
// read the header of the kind found. Nothing reads past the datagram, unscrambling is
// its own inverse, and every header read writes back to the same fields.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "corvalink/packets.h"
#include "fuzz_check.h"

namespace {

void CheckHeaders(const uint8_t* data, size_t size)
{
    const corva::ConstByteSpan in(data, size);
    std::vector<uint8_t> out(CV_PROGRAMMING_HEADER_LENGTH);

    if (const auto h = CV_ReadStandardHeader(in)) {
        FUZZ_CHECK(size >= CV_HEADER_LENGTH);
        FUZZ_CHECK(CV_WriteStandardHeader(*h, out));
        const auto back = CV_ReadStandardHeader(out);
        FUZZ_CHECK(back && back->magic == h->magic && back->senderTag == h->senderTag &&
                   back->command == h->command && back->familyId == h->familyId &&
                   back->deviceId == h->deviceId && back->mac == h->mac &&
                   back->interfaceAddress == h->interfaceAddress && back->netmask == h->netmask &&
                   back->flags == h->flags);
    } else {
        FUZZ_CHECK(size < CV_HEADER_LENGTH);
    }
    if (const auto h = CV_ReadTarnholmHeader(in)) {
        FUZZ_CHECK(CV_WriteTarnholmHeader(*h, out));
        const auto back = CV_ReadTarnholmHeader(out);
        FUZZ_CHECK(back && back->magic == h->magic && back->command == h->command && back->mac == h->mac &&
                   back->iv == h->iv);
    }
    if (const auto h = CV_ReadProgrammingHeader(in)) {
        FUZZ_CHECK(size >= CV_PROGRAMMING_HEADER_LENGTH);
        FUZZ_CHECK(CV_WriteProgrammingHeader(*h, out));
        const auto back = CV_ReadProgrammingHeader(out);
        FUZZ_CHECK(back && back->magic == h->magic && back->command == h->command &&
                   back->familyId == h->familyId && back->deviceId == h->deviceId &&
                   back->deviceAddress == h->deviceAddress && back->mac == h->mac &&
                   back->interfaceAddress == h->interfaceAddress && back->netmask == h->netmask &&
                   back->serialNumber == h->serialNumber && back->route == h->route);
    }
    (void)CV_ReadDeviceProgrammingHeader(in);
    // A buffer too short for a header is written to nowhere.
    if (size < CV_HEADER_LENGTH) {
        std::vector<uint8_t> small(data, data + size);
        FUZZ_CHECK(!CV_WriteStandardHeader(CV_StandardHeader{}, small));
        FUZZ_CHECK(size == 0 || std::memcmp(small.data(), data, size) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exactly sized copy, so that a read past the end is a read past an allocation.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);

    CV_PacketKind kind = ClassifyPacket(bytes.get(), size);
    if (size < CV_HEADER_LENGTH)
        FUZZ_CHECK(kind == CV_PACKET_UNKNOWN);
    if (CV_IsProgrammingKind(kind))
        FUZZ_CHECK(size >= CV_PROGRAMMING_HEADER_LENGTH);

    // The same bytes through the one receive buffer, with a length that may overstate it.
    const size_t kept = size < CV_RECEIVE_BUFFER_SIZE ? size : CV_RECEIVE_BUFFER_SIZE;
    if (kept)
        std::memcpy(CV_ReceiveBuffer, data, kept);
    CV_ReceiveLength = size;
    const CV_PacketKind viaBuffer = ClassifyPacket();
    if (size <= CV_RECEIVE_BUFFER_SIZE)
        FUZZ_CHECK(viaBuffer == kind);
    CV_ReceiveLength = 0;

    // Unscrambling twice restores the bytes.
    if (kind == CV_PACKET_UNKNOWN) {
        ScramblePacket(bytes.get(), size);
        kind = ClassifyPacket(bytes.get(), size);
        if (kind != CV_PACKET_UNKNOWN)
            CheckHeaders(bytes.get(), size);
        ScramblePacket(bytes.get(), size);
        FUZZ_CHECK(size == 0 || std::memcmp(bytes.get(), data, size) == 0);
    }
    CheckHeaders(bytes.get(), size);
    ScramblePacket(nullptr, size);
    return 0;
}
