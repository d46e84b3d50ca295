#include "engine/operations/QuarvelRsyncBackupManager.h"

#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "engine/operations/QuarvelRsyncTransport.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

QuarvelRsyncBackupManager::QuarvelRsyncBackupManager() = default;

QuarvelRsyncBackupManager::~QuarvelRsyncBackupManager()
{
    // Its own parts go before the base's destructor lets go of the pool.
    enginesController()->clearDelegateReferenceOnComplteOperation();
}

QMap<QString, QString> QuarvelRsyncBackupManager::disableSSLArguments() const
{
    std::lock_guard lock(mTablesLock);
    return mDisableSSLArguments;
}

bool QuarvelRsyncBackupManager::initializeBackupOperation()
{
    initializeBackupDetails();
    setArgumentsWhenSSlIsDisabled();
    checkForSSL();
    setBackupArguments();
    if (!shouldContinueEngineProcessing()) {
        cleanExecutables();
        updateControllerWithOperationCompletion();
        return false;
    }
    QuarvelCoreOperationEnginesController *pool = prepareEnginePool();
    pool->setEngineArguments(opEngineArguments());
    pool->setEngineArgumentsForRsyncAccountWithDisabledSSl(disableSSLArguments());
    return true;
}

void QuarvelRsyncBackupManager::setArgumentsWhenSSlIsDisabled()
{
    userObject()->setIsSSL(false);
    setBackupArguments();
    const QMap<QString, QString> table =
        QuarvelRestoreEngineArguments::withPlainRsyncPort(opEngineArguments());
    std::lock_guard lock(mTablesLock);
    mDisableSSLArguments = table;
}

void QuarvelRsyncBackupManager::checkForSSL()
{
    const auto proxy = proxyObject();
    QuarvelRsyncTransport::checkForSSL(
        *userObject(), proxy ? proxy->ProxySetting().value_or(QVariantMap()) : QVariantMap(),
        [this](const QString &text) { writeTraceWithString(text, true); }, QuarvelSSLTunnel::Kind::Backup);
}

void QuarvelRsyncBackupManager::cleanExecutables()
{
    QuarvelRsyncTransport::cleanExecutables(*userObject(), QuarvelSSLTunnel::Kind::Backup);
}

void QuarvelRsyncBackupManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    // No small-file transfer to wait for: the engines' end is the backup's. The tunnel serves the
    // engine runs only.
    writeTraceWithString(QStringLiteral("Engines Controller Completed All Engines Processing"));
    operationData()->setEnginesProcessingState(2);
    cleanExecutables();
    completeOperation();
}

void QuarvelRsyncBackupManager::disableSSLAndKillSSLExe()
{
    QuarvelRsyncTransport::disableSSLAndKillSSLExe(
        [this](const QString &text) { writeTraceWithString(text, true); }, QuarvelSSLTunnel::Kind::Backup);
}

void QuarvelRsyncBackupManager::completeOperation()
{
    // Every end comes here (a cancel or a failure of the lists too): no tunnel outlives its backup.
    cleanExecutables();
    QuarvelEnumerateBackupManager::completeOperation();
}

void installRsyncBackupManager()
{
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::RsyncBackup,
                                               [] { return std::make_shared<QuarvelRsyncBackupManager>(); });
}
