// The USB frame decoder over arbitrary characters arriving in arbitrary pieces: it
// ends (every non-zero result takes something off the queue), never writes past its
// output, and every packet it decodes encodes and decodes to the same bytes.
//
// Input: the first byte sets the size of the pieces (1 to 64 characters); the rest is
// what the port delivers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "corvalink/debuglog.h"
#include "corvalink/usbports.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kCapacity = 1024;

void CheckRoundTrip(const uint8_t* packet, size_t length)
{
    std::string frame = CV_EncodeFrame(packet, length);
    FUZZ_CHECK(frame.size() == 2 * length + 4);
    std::unique_ptr<uint8_t[]> again(new uint8_t[kCapacity]);
    const int n = CV_DecodeFrame(frame, again.get(), kCapacity);
    FUZZ_CHECK(n == static_cast<int>(length));
    FUZZ_CHECK(std::memcmp(again.get(), packet, length) == 0);
    FUZZ_CHECK(frame.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugLogLevel = 7;  // the level-7 path formats the frame for the log (no log is open)
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)CV_FrameLogText(input);

    std::unique_ptr<uint8_t[]> out(new uint8_t[kCapacity]);
    std::string queue;
    for (size_t at = 0; at < input.size(); at += piece) {
        queue.append(input.substr(at, piece));
        for (;;) {
            const size_t before = queue.size();
            const int result = CV_DecodeFrame(queue, out.get(), kCapacity);
            if (result == 0) {
                if (queue.size() == before)
                    break;  // waiting for more characters
                continue;   // an empty frame went; others may stand behind it
            }
            FUZZ_CHECK(queue.size() < before);
            FUZZ_CHECK(result <= static_cast<int>(kCapacity));
            if (result > 0)
                CheckRoundTrip(out.get(), static_cast<size_t>(result));
            else
                FUZZ_CHECK(result == CV_USB_FRAME_TOO_LONG || result == CV_USB_FRAME_NOT_HEX ||
                           result == CV_USB_DOUBLE_START || result == CV_USB_NO_START ||
                           result == CV_USB_QUEUE_OVERFLOW);
        }
    }
    return 0;
}
