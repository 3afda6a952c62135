/*
 * Checks the folder name, joins it to the user's data location and creates the result, stopping at
 * the first failure with an empty string and an optional reason.
 */
#include "corvalink/platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace corva {

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

}  // namespace

std::string ProgramDataFolder(const std::string& programFolderName, std::string* error)
{
    // Once the path is cleaned, an empty name or "." would give the shared parent folder and ".."
    // the data location itself, so these are refused before joining.
    if (programFolderName.empty() || programFolderName == "." || programFolderName == ".." ||
        programFolderName.find('/') != std::string::npos ||
        programFolderName.find('\\') != std::string::npos ||
        programFolderName.find('\0') != std::string::npos) {
        SetError(error, "invalid program folder name \"" + programFolderName + "\"");
        return {};
    }

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        SetError(error, "the user's application-data folder is unknown");
        return {};
    }

    const QString folder = QDir::cleanPath(base + QStringLiteral("/Quorvane/") +
                                           QString::fromStdString(programFolderName));
    const std::string folderText = QFile::encodeName(folder).toStdString();
    // mkpath also succeeds when the folder already exists, so repeated calls return the same path.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        SetError(error, "cannot create the folder " + folderText);
        return {};
    }
    return folderText;
}

}  // namespace corva
