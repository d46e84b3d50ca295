#include "engine/cleanup/CleanupEngineCommand.h"

#include "common/account/AccountType.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QVRProcessLib.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

CleanupEngineCommand::CleanupEngineCommand(Options options) : mOptions(std::move(options)) {}

CleanupEngineCommand::~CleanupEngineCommand()
{
    if (!mFolder.isEmpty() && !ZPUtility::shouldRetainCoreOperationFiles())
        (void)QuarvelOperationFolder::removeTree(mFolder);
}

void CleanupEngineCommand::updateProgress(const QString &text, QVRProcessLib *)
{
    if (mReceived && mReceived->isOpen())
        mReceived->write(text.toUtf8());
}

const CleanupEngineCommand::Result &CleanupEngineCommand::run()
{
    const QString &user = mOptions.user;
    const QString &profile = mOptions.profile;
    QuarvelUserData account;
    mResult.reason = QuarvelSignInDetails::fillForOperation(account, ProfileContext::make(user, profile));
    if (!mResult.reason.isEmpty())
        return mResult;
    QString deviceId;
    if (mOptions.withDeviceId) {
        QuarvelSignInDetails::fillDevice(account, user);
        deviceId = account.deviceID();
        if (deviceId.isEmpty()) {
            mResult.reason = QStringLiteral("no device id");
            return mResult;
        }
    }
    mFolder = QuarvelOperationFolder::runFolderForProfile(profile, user, mOptions.runName);
    if (const ::Result<bool> made = mFolder.isEmpty() ? ::Result<bool>::failure(QString())
                                                      : QuarvelOperationFolder::recreateRunFolder(mFolder);
        !made) {
        mResult.reason = QStringLiteral("the run folder %1 cannot be made: %2").arg(mFolder, made.error());
        mFolder.clear();
        return mResult;
    }
    const QString secretsParent =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath")));
    (void)QuarvelOperationFolder::make(secretsParent, std::nullopt);
    QuarvelEngineSecretFiles secrets(secretsParent, QuarvelOperationFileAccess::fileOwnerOfProfile(profile));
    const QString password = secrets.passwordFileArgument(account.encodedPwd());
    const bool withKey = !account.isDefaultKeyAccount() && !account.encodedPrivKey().isEmpty();
    const QString key =
        withKey ? secrets.pvtKeySessionFileForUser(user, account.encodedPrivKey()) : QString();
    if (password.isNull() || (withKey && key.isNull())) {
        mResult.reason = QStringLiteral("the account's secrets could not be handed to the transfer engine");
        return mResult;
    }
    const AccountType type = UserDS::userDsObject()->typeOfUser(user);
    const bool dedup = type == AccountType::Dedup || type == AccountType::DedupDBFetch;
    QStringList arguments{ZPLocalizedString(dedup ? QStringLiteral("ExecuterPathDedupVorn")
                                                  : QStringLiteral("ExecuterPathVorn"))};
    arguments << mOptions.options;
    if (!mOptions.listLines.isEmpty()) {
        const QString list = mFolder + QStringLiteral("File_0");
        const ::Result<bool> written = QuarvelOperationFileAccess::writeRunFile(
            list, mOptions.listLines.join(QLatin1Char('\n')).toUtf8(), profile);
        if (!written) {
            mResult.reason = QStringLiteral("the list %1 cannot be written: %2").arg(list, written.error());
            return mResult;
        }
        arguments << QStringLiteral("--files-from=%1").arg(list);
    }
    if (!deviceId.isEmpty())
        arguments << QStringLiteral("--device-id=%1").arg(deviceId);
    arguments << password;
    if (withKey)
        arguments << QStringLiteral("--pvt-key=") + key;
    arguments << QStringLiteral("--port=%1").arg(UserDS::userDsObject()->getVornSrvPort(profile))
              << QStringLiteral("%1@%2::%3/%4")
                     .arg(account.userName().toLower(), account.vornServerIP(), mOptions.targetModule,
                          mOptions.targetPath);

    // The output as received, in the run folder (root's), read line by line after the run.
    mReceived = std::make_unique<QFile>(mFolder + QStringLiteral("Received.txt"));
    if (!mReceived->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        mResult.reason = QStringLiteral("the run's output cannot be kept");
        return mResult;
    }
    QVRProcessLib runner(this);
    runner.setArguments(arguments);
    runner.setProfile(profile);
    runner.startProcess();
    runner.setFinishCall(false);
    const bool started = runner.processId() > 0;
    runner.waitUntilDone();
    mReceived->close();
    if (!started) {
        mResult.reason = mResult.error.trimmed();
        mResult.error.clear();
        return mResult;
    }
    mResult.started = true;
    mResult.outputFile = mReceived->fileName();
    return mResult;
}
