// The text frames of the ports: encoding, and decoding from a receive queue that fills
// read by read, with every kind of damage a line can bring.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/packets.h"
#include "corvalink/usbports.h"
#include "serial_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One read: the characters appended to the queue, then one decode and what it gives.
struct Step {
    // May be empty: the step then decodes only what earlier reads left behind, which shows whether
    // a whole frame was still waiting.
    std::string append;
    // A positive value is the packet's size in bytes. 0 means no packet came out, whether the
    // frame is still partial ("[-0102") or complete but empty ("[--]"). A negative value reports
    // damage.
    int result;
    Bytes bytes;  // the packet when result > 0
};

struct FrameCase {
    const char* name;
    std::vector<Step> steps;
    const char* logLine;      // a line the case must log ("" for none in particular)
    // Compared exactly, so "" demands that the decoder has used up or dropped all that was
    // appended.
    std::string queueAfter;   // what stays queued after the last step
};

// Test names only, in place of a dump of the parameter's bytes.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

std::vector<FrameCase> Cases()
{
    // The steps of a case share one queue, so a later step often proves that damage cost one frame
    // and not its successor. The size cases sit on the edges: 2049 digits give 1024 bytes, the odd
    // last digit being ignored, while 2050 digits are refused as too long. In the frame that never
    // ends, the first step queues 2 + 8190 = 8192 characters and gives 0; the second brings the
    // queue to 16384 and overflows. The stray "AAAA-]" that follows must not hide the good frame
    // behind it.
    return {
        {"WellFormed", {{"[-0102FF-]", 3, {0x01, 0x02, 0xFF}}, {"", 0, {}}},
         "USB: decoded a packet of encoded length 6, data byte size=3", ""},
        {"SplitInsideDigits", {{"[-0102", 0, {}}, {"FF-]", 3, {0x01, 0x02, 0xFF}}}, "", ""},
        {"SplitInsideEndMarker", {{"[-AB-", 0, {}}, {"]", 1, {0xAB}}}, "", ""},
        {"SplitInsideStartMarker", {{"[", 0, {}}, {"-AB-]", 1, {0xAB}}}, "", ""},
        {"TwoFramesInOneRead", {{"[-01-][-0203-]", 1, {0x01}}, {"", 2, {0x02, 0x03}}, {"", 0, {}}},
         "USB: there are 8 characters remaining in the queue", ""},
        {"GarbageBetweenFrames", {{"[-01-]xyz[-02-]", 1, {0x01}}, {"", 1, {0x02}}, {"", 0, {}}},
         "USB: warning, detected unexpected and incomplete packet data at start of receive queue", ""},
        {"GarbageBeforeFrame", {{"noise-]", -95, {}}, {"[-7E-]", 1, {0x7E}}},
         "USB: warning, detected unexpected and incomplete packet data at start of receive queue", ""},
        {"GarbageEndingInHalfAMarker", {{"noise[", -95, {}}, {"-7E-]", 1, {0x7E}}}, "", ""},
        {"LowerCaseDigits", {{"[-abcdef09-]", 4, {0xAB, 0xCD, 0xEF, 0x09}}}, "", ""},
        {"MixedCaseDigits", {{"[-aBcD-]", 2, {0xAB, 0xCD}}}, "", ""},
        {"NonHexDigitDropped", {{"[-01G2-][-03-]", CV_USB_FRAME_NOT_HEX, {}}, {"", 1, {0x03}}},
         "holding a character that is not a hexadecimal digit", ""},
        {"SpaceInsideFrameDropped", {{"[-01 02-]", CV_USB_FRAME_NOT_HEX, {}}, {"[-04-]", 1, {0x04}}}, "", ""},
        {"OverLongFrameDiscardedThroughEndMarker",
         {{"[-" + Repeat('0', 2050) + "-][-04-]", CV_USB_FRAME_TOO_LONG, {}}, {"", 1, {0x04}}},
         "USB: discarded a frame of 2050 hexadecimal digits", ""},
        {"LongestFrameFillsTheBuffer", {{"[-" + Repeat('E', 2049) + "-]", 1024, Bytes(1024, 0xEE)}}, "", ""},
        {"OddLastDigitIgnored", {{"[-ABC-]", 1, {0xAB}}}, "", ""},
        {"EmptyFrameConsumed", {{"[--][-08-]", 0, {}}, {"", 1, {0x08}}}, "", ""},
        {"SecondStartBeforeEndKeepsTheLaterFrame",
         {{"[-0102[-0304-]", CV_USB_DOUBLE_START, {}}, {"", 2, {0x03, 0x04}}},
         "USB: warning, detected a start marker followed by a second start marker with end marker missing in "
         "between.",
         ""},
        {"SecondStartWithoutEndKeepsThePartialFrame",
         {{"[-01[-02", CV_USB_DOUBLE_START, {}}, {"", 0, {}}, {"-]", 1, {0x02}}}, "", ""},
        {"FrameThatNeverEndsDroppedAtTheQueueLimit",
         {{"[-" + Repeat('A', 8190), 0, {}},
          {Repeat('A', 8192), CV_USB_QUEUE_OVERFLOW, {}},
          {"AAAA-][-05-]", 1, {0x05}}},
         "USB: packet queue sanity check triggered, there is a firmware malfunction", ""},
        {"QueueOverTheLimitDiscardedWhole", {{Repeat('[', 16385), CV_USB_QUEUE_OVERFLOW, {}}, {"[-06-]", 1, {0x06}}},
         "USB: packet queue sanity check triggered, there is a firmware malfunction", ""},
        {"PartialFrameStaysQueued", {{"[-0A0B", 0, {}}}, "", "[-0A0B"},
    };
}

// Adds nothing to the gtest base; it only gives the suite its name and its parameter type.
class FrameDecoding : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameDecoding, DecodesReadByRead)
{
    const FrameCase& c = GetParam();
    LogCapture log(7);
    // Lives outside the loop, because what one step leaves undecoded is the starting point of the
    // next.
    std::string queue;
    uint8_t out[CV_RECEIVE_BUFFER_SIZE];
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        queue += step.append;
        // The queue is changed in place, and one call gives at most one packet: with
        // "[-01-][-0203-]" the first call returns 1 and the second returns 2.
        const int result = CV_DecodeFrame(queue, out, sizeof out);
        // Fatal on purpose: after a wrong result the queue is in an unexpected state, and the
        // later steps would only report follow-on failures.
        ASSERT_EQ(result, step.result) << "step " << i;
        // With a zero or negative result there is no packet, so the contents of the buffer are not
        // looked at.
        if (result > 0) {
            EXPECT_EQ(Bytes(out, out + result), step.bytes) << "step " << i;
        }
    }
    EXPECT_EQ(queue, c.queueAfter);
    if (*c.logLine) {
        EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
    }
}

// gtest needs these names to be unique and made of letters and digits, so a new case must follow
// that too.
INSTANTIATE_TEST_SUITE_P(Frames, FrameDecoding, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FrameCase>& param) { return param.param.name; });

TEST(FrameEncoding, WritesUpperCaseDigitsBetweenMarkers)
{
    // The leading 0x00 and the 0x10 show that each byte takes two digits, with zeros kept on
    // either side.
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0x10};
    EXPECT_EQ(CV_EncodeFrame(bytes, sizeof bytes), "[-00AB7F10-]");
    // A null pointer goes with length 0 here and gives a frame of markers alone.
    EXPECT_EQ(CV_EncodeFrame(nullptr, 0), "[--]");
}

TEST(FrameEncoding, EveryByteValueSurvivesTheRoundTrip)
{
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    std::string queue = CV_EncodeFrame(all, sizeof all);
    // Two digits for each byte plus four marker characters: 2 * 256 + 4 = 516.
    EXPECT_EQ(queue.size(), 2 * sizeof all + 4);
    uint8_t out[CV_RECEIVE_BUFFER_SIZE];
    // The 512 digits are well below the 2049 that the longest accepted frame may hold.
    ASSERT_EQ(CV_DecodeFrame(queue, out, sizeof out), 256);
    EXPECT_EQ(Bytes(out, out + 256), Bytes(all, all + 256));
    EXPECT_TRUE(queue.empty());
}

// The payload of a packet (where keys and passwords travel) never reaches the log,
// not even at the most detailed level; the header does.
TEST(FrameLogging, DetailedLogsShowHeadersButNoPayload)
{
    LogCapture log(7);
    // Filled with 0x11 so that the header digits are all "1" and cannot be mistaken for the
    // payload.
    Bytes packet(CV_HEADER_LENGTH, 0x11);
    const std::string secret = "NTPKEY-0123456789";
    packet.insert(packet.end(), secret.begin(), secret.end());
    const std::string frame = CV_EncodeFrame(packet.data(), packet.size());
    // Skips the two characters of the start marker; each header byte then takes two digits.
    const std::string headerDigits = frame.substr(2, 2 * CV_HEADER_LENGTH);
    // The payload's 17 characters become 34 digits, the number the log line checked below has to
    // show in their place.
    const std::string secretDigits = frame.substr(2 + 2 * CV_HEADER_LENGTH, 2 * secret.size());

    uint8_t out[CV_RECEIVE_BUFFER_SIZE];
    std::string queue = frame;
    ASSERT_EQ(CV_DecodeFrame(queue, out, sizeof out), static_cast<int>(packet.size()));
    // A broken frame dumps the queue.
    queue = "xx" + frame.substr(0, frame.size() - 2) + frame;
    // The first copy has lost its "-]", so the decoder meets the second "[-" with no end in
    // between.
    EXPECT_EQ(CV_DecodeFrame(queue, out, sizeof out), CV_USB_DOUBLE_START);

    const std::string text = log.Text();
    EXPECT_NE(text.find("USB: raw packet data: [-" + headerDigits + "<34 digits>-]"), std::string::npos) << text;
    EXPECT_NE(text.find("USB: queue data length ="), std::string::npos) << text;
    // Looks for the first four payload bytes only, so that a partly printed payload is caught as
    // well as a whole one.
    EXPECT_EQ(text.find(secretDigits.substr(0, 8)), std::string::npos) << text;
}

TEST(FrameLogging, LogTextShowsOnlyMarkersHeadersAndLengths)
{
    EXPECT_EQ(CV_FrameLogText("ab[-0102-]"), "<2 characters>[-0102-]");
    // Of the 90 digits the first 88 are shown as header and the other 2 only counted; the "x"
    // outside the markers is counted too.
    EXPECT_EQ(CV_FrameLogText("[-" + Repeat('5', 90) + "-]x"), "[-" + Repeat('5', 88) + "<2 digits>-]<1 characters>");
    // A frame without its end marker is treated the same way, and its two digits are few enough to
    // be shown.
    EXPECT_EQ(CV_FrameLogText("[-12"), "[-12");
}

}  // namespace
