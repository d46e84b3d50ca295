#include "tests/engine/restorelists/RestoreListsSupport.h"

#include "engine/operations/QuarvelRestoreSearchController.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

void RecordingListDelegate::didCreateFileWithIndex(qint64 index, const QVariantMap &statistics,
                                                   const QString &fileName)
{
    EXPECT_EQ(fileName, QStringLiteral("File"));
    std::lock_guard lock(mLock);
    mLists.append(index);
    if (const QVariant bytes = statistics.value(kListedFileSize); bytes.isValid())
        mListedBytes.insert(index, bytes.toULongLong());
}

void RecordingListDelegate::didEncounterFileErrorFileListCreationWithDetails(const QVariantMap &details)
{
    std::lock_guard lock(mLock);
    mErrors.append(details.value(QStringLiteral("errorData")).value<QuarvelOperationErrorDataModel>());
}

void RecordingListDelegate::didCompleteFileListCreationWithDetails(const QVariantMap &details)
{
    std::lock_guard lock(mLock);
    ++mCompletions;
    mCompletion = details;
    mChanged.notify_all();
}

bool RecordingListDelegate::waitForCompletion(int milliseconds)
{
    std::unique_lock lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return mCompletions > 0; });
}

int RecordingListDelegate::completions() const
{
    std::lock_guard lock(mLock);
    return mCompletions;
}

QVariantMap RecordingListDelegate::completion() const
{
    std::lock_guard lock(mLock);
    return mCompletion;
}

QList<qint64> RecordingListDelegate::lists() const
{
    std::lock_guard lock(mLock);
    return mLists;
}

QMap<qint64, quint64> RecordingListDelegate::listedBytes() const
{
    std::lock_guard lock(mLock);
    return mListedBytes;
}

QList<QuarvelOperationErrorDataModel> RecordingListDelegate::errors() const
{
    std::lock_guard lock(mLock);
    return mErrors;
}

QString RecordingListDelegate::completionError() const
{
    std::lock_guard lock(mLock);
    const QVariant error = mCompletion.value(QStringLiteral("errorData"));
    return error.isValid() ? error.value<QuarvelOperationErrorDataModel>().errorDescription() : QString();
}

RestoreListWorld::RestoreListWorld(int accountType)
{
    QuarvelRestoreSearchControllerTestAccess::setDefaultTimings(fastTimings());
    EXPECT_TRUE(h.startService());
    h.createAccount(QStringLiteral("alice"), QStringLiteral("pw"), accountType,
                    accountType ? QStringList{QStringLiteral("--computer"), QStringLiteral("dev1=Mac")}
                                : QStringList());
    src = h.path(QStringLiteral("src"));
    operationFolder = h.path(QStringLiteral("Operation/Restore/"));
    searchFolder = h.path(QStringLiteral("Operation/RestoreSearch/op1/"));
    QDir().mkpath(operationFolder);
    QDir().mkpath(searchFolder);
    user->setUserName(QStringLiteral("alice"));
    user->setLoggedUserName(QStringLiteral("alice"));
    user->setPassword(QStringLiteral("pw"));
    user->setEncodedPwd(engineEncoded(QStringLiteral("pw")));
    user->setVornServerIP(QStringLiteral("127.0.0.1"));
    user->setPort(QStringLiteral("--port=%1").arg(h.port()));
    user->setServerType(accountType);
    if (accountType)
        user->setDeviceID(QStringLiteral("dev1"));
    data->setOperationType(QuarvelOperationDataModel::OnlineRestore);
    data->setOperationDetailedType(2);
    data->setServerType(accountType);
    data->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
}

RestoreListWorld::~RestoreListWorld()
{
    QuarvelRestoreSearchControllerTestAccess::setDefaultTimings(QuarvelEngineTimings());
}

void RestoreListWorld::backup(const QList<QPair<QString, QByteArray>> &files)
{
    QStringList paths;
    for (const auto &[name, content] : files) {
        // A name ending in "/" is an empty folder of the set.
        if (name.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(src + name);
            paths.append(src + name.chopped(1));
            continue;
        }
        writeTextFile(src + name, content);
        paths.append(src + name);
    }
    QStringList arguments{QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_0"), paths),
                          QStringLiteral("--relative"),
                          QStringLiteral("--xml-output"),
                          QStringLiteral("--encode"),
                          QStringLiteral("--password-file=") +
                              h.secretFile(QStringLiteral("pw"), QStringLiteral("pw")),
                          QStringLiteral("/"),
                          QStringLiteral("--port=%1").arg(h.port()),
                          QStringLiteral("alice@127.0.0.1::home/Mac")};
    if (!user->deviceID().isEmpty())
        arguments.prepend(QStringLiteral("--device-id=") + user->deviceID());
    const auto run = h.runEngine(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
}

std::shared_ptr<QuarvelRestoreProcessesFilesCreator> RestoreListWorld::creator(const QVariantList &restoreSet)
{
    auto c = std::make_shared<QuarvelRestoreProcessesFilesCreator>();
    c->setDelegate(&delegate);
    c->setOperationData(data);
    c->setUserName(QStringLiteral("alice"));
    c->setProfileName(currentUserName());
    c->setPathForOperationFolder(operationFolder);
    c->setSearchFolderPath(searchFolder);
    c->setUserObject(user);
    c->setCluPath(
        buildBinary(user->serverType() ? QStringLiteral("qvornutil-dedup") : QStringLiteral("qvornutil")));
    c->setRestorSetWithFetchedDetailsOrFiles(QVariant(), restoreSet);
    return c;
}

QStringList RestoreListWorld::list(qint64 index) const
{
    return readTextFile(operationFolder + QStringLiteral("File_%1").arg(index)).split(QLatin1Char('\n'));
}

StandinHarness::EngineRun RestoreListWorld::restoreList(qint64 index, const QString &into)
{
    QStringList lines = list(index);
    const QString base = lines.takeFirst();
    QStringList arguments{
        QStringLiteral("--files-from=") + h.writeList(QStringLiteral("restore-list"), lines),
        QStringLiteral("--relative"),
        QStringLiteral("--xml-output"),
        QStringLiteral("--encode"),
        QStringLiteral("--password-file=") + h.secretFile(QStringLiteral("pw"), QStringLiteral("pw")),
        QStringLiteral("--port=%1").arg(h.port()),
        QStringLiteral("alice@127.0.0.1::home/") + base + QLatin1Char('/'),
        into};
    // A dedup account's computer is named by its device.
    if (!user->deviceID().isEmpty())
        arguments.prepend(QStringLiteral("--device-id=") + user->deviceID());
    return h.runEngine(arguments);
}

QVariantMap folderEntry(const QString &name)
{
    return {{QStringLiteral("FileName"), name}, {QStringLiteral("FileType"), QStringLiteral("Folder")}};
}

QVariantMap fileEntry(const QString &name, qint64 size)
{
    return {{QStringLiteral("FileName"), name},
            {QStringLiteral("FileType"), QStringLiteral("File")},
            {QStringLiteral("fileSize"), size}};
}
