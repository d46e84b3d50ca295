#include "engine/operations/QuarvelTimeMachineEntries.h"

#include "engine/runner/QuarvelOperationFolder.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <thread>

namespace {

const QString kDatabaseName = QStringLiteral("Backups.backupdb");

QString databaseOf(const QString &path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    // A folder inside a database stands for the whole database.
    while (!result.isEmpty() && QFileInfo(result).fileName() != kDatabaseName) {
        const qsizetype slash = result.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return {};
        result.truncate(slash);
    }
    return result;
}

} // namespace

QString QuarvelTimeMachineEntries::workingFolder(const QString &user)
{
    return StandardPath::expandTilde(ZPLoggerSupport::stringWithFormat(
               ZPLocalizedString(QStringLiteral("RootUserFolder")), {user})) +
           QStringLiteral("/TimeMachine/");
}

QStringList QuarvelTimeMachineEntries::databasesOfSet(const QStringList &operationSet)
{
    const QString volumes = SystemLocations::volumesRoot();
    QStringList databases;
    for (QString path : operationSet) {
        // A volume selected as a whole stands for its database.
        if (path.startsWith(volumes + QLatin1Char('/'))) {
            const QString candidate = path + QLatin1Char('/') + kDatabaseName;
            if (QFileInfo::exists(candidate))
                path = candidate;
        }
        if (!path.contains(kDatabaseName))
            continue;
        const QString database = databaseOf(path);
        if (!database.isEmpty())
            databases.append(database);
    }
    return databases;
}

QString QuarvelTimeMachineEntries::destinationPathForTimeMachineBackup(const QString &database,
                                                                       const QuarvelOperationDataModel &data,
                                                                       const QString &mpcName)
{
    QString destination;
    if (data.operationType() == QuarvelOperationDataModel::LocalBackup)
        destination = data.destinationForEngine();
    if (mpcName.startsWith(QLatin1Char('/')))
        return destination + mpcName + database;
    return destination + QLatin1Char('/') + mpcName + database;
}

ClientQVXattrBackupManager::Account
QuarvelTimeMachineEntries::accountFor(const QuarvelUserData &user, const QuarvelOperationDataModel &data,
                                      AccountType accountType)
{
    const bool dedup = accountType == AccountType::DedupDBFetch || accountType == AccountType::Dedup;
    ClientQVXattrBackupManager::Account account;
    account.userName = user.userName();
    account.encodedPassword = user.encodedPwd();
    account.storageServer = user.vornServerIP();
    account.serverIP = user.serverIP();
    account.port = user.port();
    account.isStorageServiceAccount = true;
    account.isDefaultKey = user.isDefaultKeyAccount();
    account.isLocalBackup = data.operationType() == QuarvelOperationDataModel::LocalBackup;
    // A scheduled run names the key file by its fixed text; the engine reads the key itself.
    account.privateKey = data.operationStartType() == 1 ? QStringLiteral("pvtkey") : user.encodedPrivKey();
    account.deviceID = dedup ? user.deviceID() : QString();
    account.executable = ZPLocalizedString(dedup ? QStringLiteral("ExecuterPathDedupVorn")
                                                 : QStringLiteral("ExecuterPathVorn"));
    return account;
}

QStringList QuarvelTimeMachineEntries::initiateTimeMachineBackup(const Inputs &inputs)
{
    const auto trace = [&](const QString &text) {
        if (inputs.trace)
            inputs.trace(text);
    };
    const QString working = workingFolder(inputs.user->userName());
    if (const Result<bool> made = QuarvelOperationFolder::recreate(working, std::nullopt, std::nullopt);
        !made)
        trace(QStringLiteral("Time Machine working folder %1 not prepared: %2").arg(working, made.error()));
    if (inputs.attributeManager) {
        ClientQVXattrBackupManager::Account account = accountFor(*inputs.user, *inputs.data, inputs.accountType);
        account.profile = inputs.profile;
        inputs.attributeManager->setAccount(account);
    }

    QStringList folders;
    int n = 0;
    for (const QString &database : databasesOfSet(inputs.data->operationSet())) {
        ++n;
        const QString folder = working + QString::number(n);
        if (!QDir().mkdir(folder))
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                ZPLoggerSupport::stringWithFormat(QStringLiteral("Unable to write the file:(%@)"), {folder}),
                true);
        folders.append(folder);
        if (!inputs.attributeManager) {
            trace(QStringLiteral("No attribute saver for the Time Machine database %1").arg(database));
            continue;
        }
        inputs.attributeManager->storeXattributesForTimeMachine(database, folder);
        const QString destination =
            destinationPathForTimeMachineBackup(database, *inputs.data, inputs.user->mpcName());
        std::thread([manager = inputs.attributeManager, folder, destination] {
            try {
                manager->backupFile(folder, destination);
            } catch (const std::exception &failure) {
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("Time Machine attribute upload failed: %1")
                        .arg(QString::fromLocal8Bit(failure.what())),
                    true);
            }
        }).detach();
    }
    return folders;
}
