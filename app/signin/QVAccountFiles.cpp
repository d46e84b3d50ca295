#include "app/signin/QVAccountFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace QVAccountFiles {

namespace {

void makeParent(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder))
        FileModes::makeFolder(folder, 0700);
}

} // namespace

QString catalogue(int number)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

QString setting(const QString &key, const QString &account)
{
    QString value = ZPLocalizedString(key);
    if (!account.isNull() && value.contains(QLatin1String("%@")))
        value = StringFormat::format(value, {account});
    return StandardPath::standardize(StandardPath::expandTilde(value));
}

QVariantMap readDictionary(const QString &path)
{
    return path.isEmpty() ? QVariantMap() : PropertyList::readDictionary(path);
}

bool writeDictionary(const QString &path, const QVariantMap &value)
{
    if (path.isEmpty())
        return false;
    makeParent(path);
    if (PropertyList::write(path, value))
        return true;
    trace(QStringLiteral("Failed to write %1").arg(path));
    return false;
}

bool writeText(const QString &path, const QString &text)
{
    if (path.isEmpty())
        return false;
    makeParent(path);
    if (SafeFile::replace(path, text.toUtf8(), 0600))
        return true;
    trace(QStringLiteral("Failed to write %1").arg(path));
    return false;
}

std::optional<QString> readText(const QString &path)
{
    if (path.isEmpty() || SafeFile::isSymbolicLink(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void removeFile(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString viewLogsRequest()
{
    return setting(QStringLiteral("ApplicationUserFolderPath")) + QStringLiteral("/ViewLogsInQuarvel");
}

void makeFolders()
{
    for (int folder : {UserFolder, RootUserFolder}) {
        const QString path = catalogue(folder);
        if (!path.isEmpty() && !QFileInfo::exists(path))
            QDir().mkpath(path);
    }
}

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

} // namespace QVAccountFiles
