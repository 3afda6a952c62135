// The settings file's reader over arbitrary bytes put between good lines: whatever they
// hold, each line stands alone. The good lines around them read as written (unless the
// input stores the same name first), nothing but the input's own lines is named as damaged,
// a value is taken only under its name as it stands (never one holding a "/" or a
// backslash), and a write changes no line but its own: the file keeps every other line as
// it stood, and holds "@Invalid()" only where the input did.
#include <cstdint>
#include <cctype>
#include <string>
#include <vector>

#include "corvalink/platform/settings_store.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {

const std::string kBefore =
    "[General]\n"
    "alpha=17\n"
    "beta=\"two, three\"\n"
    "sealed=@ByteArray(AQIDBA==)\n";
const std::string kAfter =
    "\n[General]\n"
    "gamma=4294967295\n"
    "delta=caf\xC3\xA9\n";

const char* const kGood[] = {"alpha", "beta", "sealed", "gamma", "delta"};

// The number of the line that holds byte `at` of `file`: a line ends at LF, CR LF or a
// lone CR.
int LineAt(const std::string& file, size_t at)
{
    int line = 1;
    for (size_t i = 0; i < at; ++i)
        if (file[i] == '\n' || (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] != '\n')))
            ++line;
    return line;
}

// True when `name` reads as the good lines wrote it.
bool Holds(const corva::SettingsStore& store, const std::string& name)
{
    uint32_t number = 0;
    std::string text;
    std::vector<uint8_t> bytes;
    if (name == "alpha")
        return store.ReadDword(name, number) && number == 17;
    if (name == "gamma")
        return store.ReadDword(name, number) && number == 4294967295u;
    if (name == "beta")
        return store.ReadString(name, text) && text == "two, three";
    if (name == "delta")
        return store.ReadString(name, text) && text == "caf\xC3\xA9";
    static const std::string kSealed = "AQIDBA==";
    return store.ReadBinary(name, bytes) && bytes == std::vector<uint8_t>(kSealed.begin(), kSealed.end());
}

// The good values: each read from its own line, as written, or from a line of the input
// that stores the same name before it; never lost. The names read from their own lines.
std::vector<std::string> CheckGood(const corva::SettingsStore& store, const std::string& file, size_t afterInput)
{
    std::vector<std::string> held;
    for (const char* good : kGood) {
        const std::string name = good;
        const size_t at = file.find("\n" + name + "=", name == "gamma" || name == "delta" ? afterInput : 0);
        const int line = LineAt(file, at + 1);
        bool own = false;
        bool elsewhere = false;
        for (const corva::StoredValue& v : store.Stored())
            if (v.own && v.name == name)
                (v.line == line ? own : elsewhere) = true;
        FUZZ_CHECK(own || elsewhere);
        if (own) {
            FUZZ_CHECK(Holds(store, name));
            held.push_back(name);
        }
    }
    return held;
}

// Whether a stored name, as the store shows it (control bytes written as \xHH), holds a "/"
// or a "\" of its own: a name the format would take apart.
bool HoldsSeparator(const std::string& shown)
{
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '/')
            return true;
        if (shown[i] != '\\')
            continue;
        if (i + 3 < shown.size() && shown[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(shown[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(shown[i + 3]))) {
            i += 3;
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string file = kBefore + input + kAfter;
    const size_t afterInput = kBefore.size() + input.size();
    const int firstInputLine = LineAt(file, kBefore.size());
    const int afterInputLine = LineAt(file, afterInput + 1);
    const std::string path =
        fuzzfiles::WriteFile("lines.conf", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    std::vector<std::string> held;
    bool fresh = true;  // the input holds no line named "written"
    {
        auto store = corva::SettingsStore::OpenFile(path);
        FUZZ_CHECK(store && store->IsOpen());
        for (const corva::SettingsDamage& d : store->Damage()) {
            // A good line below the input is named only as a second line of a name the input
            // stored first.
            const bool repeat = (d.name == "gamma" || d.name == "delta") &&
                                d.why.find("stands again") != std::string::npos;
            FUZZ_CHECK((d.line >= firstInputLine && d.line < afterInputLine) || repeat);
            FUZZ_CHECK(d.name.find('\0') == std::string::npos);
        }
        held = CheckGood(*store, file, afterInput);
        for (const corva::StoredValue& v : store->Stored())
            FUZZ_CHECK(!v.own || !HoldsSeparator(v.name));
        for (const corva::StoredValue& v : store->Stored())
            fresh = fresh && v.name != "written";
        for (const corva::SettingsDamage& d : store->Damage())
            fresh = fresh && d.name.find("written") == std::string::npos;
        FUZZ_CHECK(store->WriteDword("written", 5));
        FUZZ_CHECK(store->Flush());
    }
    // The file as it stood, with the one line written put in.
    const std::string now = fuzzfiles::ReadFile(path);
    // A new line ends with "\n"; a line the input held already is rewritten in place and keeps
    // the line end it had (a lone CR in a file of CR ends).
    const std::string value = "written=5";
    size_t at = std::string::npos;
    for (size_t i = now.find(value); i != std::string::npos; i = now.find(value, i + 1)) {
        const size_t end = i + value.size();
        const bool starts = i == 0 || now[i - 1] == '\n' || now[i - 1] == '\r';
        const bool ends = end == now.size() || now[end] == '\n' || now[end] == '\r';
        if (starts && ends)
            at = i;
    }
    FUZZ_CHECK(at != std::string::npos);
    if (fresh) {
        const std::string line = value + "\n";
        FUZZ_CHECK(at > 0 && now[at - 1] == '\n' && now.compare(at, line.size(), line) == 0);
        FUZZ_CHECK(now.substr(0, at) + now.substr(at + line.size()) == file);
    }
    const auto invalid = [](const std::string& text) {
        size_t n = 0;
        for (size_t i = text.find("@Invalid()"); i != std::string::npos; i = text.find("@Invalid()", i + 1))
            ++n;
        return n;
    };
    if (fresh) {
        FUZZ_CHECK(invalid(now) == invalid(file));
    } else {
        // The line that held "written" was rewritten in place: what it held (also a marker
        // inside its old value) is gone with it, every other line keeps its markers.
        FUZZ_CHECK(now.compare(0, at, file, 0, at) == 0);
        size_t end = file.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = file.size();
        FUZZ_CHECK(invalid(now) + invalid(file.substr(at, end - at)) == invalid(file));
    }
    // What was written reads again: the good lines as they were, the new value with them.
    auto again = corva::SettingsStore::OpenFile(path);
    FUZZ_CHECK(again && again->IsOpen());
    uint32_t written = 0;
    FUZZ_CHECK(again->ReadDword("written", written) && written == 5);
    for (const std::string& name : held)
        FUZZ_CHECK(Holds(*again, name));
    return 0;
}
