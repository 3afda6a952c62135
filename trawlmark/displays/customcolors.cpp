/*
 * Holds the preset colours and converts the operator's colours between a list in memory and a text
 * file. Loading passes line by line through ReadCustomColors to ParseLine, which skips what it
 * cannot read; saving builds the whole text before the file is touched. The caller owns the list
 * and hands it to each function. The searches return pointers into that list, which stop being
 * valid when it grows or shrinks. Channel values are limited when text is read, not by the
 * CustomColor constructor.
 */
#include "trawlmark/displays/customcolors.h"

#include "corvalink/debuglog.h"
#include "corvalink/platform/save_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>


// The index is the stored code (Violet is 5), so a row inserted or moved would change the colour
// that existing codes select.
const std::array<ColorPreset, 10> ColorPresetTable = {{
    {"Red", 400, 0, 0},
    {"Green", 0, 400, 0},
    {"Blue", 0, 0, 400},
    {"Yellow", 325, 235, 0},
    {"Cyan", 0, 400, 260},
    {"Violet", 73, 0, 121},
    {"Pink", 400, 70, 26},
    {"Orange", 250, 25, 0},
    {"White", 400, 400, 100},
    {"Amber", 400, 99, 0},
}};

namespace {

constexpr const char* kFileName = "customcolors.cfg";
constexpr const char* kHeader = "#\n# Quorvane, Inc. - Trawlmark Custom Color Definitions\n#\n\n";

// A decimal number from the start of the text (leading blanks and a sign allowed, anything
// after the digits ignored, no digits = 0), held to 0..400.
uint32_t ChannelValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint32_t value = 0;
    // Limiting after each digit keeps long input from overflowing: 99999 goes 9, 99, 400, 400,
    // 400. The product never exceeds 4009.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - '0'), kColorChannelMax);
    // A negative number becomes 0, the low end of the range.
    return negative ? 0 : value;
}

// Reads one line of name and three numbers. It returns false for a comment or a malformed line and
// leaves out untouched then, as the assignment comes last.
bool ParseLine(std::string_view line, CustomColor& out)
{
    if (line.empty() || line[0] == '#')
        return false;
    std::string_view name, rest;
    const size_t quote = line.find('"');
    // A quoted name may contain commas: "Sea, deep",10,20,30 gives the name Sea, deep. The search
    // for the separating comma therefore starts after the closing quote.
    if (quote != std::string_view::npos) {
        const size_t close = line.find('"', quote + 1);
        if (close == std::string_view::npos)
            return false;
        name = line.substr(quote + 1, close - quote - 1);
        const size_t comma = line.find(',', close + 1);
        if (comma == std::string_view::npos)
            return false;
        rest = line.substr(comma + 1);
    } else {
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos)
            return false;
        // An unquoted name ends at the first comma and keeps its blanks.
        name = line.substr(0, comma);
        rest = line.substr(comma + 1);
    }
    const size_t c1 = rest.find(',');
    if (c1 == std::string_view::npos)
        return false;
    const size_t c2 = rest.find(',', c1 + 1);
    if (c2 == std::string_view::npos)
        return false;
    // Text after a number is ignored by ChannelValue, so a carriage return at the line end or a
    // fourth value after blue does no harm.
    out = CustomColor(name, ChannelValue(rest.substr(0, c1)), ChannelValue(rest.substr(c1 + 1, c2 - c1 - 1)),
                      ChannelValue(rest.substr(c2 + 1)));
    return true;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first, because this form of std::equal takes the second range's length on
    // trust. The casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string CustomColorName(std::string_view name)
{
    if (name.size() <= kCustomColorNameMax)
        return std::string(name);
    size_t cut = kCustomColorNameMax;
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With 22 ASCII
    // letters and then a two-byte letter, byte 23 is a continuation, so the cut moves to 22 and
    // the whole letter goes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut));
}

CustomColor::CustomColor(std::string_view n, uint32_t r, uint32_t g, uint32_t b)
    : name(CustomColorName(n)), red(r), green(g), blue(b)
{
}

void CustomColor::SetName(std::string_view n) { name = CustomColorName(n); }

// Appends to the list without clearing it. A rejected line is skipped and reading goes on with the
// next.
void ReadCustomColors(std::istream& in, CustomColorList& list)
{
    std::string line;
    while (std::getline(in, line)) {
        CustomColor color;
        if (ParseLine(line, color))
            list.push_back(std::move(color));
    }
}

std::string CustomColorsText(const CustomColorList& list)
{
    std::string text = kHeader;
    for (const CustomColor& c : list) {
        // Three 32-bit numbers of up to ten digits with commas, newline and terminator need 35
        // bytes at most.
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, ",%u,%u,%u\n", c.red, c.green, c.blue);
        text += '"';
        text += c.name;
        text += '"';
        text += numbers;
    }
    return text;
}

std::string CustomColorsPath(const std::string& folder) { return folder + "/" + kFileName; }

int LoadCustomColors(CustomColorList& list, const std::string& folder)
{
    // Done before any check, so a failed load leaves an empty list, not the previous colours.
    ClearCustomColors(list);
    // Only a regular file is read: opening a named pipe waits for a writer that never
    // comes, and a device (/dev/zero) reads without end.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(CustomColorsPath(folder), ec);
    // A missing file passes this test and ends as -2 when the open fails. Symbolic links are
    // followed, so a link to a regular file is read.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        Debug_Printf("LoadCustomColors - %s is not a regular file; it is not read", CustomColorsPath(folder).c_str());
        return -3;
    }
    std::ifstream in(CustomColorsPath(folder), std::ios::binary);
    if (!in)
        return -2;
    ReadCustomColors(in, list);
    return 0;
}

int SaveCustomColors(const CustomColorList& list, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty())
        return -1;
    fs::create_directories(folder, ec);
    // An existing folder is no error for create_directories; the second test confirms that the
    // path really is a directory.
    if (ec || !fs::is_directory(folder, ec))
        return -1;
    // Written whole or not at all: a failed save (a full disk) leaves the earlier file.
    std::string why;
    if (corva::SaveFileWhole(CustomColorsPath(folder), CustomColorsText(list), &why) != 0) {
        Debug_Printf("SaveCustomColors - %s; the earlier file is unchanged", why.c_str());
        return -2;
    }
    return 0;
}

void ClearCustomColors(CustomColorList& list) { list.clear(); }

// Growing the vector may move its elements, so pointers from earlier searches must not be used
// afterwards. Duplicate names are not refused here.
void AppendCustomColor(CustomColorList& list, const CustomColor& color) { list.push_back(color); }

int RemoveCustomColor(CustomColorList& list, std::string_view name)
{
    // Compares exactly, so removing "Sea" keeps "sea", although FindCustomColorNoCase treats the
    // two as equal.
    const auto removed = std::erase_if(list, [&](const CustomColor& c) { return c.name == name; });
    return static_cast<int>(removed);
}

const CustomColor* FindCustomColorNoCase(const CustomColorList& list, std::string_view name)
{
    for (const CustomColor& c : list)
        if (SameNoCase(c.name, name))
            return &c;
    return nullptr;
}

CustomColor* FindCustomColorNoCase(CustomColorList& list, std::string_view name)
{
    // Shares the const search; casting the result back is valid because the list passed in is
    // itself not const.
    return const_cast<CustomColor*>(FindCustomColorNoCase(static_cast<const CustomColorList&>(list), name));
}

const CustomColor* FindCustomColorByName(const CustomColorList& list, std::string_view name)
{
    for (const CustomColor& c : list)
        if (c.name == name)
            return &c;
    return nullptr;
}

const CustomColor* FindCustomColorByValues(const CustomColorList& list, uint32_t r, uint32_t g, uint32_t b)
{
    // All three channels must match; if several colours have the same values, the earliest in the
    // list is returned.
    for (const CustomColor& c : list)
        if (c.red == r && c.green == g && c.blue == b)
            return &c;
    return nullptr;
}
