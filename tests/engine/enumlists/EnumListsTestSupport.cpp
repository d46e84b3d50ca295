#include "tests/engine/enumlists/EnumListsTestSupport.h"

#include "common/database/QBDatabase.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

void ListRecorder::didCreateFileWithIndex(qint64 index, const QVariantMap &statistics,
                                          const QString &fileName)
{
    std::lock_guard lock(mLock);
    mLists.append({index, fileName, statistics.value(QStringLiteral("totalFilesConsidered")).toULongLong(),
                   statistics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong()});
}

void ListRecorder::didCompleteFileListCreationWithDetails(const QVariantMap &)
{
    std::lock_guard lock(mLock);
    ++mCompletions;
}

void ListRecorder::encounteredLessThan3MBForQuarvelWifiDevice()
{
    std::lock_guard lock(mLock);
    ++mSmallFileCalls;
}

void ListRecorder::updateOperationExtraDataWithKey(const QString &key)
{
    std::lock_guard lock(mLock);
    mKeys.append(key);
}

QList<ListRecorder::List> ListRecorder::lists() const
{
    std::lock_guard lock(mLock);
    return mLists;
}

QStringList ListRecorder::keys() const
{
    std::lock_guard lock(mLock);
    return mKeys;
}

int ListRecorder::completions() const
{
    std::lock_guard lock(mLock);
    return mCompletions;
}

int ListRecorder::smallFileCalls() const
{
    std::lock_guard lock(mLock);
    return mSmallFileCalls;
}

void makeFile(const QString &path, qint64 size, const QByteArray &content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    if (!content.isEmpty())
        file.write(content);
    if (size > content.size()) {
        ASSERT_TRUE(file.resize(size));
    }
}

QStringList listLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return text.isEmpty() ? QStringList() : QString::fromUtf8(text).split(QLatin1Char('\n'));
}

QString prepareLocalBackupDrive(OperationWorld &w, const QStringList &set)
{
    const QString drive = w.world.bundle.relocated(QStringLiteral("/media/Backup Drive"));
    QDir().mkpath(drive);
    const QByteArray mountLine = "40 1 8:17 / " + TestFiles::mountInfoWord(drive) + " rw,relatime - ext4 /dev/sdb1 rw\n";
    const bool written =
        SafeFile::replace(w.world.bundle.pathForKey(QStringLiteral("MountInfoFilePath")), mountLine, 0644) &&
        SafeFile::replace(w.profilePath(QStringLiteral("DestinationDrivePermissionCheck")), "1", 0600) &&
        SafeFile::replace(w.profilePath(QStringLiteral("DestinationDrivePath")), drive.toUtf8(), 0600) &&
        PropertyList::write(w.profilePath(QStringLiteral("LocalBackupsetPath")), set) &&
        PropertyList::write(w.world.bundle.pathForKey(QStringLiteral("FileEnumerationSettings")),
                            QVariantMap{{QStringLiteral("filedelay"), 0}, {QStringLiteral("folderdelay"), 0}});
    return written ? drive : QString();
}

std::shared_ptr<QuarvelEnumerateBackupManager> localBackupManager(OperationWorld &w,
                                                                  QuarvelCoreOperationManagerProtocols &controller)
{
    auto manager = std::make_shared<QuarvelEnumerateBackupManager>();
    auto account = std::make_shared<QuarvelUserData>();
    account->setUserName(w.user);
    account->setMpcName(w.computer);
    account->setEncodedPwd(QStringLiteral("encoded-pw"));
    account->setServerIP(QStringLiteral("127.0.0.1"));
    auto data = std::make_shared<QuarvelOperationDataModel>();
    data->setOperationType(1);
    data->setOperationDetailedType(8);
    data->setLocalBackupDriveType(2);
    data->setLocalBackupDriveFileSystem(1);
    data->setOperationNameForTrace(QStringLiteral("LocalBackup"));
    manager->setControllerDelegate(&controller);
    manager->setUserObject(account);
    manager->setOperationData(data);
    manager->setProfile(w.profile);
    return manager;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList listedFiles(const QString &db)
{
    QBDatabase connection(db);
    QStringList names;
    if (!QFileInfo::exists(db) || !connection.open())
        return names;
    auto rs = connection.executeQuery(QStringLiteral(
        "SELECT zpfolder.NAME, zpfile.NAME FROM zpfile JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID"));
    while (rs && rs->next())
        names.append(rs->stringForColumnIndex(0).chopped(1).mid(1) + rs->stringForColumnIndex(1).chopped(1).mid(1));
    if (rs)
        rs->close();
    connection.close();
    names.sort();
    return names;
}
