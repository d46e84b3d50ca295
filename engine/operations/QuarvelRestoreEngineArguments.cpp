#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "common/account/RsyncPlainPort.h"

#include "engine/operations/QuarvelBackupEngineArguments.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/platform/ZPLocalizedString.h"

namespace {

QString keyOf(const char *optionText)
{
    return QuarvelBackupEngineArguments::keyOf(optionText);
}

bool isRsync(const QuarvelOperationDataModel &data)
{
    return data.serverType() == 3;
}

} // namespace

QString QuarvelRestoreEngineArguments::userAtServer(const QuarvelUserData &user)
{
    return QStringLiteral("%1@%2::home").arg(user.userName().toLower(), user.vornServerIP());
}

QString QuarvelRestoreEngineArguments::restoreLocation(const QuarvelUserData &user,
                                                       const QuarvelOperationDataModel &data)
{
    const QString chosen = data.restoreDestinationPath();
    if (data.serverType() == 0)
        return chosen;
    const QString folder = isRsync(data) && user.mpcName().isEmpty() ? user.userName() : user.mpcName();
    return QStringLiteral("%1/%2/").arg(chosen, folder);
}

QMap<QString, QString> QuarvelRestoreEngineArguments::withPlainRsyncPort(QMap<QString, QString> table)
{
    // The plain port of rsync-type accounts, used whenever their runs go without the SSL tunnel.
    table.insert(keyOf("--port="), RsyncPlainPort::argument());
    return table;
}

QMap<QString, QString> QuarvelRestoreEngineArguments::restoreTable(const Inputs &inputs)
{
    const QuarvelUserData &user = *inputs.user;
    const QuarvelOperationDataModel &data = *inputs.data;
    const qint32 serverType = data.serverType();
    const bool local = data.operationType() == QuarvelOperationDataModel::LocalRestore;
    const bool rsync = isRsync(data);

    const QString noAuth = QStringLiteral("--def-local=%1").arg(user.isDefaultKeyAccount() ? 1 : 0);
    const QString tempFolder = QuarvelBackupEngineArguments::tempFolderArgument(inputs.operationFolder);
    const QuarvelBackupEngineArguments::SecretArguments secrets =
        QuarvelBackupEngineArguments::secretArguments(inputs);

    QMap<QString, QString> specific;
    if (local) {
        QuarvelBackupEngineArguments::insertLocalDeviceEntries(specific, noAuth, data);
        specific.insert(keyOf("--mask-name"), QStringLiteral("--mask-name"));
    } else {
        specific.insert(keyOf("--chk-cancel=%@"), QStringLiteral("--chk-cancel=") + inputs.operationFolder +
                                                      QStringLiteral("intCancel"));
    }
    QString executable;
    if (serverType != 0) {
        executable = ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn"));
        specific.insert(keyOf("--device-id=%@"), QStringLiteral("--device-id=") + user.deviceID());
        if (!local)
            specific.insert(keyOf("--type"), QStringLiteral("--type"));
    } else {
        executable = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    }

    QMap<QString, QString> table;
    table.insert(keyOf("cluPath"), executable);
    if (rsync) {
        table.insert(keyOf("--progress"), QStringLiteral("--progress"));
        table.insert(keyOf("-v"), QStringLiteral("-v"));
        table.insert(keyOf("-t"), QStringLiteral("-t"));
        table.insert(keyOf("--compress"), QStringLiteral("--compress"));
        table.insert(keyOf("--block-size=30720"), QStringLiteral("--block-size=30720"));
        table.insert(keyOf("--bwlimit=%.0f"),
                     QuarvelBackupEngineArguments::bandwidthLimitArgument(inputs.throttleFile));
    } else {
        table.insert(keyOf("--relative"), QStringLiteral("--relative"));
        table.insert(keyOf("--add-progress"), QStringLiteral("--add-progress"));
        table.insert(keyOf("--encode"), QStringLiteral("--encode"));
        if (!secrets.privateKey.isEmpty())
            table.insert(keyOf("--pvt-key=%@"), secrets.privateKey);
        table.insert(keyOf("--temp=%@"), tempFolder);
    }
    table.insert(keyOf("--xml-output"), QStringLiteral("--xml-output"));
    if (!inputs.proxyArgument.isEmpty() && inputs.proxyArgument != QLatin1String("--proxy="))
        table.insert(keyOf("proxy"), inputs.proxyArgument);

    table.insert(specific);
    table.insert(keyOf("restoreLocation"), restoreLocation(user, data));
    if (!rsync && !secrets.password.isEmpty())
        table.insert(keyOf("--password-file=%@"), secrets.password);
    table.insert(keyOf("--port="), user.port());
    return table;
}
