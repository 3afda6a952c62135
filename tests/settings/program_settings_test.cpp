// The update program's settings file as a person edits it by hand, and its protected values
// when their key cannot open them: what is read, the one text that names what cannot be
// read (file, value, what is used instead), and that the program's save at exit loses
// nothing the person stored: the device and database passwords are still there after it,
// a value of the wrong kind stays in the file, and a file with a line that does not read
// is kept beside the new one as it was.
#include "flashwright/regconfigtzkupdate.h"
#include "sandbox.h"
#include "told.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Result = CRegConfig::ProtectedResult;

const char* const kDevicePassword = "Kestrel-44";
const char* const kDatabasePassword = "Sealed-7";
const char* const kAccount = "station_caf\xE9";  // Latin-1, as the dialog holds it


bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class FlashwrightSettingsFile : public SettingsSandbox {
protected:
    // The file a run of the program leaves: every value set, both passwords sealed.
    void SaveGood()
    {
        CRegConfigTZKUpdate settings;
        settings.strPassword = kDevicePassword;
        settings.strDatabasePassword = kDatabasePassword;
        settings.strDatabaseServer = "db-hall.example";
        settings.intDatabasePort = 3307;
        settings.strDatabaseAccount = kAccount;
        settings.strLastFolder = "/srv/fw";
        settings.intColumnWidthIP = 77;
    }
    std::string File() const { return QFile::encodeName(SettingsFile("TZKUpdate")).toStdString(); }

    // The file with the line of `name` put through `edit`; its line number in `line`.
    QByteArray Edited(const char* name, const std::function<QByteArray(const QByteArray&)>& edit, int& line) const
    {
        QList<QByteArray> lines = ReadFile(SettingsFile("TZKUpdate")).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QByteArray(name) + '=')) {
                lines[i] = edit(lines[i]);
                line = static_cast<int>(i) + 1;
                return lines.join('\n');
            }
        ADD_FAILURE() << name << " is not in the file";
        return {};
    }
};

// One hand edit of a file the program wrote, and what it must give.
struct Edit {
    const char* what;
    const char* name;                                  // the value whose line is edited
    std::function<QByteArray(const QByteArray&)> edit;
    bool damagesTheLine;  // the line does not read at all: the file is kept beside
    bool named;           // the value cannot be read and is named
};

QByteArray QuoteBeforeValue(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    return line.left(eq + 1) + '"' + line.mid(eq + 1);
}

TEST_F(FlashwrightSettingsFile, AValueThatCannotBeReadIsNamedOnceAndNothingStoredIsLost)
{
    const Edit edits[] = {
        {"stray quote before the server", "strDatabaseServer", [](const QByteArray&) {
             return QByteArray("strDatabaseServer=\"127.0.0.1");
         }, true, true},
        {"stray quote before the database password", "strDatabasePassword", QuoteBeforeValue, true, true},
        {"stray quote before the device password", "strPassword", QuoteBeforeValue, true, true},
        {"stray quote before a number", "intColumnWidthCPU", QuoteBeforeValue, true, true},
        {"backslash at the end of the account", "strDatabaseAccount", [](const QByteArray& l) {
             return l + '\\';
         }, true, true},
        {"broken latin1 mark", "strDatabaseAccount", [](const QByteArray&) {
             return QByteArray("strDatabaseAccount=Latin1, station_caf\xC3\xA9");
         }, false, true},
        {"unquoted comma in a folder", "strLastFolder", [](const QByteArray&) {
             return QByteArray("strLastFolder=/srv/fw,old");
         }, false, true},
        {"@ByteArray in a text", "strDatabaseServer", [](const QByteArray&) {
             return QByteArray("strDatabaseServer=@ByteArray(db-hall.example)");
         }, false, true},
        {"letter in a number", "intDatabasePort", [](const QByteArray&) {
             return QByteArray("intDatabasePort=33O7");
         }, false, true},
        {"raw Latin-1 byte, as an 8-bit editor saves it", "strDatabaseAccount", [](const QByteArray&) {
             return QByteArray("strDatabaseAccount=station_caf\xE9");
         }, false, false},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        QDir(config_).removeRecursively();
        SaveGood();
        int line = 0;
        WriteFile(SettingsFile("TZKUpdate"), Edited(e.name, e.edit, line));
        ForceReparse(SettingsFile("TZKUpdate"));
        const QByteArray damaged = ReadFile(SettingsFile("TZKUpdate"));
        const std::string name = e.name;
        const auto edited = [&](const char* value) { return name == value; };

        Told told;
        {
            CRegConfigTZKUpdate settings;  // the program starts
            if (e.named) {
                EXPECT_EQ(told.texts.size(), 1u);
                const std::string text = told.texts.empty() ? std::string() : told.texts[0];
                EXPECT_TRUE(Has(text, File())) << text;
                EXPECT_TRUE(Has(text, name + (e.damagesTheLine ? " (line " + std::to_string(line) + ")" : ":")))
                    << text;
                EXPECT_TRUE(Has(text, "instead")) << text;
                EXPECT_FALSE(Has(text, kDevicePassword) || Has(text, kDatabasePassword)) << text;
                EXPECT_EQ(Has(text, File() + ".damaged"), e.damagesTheLine) << text;
            } else {
                EXPECT_TRUE(told.texts.empty()) << told.texts.front();
            }
            // What is read: every other value as stored; the edited one as its default
            // when it cannot be read.
            EXPECT_TRUE(settings.strPassword == (edited("strPassword") ? kFactoryDevicePassword : kDevicePassword));
            EXPECT_TRUE(settings.strDatabasePassword == (edited("strDatabasePassword") ? "" : kDatabasePassword));
            EXPECT_EQ(settings.strDatabaseServer, edited("strDatabaseServer") ? "" : "db-hall.example");
            EXPECT_EQ(settings.intDatabasePort, edited("intDatabasePort") ? 3306u : 3307u);
            EXPECT_EQ(settings.strDatabaseAccount, edited("strDatabaseAccount") && e.named ? "product_update" : kAccount);
            EXPECT_EQ(settings.strLastFolder, edited("strLastFolder") ? QDir::currentPath().toStdString() : "/srv/fw");
            EXPECT_EQ(settings.intColumnWidthIP, 77);
        }  // the program ends and saves
        EXPECT_EQ(told.texts.size(), e.named ? 1u : 0u) << "the save tells nothing more";

        // The line that does not read is kept beside, as it was.
        const QString copy = SettingsFile("TZKUpdate") + QStringLiteral(".damaged");
        EXPECT_EQ(QFileInfo::exists(copy), e.damagesTheLine);
        if (e.damagesTheLine) {
            EXPECT_EQ(ReadFile(copy), damaged);
        }

        // The next start: what the person stored is still there.
        ForceReparse(SettingsFile("TZKUpdate"));
        told.texts.clear();
        CRegConfigTZKUpdate again;
        if (!edited("strPassword")) {
            EXPECT_EQ(again.PasswordResult(), Result::Loaded);
            EXPECT_TRUE(again.strPassword == kDevicePassword) << "the device password was lost";
        }
        if (!edited("strDatabasePassword")) {
            EXPECT_EQ(again.DatabasePasswordResult(), Result::Loaded);
            EXPECT_TRUE(again.strDatabasePassword == kDatabasePassword) << "the database password was lost";
        }
        if (!e.named) {
            EXPECT_EQ(again.strDatabaseAccount, kAccount);
        }
        // A value of the wrong kind stays in the file, and is named again.
        if (e.named && !e.damagesTheLine) {
            EXPECT_EQ(told.texts.size(), 1u);
            EXPECT_TRUE(!told.texts.empty() && Has(told.texts[0], name + ":"));
        }
    }
}

// Protected values that their key cannot open: the key file replaced by another valid key,
// a sealed value cut short. Each is named once, with its value name; the program uses the
// default, and the stored value stays as it is.
TEST_F(FlashwrightSettingsFile, ASealThatCannotBeOpenedIsNamedWithItsSettingAndKept)
{
    const struct {
        const char* what;
        std::vector<std::string> named;
        std::function<void()> spoil;
    } cases[] = {
        {"the key file replaced by another valid key", {"strPassword", "strDatabasePassword"},
         [this] {
             QByteArray other(32, '\0');
             for (int i = 0; i < other.size(); ++i)
                 other[i] = static_cast<char>(i * 37 + 11);
             WriteFile(KeyFile(), other);
         }},
        {"the device password cut short", {"strPassword"},
         [this] {
             int line = 0;
             WriteFile(SettingsFile("TZKUpdate"),
                       Edited("strPassword", [](const QByteArray& l) { return l.left(l.size() - 9) + ')'; }, line));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(config_).removeRecursively();
        SaveGood();
        c.spoil();
        ForceReparse(SettingsFile("TZKUpdate"));
        const QByteArray spoiled = ReadFile(SettingsFile("TZKUpdate"));
        Told told;
        {
            CRegConfigTZKUpdate settings;
            EXPECT_EQ(told.texts.size(), 1u);
            const std::string text = told.texts.empty() ? std::string() : told.texts[0];
            for (const std::string& name : c.named) {
                EXPECT_TRUE(Has(text, name + ": its protected form cannot be opened")) << text;
            }
            EXPECT_TRUE(Has(text, File())) << text;
            EXPECT_EQ(settings.PasswordResult(), Result::Refused);
            EXPECT_TRUE(settings.strPassword == kFactoryDevicePassword);
            EXPECT_EQ(settings.strDatabaseServer, "db-hall.example");
        }
        EXPECT_EQ(told.texts.size(), 1u) << "told once";
        // Both sealed values stay byte for byte.
        WriteFile(dir_.path() + QStringLiteral("/before.conf"), spoiled);
        QSettings before(dir_.path() + QStringLiteral("/before.conf"), QSettings::IniFormat);
        QSettings after(SettingsFile("TZKUpdate"), QSettings::IniFormat);
        for (const char* name : {"strPassword", "strDatabasePassword"})
            EXPECT_EQ(after.value(QLatin1String(name)).toByteArray(), before.value(QLatin1String(name)).toByteArray())
                << name;
    }
}

}  // namespace
