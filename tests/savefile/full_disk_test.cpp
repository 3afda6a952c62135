// Every file the programs save, saved on a disk full to its last byte (a small file system
// of the test's own, tests/support/small_disk.sh): the file keeps every byte it held, no
// half-written file stays beside it, and the person is told. With space again, the next
// save works.
#include "corvalink/debuglog.h"
#include "corvalink/iplists.h"
#include "flashwright/regconfigtzkupdate.h"
#include "small_disk.h"
#include "told.h"
#include "trawlmark/displays/customcolors.h"
#include "trawlmark/shell/regconfigtrawlmark.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

QByteArray ReadFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class FullDisk_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk_ = SmallDisk();
        if (disk_.empty())
            GTEST_SKIP() << "runs on the small file system of small_disk.sh";
        folder_ = disk_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder_)));
        config_ = folder_ + "/config";
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config_));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(config_));
    }
    void TearDown() override
    {
        if (!folder_.empty())
            QDir(QString::fromStdString(folder_)).removeRecursively();
    }

    // The names in `dir`, hidden ones included.
    static std::vector<std::string> Files(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const QString& name :
             QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            names.push_back(name.toStdString());
        return names;
    }

    std::string disk_;
    std::string folder_;
    std::string config_;
};

// Both programs' settings: a run that changed settings (a password too) ends on a full disk.
struct ProgramSettings {
    const char* app;
    std::function<void()> saveGood;
    std::function<void()> changeAndExit;
    std::function<std::string()> folderNow;  // what a new start reads
};

TEST_F(FullDisk_, BothProgramsSettingsFilesKeepEveryByteAndThePersonIsTold)
{
    const std::vector<ProgramSettings> programs = {
        {"TZKUpdate",
         [] {
             CRegConfigTZKUpdate s;
             s.strLastFolder = "/srv";
             s.strPassword = "Kestrel-44";
             s.strDatabaseAccount = "acct-kept";
         },
         [] {
             CRegConfigTZKUpdate s;
             s.strLastFolder = "/usr";
             s.strPassword = "Changed-1";
         },
         [] {
             const CRegConfigTZKUpdate s;
             return s.strLastFolder;
         }},
        {"Trawlmark",
         [] {
             CRegConfigTrawlmark s;
             s.intMainDialogWidth = 900;
             s.strGlobalPasswordEnabled = "Global-pw1";
         },
         [] {
             CRegConfigTrawlmark s;
             s.intMainDialogWidth = 1024;
             s.strGlobalPasswordEnabled = "Global-pw2";
         },
         [] {
             const CRegConfigTrawlmark s;
             return std::to_string(s.intMainDialogWidth);
         }},
    };
    for (const ProgramSettings& p : programs) {
        SCOPED_TRACE(p.app);
        const std::string file = config_ + "/Quorvane/" + p.app + ".conf";
        {
            Told quiet;
            p.saveGood();
            ASSERT_EQ(quiet.All(), "");
        }
        const std::string kept = p.folderNow();
        const QByteArray good = ReadFile(file);
        ASSERT_FALSE(good.isEmpty());
        const std::vector<std::string> before = Files(config_ + "/Quorvane");
        Told told;
        {
            FullDisk full(disk_);
            ASSERT_TRUE(full.Full());
            p.changeAndExit();
            EXPECT_EQ(ReadFile(file).toStdString(), good.toStdString()) << "the settings file lost bytes";
        }
        EXPECT_EQ(Files(config_ + "/Quorvane"), before) << "a file was left beside the settings";
        EXPECT_TRUE(Has(told.All(), "The settings cannot be saved")) << told.All();
        EXPECT_TRUE(Has(told.All(), "Free some space")) << told.All();
        EXPECT_TRUE(Has(told.All(), file)) << told.All();
        // The next start reads what was stored, and saves again once there is space.
        Told quiet;
        EXPECT_EQ(p.folderNow(), kept) << quiet.All();
        p.changeAndExit();
        EXPECT_NE(ReadFile(file), good);
        EXPECT_EQ(quiet.All(), "");
    }
}

// The key file is never written over; on a full disk a missing one is not left empty or
// half written, and the settings that needed it are told as not saved.
TEST_F(FullDisk_, TheKeyFileIsNeverLeftEmptyOrHalfWritten)
{
    const std::string key = config_ + "/Quorvane/protected-data.key";
    {
        Told quiet;
        CRegConfigTrawlmark s;
        s.intMainDialogWidth = 900;
        s.strGlobalPasswordEnabled = "Global-pw1";
    }
    const QByteArray good = ReadFile(key);
    ASSERT_EQ(good.size(), 32);
    {
        FullDisk full(disk_);
        ASSERT_TRUE(full.Full());
        Told told;
        {
            CRegConfigTrawlmark s;
            s.strGlobalPasswordEnabled = "Global-pw2";
        }
        EXPECT_EQ(ReadFile(key), good);
        EXPECT_TRUE(Has(told.All(), "The settings cannot be saved")) << told.All();
    }
    // No key yet (the settings folder's first password) on a full disk.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(key)));
    QFile::remove(QString::fromStdString(config_ + "/Quorvane/Trawlmark.conf"));
    FullDisk full(disk_);
    ASSERT_TRUE(full.Full());
    Told told;
    {
        CRegConfigTrawlmark s;
        s.strGlobalPasswordEnabled = "Global-pw3";
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(key)));
    for (const std::string& name : Files(config_ + "/Quorvane"))
        EXPECT_EQ(name, "Trawlmark.conf.save-lock") << "left beside the settings";
    EXPECT_TRUE(Has(told.All(), "The settings cannot be saved")) << told.All();
    EXPECT_TRUE(Has(told.All(), "Free some space")) << told.All();
}

// The address lists of the discovery options: the list file keeps what it held, and the save
// answers with the failure the editors tell.
TEST_F(FullDisk_, AnAddressListKeepsEveryByte)
{
    CIPHostList hosts(folder_, "Trawlmark");
    hosts.AddHost("10.0.0.1");
    hosts.AddHost("10.0.0.2");
    ASSERT_EQ(hosts.Save(), CV_IPLIST_OK);
    const std::string listFolder = folder_ + "/Trawlmark";
    const std::vector<std::string> files = Files(listFolder);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = listFolder + "/" + files[0];
    const QByteArray good = ReadFile(file);
    for (int i = 3; i < 200; ++i)
        hosts.AddHost("10.0.0." + std::to_string(i));
    {
        FullDisk full(disk_);
        ASSERT_TRUE(full.Full());
        EXPECT_EQ(hosts.Save(), CV_IPLIST_NO_FILE);
        EXPECT_EQ(ReadFile(file), good);
    }
    EXPECT_EQ(Files(listFolder), files);
    EXPECT_EQ(hosts.Save(), CV_IPLIST_OK);
}

// The custom colours of the colour dialogs.
TEST_F(FullDisk_, TheCustomColoursKeepEveryByte)
{
    CustomColorList colors;
    AppendCustomColor(colors, CustomColor("Dawn", 10, 20, 30));
    ASSERT_EQ(SaveCustomColors(colors, folder_), 0);
    const std::string file = CustomColorsPath(folder_);
    const QByteArray good = ReadFile(file);
    ASSERT_FALSE(good.isEmpty());
    const std::vector<std::string> files = Files(folder_);
    for (int i = 0; i < 100; ++i)
        AppendCustomColor(colors, CustomColor("Shade " + std::to_string(i), i, i, i));
    {
        FullDisk full(disk_);
        ASSERT_TRUE(full.Full());
        EXPECT_NE(SaveCustomColors(colors, folder_), 0);
        EXPECT_EQ(ReadFile(file), good);
    }
    EXPECT_EQ(Files(folder_), files);
    EXPECT_EQ(SaveCustomColors(colors, folder_), 0);
}

// The debug log appends: a line that does not fit is taken back whole, so the lines before
// it stay as they were and the next line, once there is space, starts on a line of its own;
// the failure is told once.
TEST_F(FullDisk_, TheDebugLogKeepsEveryEarlierLineAndTellsOnce)
{
    const std::string log = folder_ + "/trawlmark.log";
    std::vector<std::string> told;
    Debug_SetFaultHandler([&](const std::string& error) { told.push_back(error); });
    Debug_Init(log.c_str(), DEBUG_TO_FILE, "Trawlmark");
    Debug_Printf("first line");
    Debug_Printf("second line");
    const QByteArray good = ReadFile(log);
    ASSERT_EQ(good, "first line\r\nsecond line\r\n");
    {
        FullDisk full(disk_);
        ASSERT_TRUE(full.Full());
        // Longer than the room left in the file's last block.
        Debug_Printf("%s", std::string(9000, 'x').c_str());
        Debug_Printf("%s", std::string(5000, 'y').c_str());
        EXPECT_EQ(ReadFile(log), good);
    }
    Debug_Printf("after");
    Debug_Close();
    Debug_SetFaultHandler({});
    EXPECT_EQ(ReadFile(log), good + "after\r\n");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(Has(told[0], "cannot write the log file " + log)) << told[0];
}

}  // namespace
