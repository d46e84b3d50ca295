#include "engine/operations/QuarvelBackupEngineArguments.h"

#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

constexpr int kTimeoutSeconds = 900;
constexpr double kBandwidthFactor = 327.65;

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

QString target(const QuarvelUserData &user, const QuarvelOperationDataModel &data)
{
    const qint32 serverType = data.serverType();
    const QString name = (serverType == 3 ? user.loggedUserName() : user.userName()).toLower();
    const QString base = name + QLatin1Char('@') + user.vornServerIP() + QStringLiteral("::home");
    if (data.operationType() == QuarvelOperationDataModel::LocalBackup)
        return base + data.destinationForEngine();
    if (serverType == 0)
        return base + QLatin1Char('/') + data.destinationForEngine();
    return base;
}

QString rsyncTarget(const QuarvelUserData &user, const QuarvelOperationDataModel &data)
{
    // Through the local SSL tunnel the name goes as typed; straight to the server in lower case.
    QString result = user.isSSL() ? user.loggedUserName() + QStringLiteral("@localhost::zephane/")
                                  : user.loggedUserName().toLower() + QLatin1Char('@') + user.vornServerIP() +
                                        QStringLiteral("::zephane/");
    if (!data.destinationForEngine().isEmpty())
        result += data.destinationForEngine();
    return result;
}

} // namespace

QString QuarvelBackupEngineArguments::keyOf(const char *optionText)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(optionText));
}

QString QuarvelBackupEngineArguments::bandwidthLimitArgument(const QString &throttleFile)
{
    float value = 0;
    QFile file(throttleFile);
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const float read = QString::fromUtf8(file.readAll()).trimmed().toFloat(&ok);
        if (ok)
            value = read;
    }
    const float limit = std::ceil(float(double(value) * kBandwidthFactor));
    return QString::asprintf("--bwlimit=%.0f", double(limit));
}

QuarvelBackupEngineArguments::SecretArguments
QuarvelBackupEngineArguments::secretArguments(const Inputs &inputs)
{
    SecretArguments secrets;
    if (inputs.data->serverType() == 3)
        return secrets;
    const QuarvelUserData &user = *inputs.user;
    if (inputs.secrets) {
        secrets.privateKey = inputs.secrets->privateKeyArgument(user.encodedPrivKey());
        secrets.password = inputs.secrets->passwordFileArgument(user.encodedPwd());
    }
    if (secrets.privateKey.isEmpty() || secrets.password.isEmpty())
        trace(QStringLiteral("The account's secrets could not be handed to the transfer engine"));
    return secrets;
}

QString QuarvelBackupEngineArguments::tempFolderArgument(const QString &operationFolder)
{
    QString path = operationFolder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QStringLiteral("--temp=") + path + QStringLiteral("/Temp");
}

void QuarvelBackupEngineArguments::insertLocalDeviceEntries(QMap<QString, QString> &entries,
                                                            const QString &noAuth,
                                                            const QuarvelOperationDataModel &data)
{
    entries.insert(keyOf("--no-versions"), QStringLiteral("--no-versions"));
    entries.insert(keyOf("--def-local=%d"), noAuth);
    entries.insert(keyOf("--enc-opt"), QStringLiteral("--enc-opt"));
    entries.insert(keyOf("--portable"), QStringLiteral("--portable"));
    entries.insert(keyOf("--portable-dest=%@/"),
                   QStringLiteral("--portable-dest=") + data.destinationForEngine() + QLatin1Char('/'));
}

QMap<QString, QString> QuarvelBackupEngineArguments::backupTable(const Inputs &inputs)
{
    const QuarvelUserData &user = *inputs.user;
    const QuarvelOperationDataModel &data = *inputs.data;
    const qint32 serverType = data.serverType();
    const bool local = data.operationType() == QuarvelOperationDataModel::LocalBackup;

    const QString noAuth = QStringLiteral("--def-local=%1").arg(local && user.isDefaultKeyAccount() ? 1 : 0);
    const QString tempFolder = tempFolderArgument(inputs.operationFolder);
    const QString bandwidthFile = QStringLiteral("--bw-file=") + inputs.throttleFile;
    const SecretArguments secrets = secretArguments(inputs);

    // Entries of the operation kind.
    QMap<QString, QString> specific;
    if (local) {
        insertLocalDeviceEntries(specific, noAuth, data);
    } else {
        specific.insert(keyOf("--timeout=%d"), QStringLiteral("--timeout=%1").arg(kTimeoutSeconds));
        specific.insert(keyOf("--chk-cancel=%@"), QStringLiteral("--chk-cancel=") + inputs.operationFolder +
                                                      QStringLiteral("intCancel"));
    }
    specific.insert(keyOf("/"), QStringLiteral("/"));
    const QString executable = ZPLocalizedString(serverType == 0 ? QStringLiteral("ExecuterPathVorn")
                                                                 : QStringLiteral("ExecuterPathDedupVorn"));
    if (serverType != 0 && data.operationType() == QuarvelOperationDataModel::OnlineBackup) {
        specific.insert(keyOf("--device-id=%@"), QStringLiteral("--device-id=") + user.deviceID());
        specific.insert(keyOf("--nick-name=%@"), QStringLiteral("--nick-name=") + user.mpcName());
        // A continuous backup enumerates its own changes; only accounts of type 1 seek by id then.
        const bool continuousWithoutSeek =
            data.operationStartType() == 2 &&
            (!inputs.typeOfUser || inputs.typeOfUser(user.userName()) != AccountType::DedupDBFetch);
        if (!continuousWithoutSeek)
            specific.insert(keyOf("--seekid"), QStringLiteral("--seekid"));
    }

    QMap<QString, QString> table;
    QString accountTarget = target(user, data);
    if (serverType != 3) {
        table.insert(keyOf("--add-progress"), QStringLiteral("--add-progress"));
        table.insert(keyOf("--encode"), QStringLiteral("--encode"));
        table.insert(keyOf("--bw-file=%@"), bandwidthFile);
        if (!secrets.privateKey.isEmpty())
            table.insert(keyOf("--pvt-key=%@"), secrets.privateKey);
        table.insert(keyOf("--temp=%@"), tempFolder);
    } else {
        accountTarget = rsyncTarget(user, data);
        table.insert(keyOf("--progress"), QStringLiteral("--progress"));
        table.insert(keyOf("-v"), QStringLiteral("-v"));
        table.insert(keyOf("-t"), QStringLiteral("-t"));
        table.insert(keyOf("--compress"), QStringLiteral("--compress"));
        table.insert(keyOf("--inplace"), QStringLiteral("--inplace"));
        table.insert(keyOf("--bwlimit=%.0f"), bandwidthLimitArgument(inputs.throttleFile));
    }
    table.insert(keyOf("--xml-output"), QStringLiteral("--xml-output"));
    if (inputs.proxyArgument != QLatin1String("--proxy=") && !inputs.proxyArgument.isEmpty())
        table.insert(keyOf("proxy"), inputs.proxyArgument);
    table.insert(keyOf("cluPath"), executable);
    if (serverType != 3 && !secrets.password.isEmpty())
        table.insert(keyOf("--password-file=%@"), secrets.password);

    table.insert(specific);
    table.insert(keyOf("userAtServer"), accountTarget);
    table.insert(keyOf("--relative"), QStringLiteral("--relative"));
    table.insert(keyOf("--port="), user.port());
    return table;
}
