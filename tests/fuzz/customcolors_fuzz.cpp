// The custom colour file reader over arbitrary bytes: whatever a hand-edited file holds,
// it reads without a hang or a fault, every colour it keeps lies within the limits, and
// writing the list then reading it again gives the same colours and the same text.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "trawlmark/displays/customcolors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CustomColorList list;
    ReadCustomColors(in, list);
    for (const CustomColor& c : list) {
        FUZZ_CHECK(c.name.size() <= kCustomColorNameMax);
        FUZZ_CHECK(c.name.find_first_of("\"\n") == std::string::npos);
        FUZZ_CHECK(c.red <= kColorChannelMax && c.green <= kColorChannelMax && c.blue <= kColorChannelMax);
    }
    const std::string written = CustomColorsText(list);
    std::istringstream again(written);
    CustomColorList reread;
    ReadCustomColors(again, reread);
    FUZZ_CHECK(reread == list);
    FUZZ_CHECK(CustomColorsText(reread) == written);
    return 0;
}
