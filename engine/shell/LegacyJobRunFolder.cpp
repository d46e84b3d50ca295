#include "engine/shell/LegacyJobRunFolder.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

QString LegacyJobRunFolder::prepare(VornOperationManager::Settings &s, const QuarvelUserData &account,
                                   const QString &folderName)
{
    QString support = QuarvelOperationFolder::runFolderForProfile(s.profile, s.account, folderName);
    while (support.endsWith(QLatin1Char('/')))
        support.chop(1);
    if (support.isEmpty())
        return QStringLiteral("Unable to start the job: no operation folder for account %1").arg(s.account);
    s.supportFolder = support;

    // The secrets reach the engine only as files of the profile's user, removed with the job.
    const QString secretsParent =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath")));
    (void)QuarvelOperationFolder::make(secretsParent, std::nullopt);
    s.secrets = std::make_shared<QuarvelEngineSecretFiles>(secretsParent,
                                                           QuarvelOperationFileAccess::fileOwnerOfProfile(s.profile));
    const QString password = s.secrets->passwordFileArgument(account.encodedPwd());
    if (!s.secrets->isValid() || password.isNull())
        return QStringLiteral("Unable to start the job: the password could not be handed to the transfer engine");
    s.passwordFile = password.mid(QStringLiteral("--password-file=").size());
    if (!s.defaultKey) {
        const QString key = account.encodedPrivKey().isEmpty() ? QString()
                                                              : s.secrets->privateKeyArgument(account.encodedPrivKey());
        if (key.isNull())
            return QStringLiteral("Unable to start the job: the private key of %1 could not be read").arg(s.account);
        s.keyFile = key.mid(QStringLiteral("--pvt-key=").size());
    }
    return {};
}
