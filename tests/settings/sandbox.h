// A private config and data home per test, so that no test reads or writes the
// real user's settings, key or folders.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Sets or clears the immutable attribute of a file or folder (opened with `openFlags`
// besides read-only); false where the file system or the user cannot.
inline bool SetImmutableAttribute(const std::string& path, int openFlags, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | openFlags);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

// Makes a file that nobody may write, root included: mode 0444 and, for root, whom modes do
// not stop, the immutable attribute. The file is given back writable when the object goes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path) : path_(QFile::encodeName(path).toStdString())
    {
        made_ = chmod(path_.c_str(), 0444) == 0 && (geteuid() != 0 || SetImmutable(true));
        if (made_) {
            const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            made_ = fd < 0;
            if (fd >= 0)
                close(fd);
        }
    }
    ~ReadOnlyFile()
    {
        if (geteuid() == 0)
            SetImmutable(false);
        chmod(path_.c_str(), 0600);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when this file system cannot make the file read-only for this user.
    bool Made() const { return made_; }

private:
    bool SetImmutable(bool on) const { return SetImmutableAttribute(path_, O_NONBLOCK, on); }

    std::string path_;
    bool made_ = false;
};

// Makes a folder in which nobody can make, rename or remove a file, root included: mode 0555
// and, for root, the immutable attribute. The files already in it stay writable. Given back
// writable when the object goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path).toStdString())
    {
        made_ = chmod(path_.c_str(), 0555) == 0 && (geteuid() != 0 || SetImmutable(true));
        if (made_) {
            const std::string probe = path_ + "/.probe";
            const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            made_ = fd < 0;
            if (fd >= 0) {
                close(fd);
                unlink(probe.c_str());
            }
        }
    }
    ~ReadOnlyFolder()
    {
        if (geteuid() == 0)
            SetImmutable(false);
        chmod(path_.c_str(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when this file system cannot make the folder read-only for this user.
    bool Made() const { return made_; }

private:
    bool SetImmutable(bool on) const { return SetImmutableAttribute(path_, O_DIRECTORY, on); }

    std::string path_;
    bool made_ = false;
};

class SettingsSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        config_ = dir_.path() + QStringLiteral("/config");
        data_ = dir_.path() + QStringLiteral("/data");
        PointAt(config_, data_);
    }

    // Makes `config` and `data` the user's config and data homes for this process and
    // for programs it starts.
    static void PointAt(const QString& config, const QString& data)
    {
        setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        setenv("XDG_DATA_HOME", QFile::encodeName(data).constData(), 1);
        // QSettings reads the config home once per process; tell it again.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }

    std::string Path(const QString& relative) const
    {
        return QFile::encodeName(dir_.path() + QLatin1Char('/') + relative).toStdString();
    }
    // The settings file of "Software\Quorvane\<app>" and the protected-data key file.
    QString SettingsFile(const char* app = "Trawlmark") const
    {
        return config_ + QStringLiteral("/Quorvane/") + QLatin1String(app) + QStringLiteral(".conf");
    }
    QString KeyFile() const { return config_ + QStringLiteral("/Quorvane/protected-data.key"); }

    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    static void WriteFile(const QString& path, const QByteArray& contents)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(f.write(contents), contents.size());
    }
    // Settings are cached per process while their file is unchanged; appending an empty
    // line (which the format ignores) makes the next reader parse the file from disk,
    // as a new process would.
    static void ForceReparse(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append)) << path.toStdString();
        f.write("\n");
    }

    QTemporaryDir dir_;
    QString config_;
    QString data_;
};
