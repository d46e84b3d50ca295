#include "engine/remote/ConsoleComputerName.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/ProxyController.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/RemoteTrace.h"
#include "common/runner/QVCommandExcecuter.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

QString configured(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    return value == key ? QString() : StandardPath::standardize(value);
}

} // namespace

QString ConsoleComputerName::mpcName(const QString &account, const QString &profile)
{
    return ConsoleRegistration::computerName(account, profile);
}

bool ConsoleComputerName::updateMPClient(const QString &name, const QString &account, const QString &profile)
{
    // Stored where this profile's readers look: its own file when that has the account, else the
    // machine-wide one.
    return ProfileComputerState::updateEntry(
        profile, account,
        [&](QVariantMap &entry) {
            if (entry.value(MultipleComputerState::kFolderName).toString() == name)
                return false;
            entry.insert(MultipleComputerState::kEnabled, QStringLiteral("1"));
            entry.insert(MultipleComputerState::kFolderName, name);
            return true;
        },
        configured(MultipleComputerState::kMachineWideKey));
}

QStringList ConsoleComputerName::createNickUpdateArguments(const QString &account, const QString &profile,
                                                           const QString &name, QuarvelEngineSecretFiles &secrets)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    const QString format = ZPLocalizedString(QStringLiteral("LoginDetailsFilePath"));
    if (home.isEmpty() || format == QLatin1String("LoginDetailsFilePath") || account.contains(QLatin1Char('/')))
        return {};
    const QVariantMap login =
        ProfileFiles::readDictionary(StandardPath::standardize(ZPLoggerSupport::stringWithFormat(format, {home, account})), profile);
    if (login.isEmpty())
        return {};
    const QString user = login.value(QStringLiteral("Username")).toString();
    // The secrets go in owner-only files, never on the command line.
    const QString password = secrets.passwordFileArgument(decryptedString(login.value(QStringLiteral("EPassword")).toString()));
    const QString key = secrets.pvtKeySessionFileForUser(
        user, ZPUtility::privateKeyEncodedStringForUser(user, AccountKeyChecks::keyMarked(user)));
    const ProxyController proxy = ProxyController::initWithProxyDetailsFilePath(configured(QStringLiteral("ProxySetting")));
    const QString proxyArgument = proxy.proxyArgument();
    const QString proxyGiven = proxyArgument.contains(QLatin1Char('@')) ? secrets.argumentsFileArgument({proxyArgument})
                                                                        : proxyArgument;
    if (password.isNull() || key.isNull() || proxyGiven.isNull())
        return {};
    const QString deviceFile = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("DeviceInfoPath")), {account});
    const QString device = PropertyList::readDictionary(deviceFile).value(QStringLiteral("device_id")).toString();
    return {QStringLiteral("--nick-update"),
            QStringLiteral("--xml-output"),
            QStringLiteral("--encode"),
            password,
            QStringLiteral("--pvt-key=") + key,
            QStringLiteral("--nick-name=%1").arg(name),
            QStringLiteral("--os=Mac OS X %1").arg(QSysInfo::productVersion()),
            QStringLiteral("--location=Home"),
            QStringLiteral("--device-id=%1").arg(device),
            proxyGiven,
            QStringLiteral("--port=%1").arg(UserDS::userDsObject()->getVornSrvPort(profile)),
            QStringLiteral("%1@%2::home")
                .arg(user.toLower(), login.value(QStringLiteral("serverName")).toString())};
}

bool ConsoleComputerName::invokeMPCNameUpdateCommand(const QString &name, const QString &account, const QString &profile)
{
    const QString secretsParent = configured(QStringLiteral("EngineOperationSecretFolderPath"));
    (void)QuarvelOperationFolder::make(secretsParent, std::nullopt);
    QuarvelEngineSecretFiles secrets(secretsParent, QuarvelOperationFileAccess::fileOwnerOfProfile(profile));
    const QStringList arguments = createNickUpdateArguments(account, profile, name, secrets);
    const auto user = ChildUser::forName(profile);
    if (arguments.isEmpty() || !user) {
        remoteTrace(QStringLiteral("Update mpc name not run: no login details or user for User: %1 Profile: %2").arg(account, profile));
        return false;
    }
    QVCommandExcecuter runner;
    runner.setCommandString(configured(QStringLiteral("ExecuterPathDedupVorn")));
    runner.setCommandArguments(arguments);
    runner.shouldShowprogress(false);
    runner.setRunAs(user.value());
    QString error;
    qint32 pid = 0;
    const QString output = runner.excecute(&error, &pid);
    if (!error.isEmpty()) {
        remoteTrace(QStringLiteral("Update mpc name error :===%1").arg(error));
        return false;
    }
    if (!output.isEmpty())
        remoteTrace(QStringLiteral("MPC name updated successfully"));
    return !output.isEmpty();
}
