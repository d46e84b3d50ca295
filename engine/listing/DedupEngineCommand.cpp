#include "engine/listing/DedupEngineCommand.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/QVServerDatabaseDownloader.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

DedupEngineCommand::Result DedupEngineCommand::run(const QString &user, const QString &profile,
                                                   const QString &runName, const QStringList &options,
                                                   const QString &proxyArgument)
{
    Result result;
    const QString deviceId = QVServerDatabaseDownloader::deviceIdForUser(user);
    if (deviceId.isEmpty()) {
        result.reason = QStringLiteral("no device id");
        return result;
    }
    QuarvelUserData account;
    result.reason = QuarvelSignInDetails::fillForOperation(account, ProfileContext::make(user, profile));
    if (!result.reason.isEmpty())
        return result;
    const QString folder = QuarvelOperationFolder::runFolderForProfile(profile, user, runName);
    const ::Result<bool> made = folder.isEmpty() ? ::Result<bool>::failure(QString())
                                                 : QuarvelOperationFolder::recreateRunFolder(folder);
    if (!made) {
        result.reason = QStringLiteral("the run folder %1 cannot be made: %2").arg(folder, made.error());
        return result;
    }
    // The engine's own machine-wide folder of run secrets (its runs' folders are private inside).
    const QString secretsParent =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath")));
    (void)QuarvelOperationFolder::make(secretsParent, std::nullopt);
    QuarvelEngineSecretFiles secrets(secretsParent,
        QuarvelOperationFileAccess::fileOwnerOfProfile(profile));
    const QString password = secrets.passwordFileArgument(account.encodedPwd());
    const QString key = secrets.pvtKeySessionFileForUser(user, account.encodedPrivKey());
    const QString proxy =
        proxyArgument.contains(QLatin1Char('@')) ? secrets.argumentsFileArgument({proxyArgument}) : proxyArgument;
    if (password.isNull() || key.isNull() || proxy.isNull()) {
        result.reason = QStringLiteral("the account's secrets could not be handed to the transfer engine");
        (void)QuarvelOperationFolder::removeTree(folder);
        return result;
    }
    const QString outputFile = folder + QStringLiteral("OutData.txt");
    const QString errorFile = folder + QStringLiteral("ErrorData.txt");
    QStringList arguments{ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn")), QStringLiteral("--encode"),
                          QStringLiteral("--xml-output")};
    arguments << options << QStringLiteral("--device-id=%1").arg(deviceId) << proxy
              << QStringLiteral("--o=%1").arg(outputFile) << QStringLiteral("--e=%1").arg(errorFile)
              << password << QStringLiteral("--pvt-key=") + key
              << QStringLiteral("--port=%1").arg(UserDS::userDsObject()->getVornSrvPort(profile))
              << QStringLiteral("%1@%2::home/").arg(account.userName().toLower(), account.vornServerIP());

    DedupEngineCommand command;
    QuarvelCoreOperationProcessLib runner(&command);
    runner.setArguments(arguments);
    runner.setProfile(profile);
    runner.setOutDataFilePath(outputFile);
    runner.setErrorDataFilePath(errorFile);
    runner.startProcess();
    result.started = true;
    result.output = command.mOutput;
    result.error = command.mError;
    if (!ZPUtility::shouldRetainCoreOperationFiles())
        (void)QuarvelOperationFolder::removeTree(folder);
    return result;
}
