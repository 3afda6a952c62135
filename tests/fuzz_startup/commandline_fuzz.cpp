// The command line over arbitrary text: it splits without a fault into tokens of at most
// 511 characters without double quotes; every token the programs cannot use is named in
// at most one line of printable characters; and arguments as the shell hands them over (no quotes, no empty ones)
// come back as the same tokens after being joined.
#include <cstdint>
#include <string>
#include <vector>

#include <QStringList>

#include "fuzz_check.h"
#include "uikit/commandline.h"
#include "uikit/commonswitches.h"

namespace {

const std::vector<uikit::SwitchSpec> kProgramSpecs = {
    {"-autoexpand", '=', true}, {"-production"}, {"-nobroadcast"}, {"-discover_slower"}, {"-engineering"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uikit::CommandLine line(text);
    size_t nonEmpty = 0;
    for (const std::string& token : line.Tokens()) {
        FUZZ_CHECK(token.size() <= uikit::CommandLine::kMaxTokenLength);
        FUZZ_CHECK(token.find('"') == std::string::npos);
        nonEmpty += token.empty() ? 0 : 1;
    }
    uikit::CommonSwitches switches;
    switches.ParseCommon(line, kProgramSpecs);
    FUZZ_CHECK(switches.problems.size() <= nonEmpty);
    for (const std::string& problem : switches.problems) {
        FUZZ_CHECK(!problem.empty());
        for (const char c : problem)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    if (switches.useSerialPort)
        FUZZ_CHECK(line.Has("-serial"));
    if (const auto level = line.NumberAfter("-loglevel"))
        FUZZ_CHECK(*level == switches.logLevel);

    // The same bytes as arguments, split at zero bytes.
    QStringList arguments{QStringLiteral("program")};
    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\0')
            continue;
        std::string arg = text.substr(start, i - start);
        start = i + 1;
        // As the shell hands them over (Latin-1 read, the local encoding written back).
        const QString argument = QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
        const std::string encoded = argument.toLocal8Bit().toStdString();
        // Room for the quotes that an argument with a blank gets.
        if (arg.empty() || arg.find('"') != std::string::npos ||
            encoded.size() > uikit::CommandLine::kMaxTokenLength - 2)
            continue;
        arguments << argument;
        expected.push_back(encoded);
    }
    FUZZ_CHECK(uikit::CommandLine::FromArguments(arguments).Tokens() == expected);
    return 0;
}
