#include "app/signin/QVAccountStateFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountData.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInContext.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

#include <csignal>
#include <unistd.h>

namespace {

QString text(const QVariantMap &map, const QString &key)
{
    const QString value = PlistValue::stringValue(map.value(key));
    return value.isNull() ? QStringLiteral("") : value;
}

bool isSafeLineValue(const QString &value)
{
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

QVAccountStateFiles::QVAccountStateFiles(QVSignInContext *context, QVAccountData *data)
    : mContext(context), mData(data)
{
}

void QVAccountStateFiles::setEncryptionDetails()
{
    const QVariantMap l = mContext->userDetails();
    const QString keyPath = QVAccountFiles::catalogue(QVAccountFiles::EncKeyPath);
    const QString listPath = QVAccountFiles::catalogue(QVAccountFiles::EncPrefKeyPath);
    const QString encodedPath = keyPath + QStringLiteral("ENCL");
    QVariantMap list = QVAccountFiles::readDictionary(listPath);
    if (l.contains(QStringLiteral("pvtkey"))) {
        const QString stored = text(l, QStringLiteral("pvtkey"));
        QVAccountFiles::writeText(keyPath, stored);
        list.insert(text(l, QStringLiteral("QuarvelUsername")), stored);
        if (const auto encoded = mData->encode(decryptedString(stored)))
            QVAccountFiles::writeText(encodedPath, encryptedString(*encoded));
        QVAccountFiles::writeDictionary(listPath, list);
    } else if (const auto encoded = mData->encode(QStringLiteral("pvtkey"))) {
        QVAccountFiles::writeText(encodedPath, encryptedString(*encoded));
    }
}

void QVAccountStateFiles::createCheckSums()
{
    const QString encodedPath =
        QVAccountFiles::catalogue(QVAccountFiles::EncKeyPath) + QStringLiteral("ENCL");
    QVAccountFiles::writeText(encodedPath + QStringLiteral(".chk"),
                              ZPUtility::md5HashOfFilePath(encodedPath));
    // Beside the key, in this profile's own account folder, where the engine checks it.
    const QString account = User::sharedUser()->UserName();
    const QString folder = QVAccountFiles::catalogue(QVAccountFiles::UserFolder);
    QVAccountFiles::writeText(folder + QStringLiteral("/%1.chk").arg(account), ZPUtility::md5HashOfString(account));
}

void QVAccountStateFiles::writeVornStatusToFile()
{
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::VornUserDetails);
    if (!QVAccountFiles::exists(path))
        QVAccountFiles::writeDictionary(path, {{QStringLiteral("isVornUser"), QStringLiteral("1")}});
}

void QVAccountStateFiles::writeDedupStatusInPlist()
{
    const QString path = QVAccountFiles::setting(QStringLiteral("UserStatusForDedup"), User::sharedUser()->UserName());
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        QVAccountFiles::writeDictionary(path, {{QStringLiteral("EnumerationStatus"), QStringLiteral("1")}});
}

void QVAccountStateFiles::initialiseWebManagement()
{
    const QString account = User::sharedUser()->UserName();
    const QString path = QVAccountFiles::setting(QStringLiteral("WebmanagementFilePath"));
    QVariantMap state = QVAccountFiles::readDictionary(path);
    if (text(state, account) == QLatin1String("2")) {
        state.insert(account, QStringLiteral("3"));
        QVAccountFiles::writeDictionary(path, state);
        return;
    }
    const QString temporary = QVAccountFiles::setting(QStringLiteral("WebmanagementFilePathTemp"));
    if (QVAccountFiles::exists(temporary)) {
        QVariantMap entries = QVAccountFiles::readDictionary(temporary);
        entries.remove(account);
        QVAccountFiles::writeDictionary(temporary, entries);
    }
}

bool QVAccountStateFiles::isMagicFileExists()
{
    return QVAccountFiles::exists(ZPLocalizedString(QStringLiteral("MagicFile")));
}

void QVAccountStateFiles::rememberMe(int state)
{
    QVAccountFiles::makeFolders();
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath);
    QVariantMap details = QVAccountFiles::readDictionary(path);
    if (state == 0 && !details.isEmpty()) {
        details.insert(QStringLiteral("RememberDetails"), 0);
        QVAccountFiles::writeDictionary(path, details);
    }
}

void QVAccountStateFiles::validatePasswordOfScheduledJobs()
{
    const QVariantMap l = mContext->userDetails();
    const QString owner =
        text(l, QStringLiteral("QuarvelUsername")) + QStringLiteral(": ") + mContext->consoleUser();
    const QString expected = PlistValue::boolValue(l.value(QStringLiteral("isVorn")))
                                 ? text(l, QStringLiteral("EPassword"))
                                 : text(l, QStringLiteral("QuarvelPassword"));
    const QuarvelScheduleFile file(QVAccountFiles::catalogue(QVAccountFiles::SchedulerSettingsFile),
                                   QuarvelScheduleItem::Form::Engine);
    if (!QVAccountFiles::exists(file.path()))
        return;
    file.update([&](QuarvelScheduleFile::Items &items) {
        bool changed = false;
        for (QuarvelScheduleItem &item : items) {
            if (item.username() == owner && item.password() != expected) {
                item.setPassword(expected);
                changed = true;
            }
        }
        return changed;
    });
}

void QVAccountStateFiles::notifyDaemonWithOpCode(const QString &opCode,
                                                 const std::optional<QStringList> &backupSet)
{
    // The request list names only this user's own accounts: it stays the user's, not world-writable.
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::BGFilePath);
    QVariantMap requests = QVAccountFiles::readDictionary(path);
    QStringList users = requests.value(QStringLiteral("Users")).toStringList();
    const QString account = User::sharedUser()->UserName();
    if (users.contains(account))
        return;
    users.append(account);
    requests.insert(QStringLiteral("Users"), users);
    if (opCode == QLatin1String("bckp") || opCode == QLatin1String("dscn"))
        requests.insert(account,
                        QVariantMap{{QStringLiteral("OpCode"), opCode},
                                    {QStringLiteral("backupset"), backupSet.value_or(QStringList())}});
    QVAccountFiles::writeDictionary(path, requests);
}

QString QVAccountStateFiles::stunnelConfiguration(const QString &pidFile, const QVariantMap &proxy,
                                                  const QString &storageServer)
{
    for (const QString &value :
         {pidFile, storageServer, text(proxy, QStringLiteral("ProxyAddress")),
          text(proxy, QStringLiteral("ProxyPort")), text(proxy, QStringLiteral("ProxyUserName")),
          decryptedString(text(proxy, QStringLiteral("ProxyPassword")))})
        if (!isSafeLineValue(value))
            return QString();
    QString conf =
        QStringLiteral("pid=") + pidFile +
        QStringLiteral(
            "\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n[Quarvel]\naccept  = 43720\n");
    QString keyword = QStringLiteral("connect");
    if (!proxy.isEmpty() && PlistValue::intValue(proxy.value(QStringLiteral("ProxyEnable"))) == 1) {
        conf +=
            QStringLiteral("connect = %1:%2\n")
                .arg(text(proxy, QStringLiteral("ProxyAddress")), text(proxy, QStringLiteral("ProxyPort")));
        conf += QStringLiteral("protocol=connect\n");
        keyword = QStringLiteral("protocolHost");
        if (proxy.contains(QStringLiteral("ProxyPassword")) &&
            PlistValue::intValue(proxy.value(QStringLiteral("ProxyAuthEnable"))) == 1) {
            conf += QStringLiteral("protocolPassword = %1\n")
                        .arg(decryptedString(text(proxy, QStringLiteral("ProxyPassword"))));
            conf +=
                QStringLiteral("protocolUsername = %1\n").arg(text(proxy, QStringLiteral("ProxyUserName")));
        }
    }
    conf += QStringLiteral("%1 = %2:10900\n").arg(keyword, storageServer);
    return conf;
}

bool QVAccountStateFiles::launchStunnel()
{
    const QString confPath = QVAccountFiles::catalogue(QVAccountFiles::STunnelConfName);
    const QString pidPath = QVAccountFiles::catalogue(QVAccountFiles::STunnelPIDName);
    // The old tunnel goes by its recorded process id, and only when /proc shows it is the tunnel
    // program of this configuration, run by this user.
    if (const auto recorded = QVAccountFiles::readText(pidPath)) {
        bool ok = false;
        const qint64 pid = recorded->trimmed().toLongLong(&ok);
        const auto entry = ok && pid > 1 ? ProcessTable::entry(pid) : std::nullopt;
        const QString program = ZPLocalizedString(QStringLiteral("STunnelName"));
        if (entry && entry->uid == geteuid() && entry->arguments.join(QLatin1Char(' ')).contains(program) &&
            entry->arguments.contains(confPath))
            ::kill(pid_t(pid), SIGTERM);
    }
    QVAccountFiles::removeFile(confPath);
    QVAccountFiles::removeFile(pidPath);
    const QVariantMap proxy =
        QVAccountFiles::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    const QString conf = stunnelConfiguration(pidPath, proxy, User::sharedUser()->VornServerIP());
    if (conf.isNull()) {
        QVAccountFiles::trace(
            QStringLiteral("SSL tunnel configuration not written: a setting holds a line break"));
        return false;
    }
    return QVAccountFiles::writeText(confPath, conf);
}

QString QVAccountStateFiles::currentBackupPath(const QString &drive, const QString &account)
{
    return QStringLiteral("%1/%2Local/%3")
        .arg(drive, ZPUtilityBase::applicationName(), account);
}
