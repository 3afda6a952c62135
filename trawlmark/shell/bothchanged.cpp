#include "trawlmark/shell/bothchanged.h"

#include <string>
#include <vector>

#include <QString>

#include "corvalink/builders.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "uikit/messagebox.h"

namespace trawlmark {

namespace {

constexpr char kBothChangedTitle[] = "Setting Changed on the Device";
constexpr char kBothChangedText[] =
    "%s was changed on the device after this window read it.\n\n"
    "Your value: %s\nThe device's value: %s\n\n"
    "Write your value over the device's?  (No keeps the device's value; Cancel writes nothing and keeps your "
    "changes.)";

// A value as its bytes; a long one (a record no declared field divides) by its first bytes.
std::string HexBytes(const std::vector<uint8_t>& bytes)
{
    constexpr size_t kShown = 16;
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < kShown; ++i)
        out += StringPrintf(i == 0 ? "%02X" : " %02X", bytes[i]);
    if (bytes.size() > kShown)
        out += StringPrintf(" ... (%zu bytes)", bytes.size());
    return out;
}

}  // namespace

int AskWhichValue(QWidget* parent, const uikit::BothChangedField& field)
{
    // As the window shows the values; where it cannot say the device's, as stored beside
    // the person's shown one, so that the two can still be told apart. A hidden entry's
    // bytes are shown nowhere, not even as stored.
    std::string yours = HexBytes(field.yours), device = HexBytes(field.device);
    if (field.yoursShown == uikit::kHiddenValue || field.deviceShown == uikit::kHiddenValue) {
        yours = device = uikit::kHiddenValue;
    } else if (!field.yoursShown.empty() && field.yoursShown == field.deviceShown) {
        yours = field.yoursShown + " (stored as " + yours + ")";
        device = field.deviceShown + " (stored as " + device + ")";
    } else if (!field.yoursShown.empty() && !field.deviceShown.empty()) {
        yours = field.yoursShown;
        device = field.deviceShown;
    } else if (!field.yoursShown.empty()) {
        yours = field.yoursShown + " (stored as " + yours + ")";
        device = "stored as " + device;
    }
    const std::string text = StringPrintf(kBothChangedText, field.where.c_str(), yours.c_str(), device.c_str());
    return uikit::MessageBox(parent, QString::fromStdString(text), QString::fromLatin1(kBothChangedTitle),
                             uikit::MB_YESNOCANCEL | uikit::MB_ICONQUESTION);
}

bool ActsOverWhatTheDeviceHolds(QWidget* parent, const std::string& name, corva::ByteSpan working,
                                corva::ByteSpan opened, corva::ConstByteSpan read,
                                const std::vector<uikit::ActedField>& fields,
                                const std::function<void(const uikit::RecordBytes&)>& kept)
{
    std::vector<bool> asked;
    uikit::PersonsBytes(name, working, opened, fields, &asked);
    const bool write = AskAboutEach<uikit::BothChangedField>(
        parent, uikit::ChangedOnBothSides(name, working, opened, read, asked, fields),
        [&](const uikit::BothChangedField& field) {
            displays::CopyField(field.field, working, read);
            displays::CopyField(field.field, opened, read);
            kept(field.field);
            return true;
        });
    if (!write)
        return false;
    displays::RebaseSequence(name, working, opened, read, fields);
    return true;
}

}  // namespace trawlmark
