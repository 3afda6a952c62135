// LED colours of the colour displays: the colour setting that the colour dialogs edit, the
// ten preset colours, and the operator's named custom colours with their file
// customcolors.cfg in the program's folder. Plain C++: the dialogs and the fuzz target of
// the file reader share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// The colour setting as it stands inside a configuration or event record: a code byte and
// three 16-bit channels (little-endian) that follow it without gaps.
struct LedColorSetting {
    uint8_t code = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

constexpr uint8_t kColorFade = 64;
constexpr uint8_t kColorCustom = 65;
constexpr unsigned kColorChannelMax = 400;
constexpr size_t kCustomColorNameMax = 23;

struct ColorPreset {
    const char* name;
    uint16_t red, green, blue;
};
// Code = index.
extern const std::array<ColorPreset, 10> ColorPresetTable;

struct CustomColor {
    CustomColor() = default;
    CustomColor(std::string_view name, uint32_t r, uint32_t g, uint32_t b);
    void SetName(std::string_view name);
    bool operator==(const CustomColor&) const = default;

    std::string name;  // at most kCustomColorNameMax bytes
    uint32_t red = 0, green = 0, blue = 0;
};
// In file order, new colours at the end.
using CustomColorList = std::vector<CustomColor>;

// A name cut to kCustomColorNameMax bytes, never inside a UTF-8 sequence.
std::string CustomColorName(std::string_view name);

// The reader and writer of the file's text. A line is read whole whatever its length;
// values above 400 are read as 400 and longer names are cut (the file is edited by hand).
void ReadCustomColors(std::istream& in, CustomColorList& list);
std::string CustomColorsText(const CustomColorList& list);

// customcolors.cfg in the program's folder (AppDataFolder); a folder may be given for tests.
std::string CustomColorsPath(const std::string& folder);
std::string CustomColorsPath();
// 0, -2 when the file cannot be read, -3 when it is no regular file (a named pipe, a device,
// a folder), which is not opened. The list is emptied first.
int LoadCustomColors(CustomColorList& list);
int LoadCustomColors(CustomColorList& list, const std::string& folder);
// 0; -1 when the folder can neither be found nor created; -2 when the file cannot be
// written. The file is written beside itself and renamed over, so a crash never leaves
// half a file.
int SaveCustomColors(const CustomColorList& list);
int SaveCustomColors(const CustomColorList& list, const std::string& folder);
void ClearCustomColors(CustomColorList& list);
void AppendCustomColor(CustomColorList& list, const CustomColor& color);
// The number of colours removed: every one named exactly so (letter case counts).
int RemoveCustomColor(CustomColorList& list, std::string_view name);

// The first colour with this name regardless of letter case, the first with exactly this
// name, the first with these values; null when none.
const CustomColor* FindCustomColorNoCase(const CustomColorList& list, std::string_view name);
CustomColor* FindCustomColorNoCase(CustomColorList& list, std::string_view name);
const CustomColor* FindCustomColorByName(const CustomColorList& list, std::string_view name);
const CustomColor* FindCustomColorByValues(const CustomColorList& list, uint32_t r, uint32_t g, uint32_t b);
