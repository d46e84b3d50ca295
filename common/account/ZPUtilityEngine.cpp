#include "common/account/ZPUtility.h"

#include "common/account/ZPUtilityPrivate.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/MachineIdentity.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

const QString kFileIndexKey = QStringLiteral("FILE_INDEX_FOR_DEDUP_USER");

QString fileIndexPath(const QString &account)
{
    // The console user's home folder, then the account.
    return zputility::profileFile(QStringLiteral("FileIndexPathForDedupUser"),
                                  ZPUtility::getConsoleUserName(), {account});
}

QString textOfFile(const QString &path)
{
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(path, &bytes) != ZPLoggerSupport::ReadResult::Read)
        return {};
    return ZPLoggerSupport::decodeUtf8(bytes);
}

// "Key: value" lines of the hardware, from what Linux keeps in /sys and /proc.
QString hardwareReport()
{
    QStringList lines;
    const QString model = textOfFile(QStringLiteral("/sys/class/dmi/id/product_name")).trimmed();
    if (!model.isEmpty())
        lines << QStringLiteral("Model Name: ") + model;
    const QString cpuinfo = textOfFile(QStringLiteral("/proc/cpuinfo"));
    for (const QString &line : cpuinfo.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("model name"))) {
            lines << QStringLiteral("Processor Name: ") + line.section(QLatin1Char(':'), 1).trimmed();
            break;
        }
    }
    const QString meminfo = textOfFile(QStringLiteral("/proc/meminfo"));
    for (const QString &line : meminfo.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("MemTotal:"))) {
            const qlonglong kib = PlistValue::intValue(line.section(QLatin1Char(':'), 1));
            lines << QStringLiteral("Memory: %1 GB").arg(qRound(double(kib) / (1024.0 * 1024.0)));
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString loginDetailsOf(const QString &account, const QString &profile, const QString &key)
{
    const QVariantMap details = PropertyList::readDictionary(
        zputility::profileFile(QStringLiteral("LoginDetailsFilePath"), profile, {account}));
    return PlistValue::stringValue(details.value(key));
}

bool isMirrorDownloaded(const QString &account, const QString &mirrorFormat, const QString &markerKey)
{
    const QString folder =
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDB_NEW_DEDUP")), {account});
    const QString mirror =
        StandardPath::standardize(folder + ZPLoggerSupport::stringWithFormat(mirrorFormat, {account}));
    const QString marker =
        StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(markerKey), {account}));
    return QFileInfo::exists(mirror) && !QFileInfo::exists(marker);
}

} // namespace

QString ZPUtility::getConsoleUserName()
{
    const QString current = currentConsoleUserName();
    if (!current.isEmpty() && !getConsoleUserPathForUser(current).isNull())
        return current;
    return lastConsoleUserName();
}

QString ZPUtility::machineIDForRemoteMange()
{
    const QVariantMap info =
        PropertyList::readDictionary(zputility::configuredFile(QStringLiteral("RootMachineInfoPath")));
    const QString stored = PlistValue::stringValue(info.value(QStringLiteral("machineId")));
    if (!stored.isNull())
        return stored;
    const QString serial = MachineIdentity::platformSerialNumber();
    if (serial.isNull())
        return {};
    return QString(serial).remove(QLatin1Char('/'));
}

QString ZPUtility::machineIDForNullCheck()
{
    const QString serial = MachineIdentity::platformSerialNumber();
    return serial.isNull() ? QStringLiteral("null") : serial;
}

QString ZPUtility::randomStringOfLength(int length)
{
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text = QStringLiteral("");
    for (int i = 0; i < length; ++i)
        text += kLetters.at(int(QRandomGenerator::global()->generate() % 36));
    return text;
}

QString ZPUtility::machineDetails()
{
    const QString cache = zputility::configuredFile(QStringLiteral("MachineDetails"));
    const QString cached = textOfFile(cache);
    if (!cached.isEmpty())
        return cached;
    const QString report = hardwareReport().trimmed();
    if (!report.isEmpty()) {
        SafeFile::replace(cache, report.toUtf8(), 0644);
        return report;
    }
    QString fallback;
    const QString model = MachineIdentity::hardwareMachine();
    if (!model.isEmpty())
        fallback += QStringLiteral("Hardware model: %1\n").arg(model);
    return fallback + QStringLiteral("Active cpus:    %1\n").arg(QThread::idealThreadCount());
}

QString ZPUtility::getIPAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return QStringLiteral("error");
    QString address = QStringLiteral("error");
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            address = QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return address;
}

QString ZPUtility::MacOSVersionWithBugfix()
{
    return MacOSVersionWithAllDigits();
}

bool ZPUtility::isOSVersionGreaterThan(int major, int minor)
{
    const QString version = MachineIdentity::systemVersion();
    if (version.isEmpty())
        return false;
    const QStringList parts = version.split(QLatin1Char('.'));
    bool ok = false;
    const int systemMajor = parts.value(0).toInt(&ok);
    if (!ok)
        return false;
    const int systemMinor = parts.value(1, QStringLiteral("0")).toInt();
    return systemMajor > major || (systemMajor == major && systemMinor >= minor);
}

bool ZPUtility::is24HourFormatEnabledRoot()
{
    const QString user = getConsoleUserName();
    if (user.isEmpty() || getConsoleUserPathForUser(user).isNull())
        return false;
    // The desktop's clock setting, read as the console user (never through a shell).
    const QStringList query{QStringLiteral("gsettings"), QStringLiteral("get"),
                            QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("clock-format")};
    QProcess process;
    if (geteuid() == 0)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), user, QStringLiteral("--")} + query);
    else
        process.start(query.constFirst(), query.mid(1));
    if (!process.waitForStarted() || !process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() == QLatin1String("'24h'");
}

bool ZPUtility::isQuarvelWifiDiskForProfile(const QString &profile)
{
    const QString stored = textOfFile(zputility::profileFile(QStringLiteral("WifiDeviceAddress"), profile));
    const QString fixed = ZPLocalizedString(QStringLiteral("WifiDriveFixedAddress"));
    return !stored.isNull() && !fixed.isEmpty() && stored == fixed;
}

QString ZPUtility::pathForApplicationFile(const QString &profile)
{
    return zputility::profileFile(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
}

QString ZPUtility::privateKeyEncodedStringForUser(const QString &account)
{
    const QString marker = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                               ZPLocalizedString(QStringLiteral("EncKeyPath")), {account})) +
                           QStringLiteral("ENCL");
    return privateKeyEncodedStringForUser(account, QFileInfo::exists(marker));
}

QString ZPUtility::privateKeyEncodedStringForUser(const QString &account, bool keyMarked)
{
    const QString name = keyMarked ? QStringLiteral("P2G8F6V6O4J0X6N3TRUX") : QStringLiteral("S3Q8T7Y5N0P7V4V9");
    const QString path = ZPLoggerSupport::stringWithFormat(
        QStringLiteral("%@/%@/") + name,
        {ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")), account});
    const QString scrambled = textOfFile(path);
    if (scrambled.isNull())
        return {};
    return decryptedString(scrambled);
}

QString ZPUtility::getFileIndexForDedupUser(const QString &account)
{
    const QString path = fileIndexPath(account);
    const QVariant root = PropertyList::read(path);
    if (root.metaType().id() != QMetaType::QVariantMap) {
        // Owner-only like every other settings file; run as root the file goes to the folder's owner.
        PropertyList::write(path, QVariantMap{{kFileIndexKey, QStringLiteral("0")}});
        return QStringLiteral("0");
    }
    return PlistValue::stringValue(root.toMap().value(kFileIndexKey));
}

void ZPUtility::setFileIndexForDedupUser(const QString &account, const QString &index)
{
    const QString path = fileIndexPath(account);
    QVariantMap settings = PropertyList::readDictionary(path);
    settings.insert(kFileIndexKey, index);
    PropertyList::write(path, settings);
}

bool ZPUtility::isAccountDBDownloadedForUser(const QString &account)
{
    return isMirrorDownloaded(account, QStringLiteral("%@_account.zp"),
                              QStringLiteral("AccountDBTempTextFile"));
}

bool ZPUtility::isRepoDBDownloadedForUser(const QString &account)
{
    return isMirrorDownloaded(account, QStringLiteral("%@_repo.zp"), QStringLiteral("RepoDBTempTextFile"));
}

bool ZPUtility::isRealDedupUser(const QString &account, const QString &profile)
{
    const QVariantMap details = PropertyList::readDictionary(
        zputility::profileFile(QStringLiteral("LoginDetailsFilePath"), profile, {account}));
    return PlistValue::boolValue(details.value(QStringLiteral("dedup_enabled")));
}

bool ZPUtility::shouldFollowPollingFlowForUser(const QString &account, const QString &profile)
{
    return loginDetailsOf(account, profile, QStringLiteral("remote_manage_websock_server")) !=
           QLatin1String("yes");
}

bool ZPUtility::shouldRetainCoreOperationFiles()
{
    const QVariantMap settings =
        PropertyList::readDictionary(zputility::configuredFile(QStringLiteral("RetainDetailsFile")));
    const QVariant value = settings.value(QStringLiteral("ShouldRetainCoreOperationFiles"));
    return value.metaType().id() == QMetaType::QString && value.toString() == QLatin1String("1");
}

void ZPUtility::removeMachineDeleteEntryForUser(const QString &account, const QString &profile)
{
    QVariantList records = zputility::remoteManageRecords(profile);
    const QString machine = machineIDForRemoteMange();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (zputility::isMachineRecord(records.at(i).toMap(), account, profile, machine)) {
            records.removeAt(i);
            PropertyList::write(zputility::remoteManageFile(profile), records);
            return;
        }
    }
}

void ZPUtility::setUserTypeWithDedupServerState(bool dedup)
{
    setUserTypeWithDedupState(dedup);
}

QString ZPUtility::modifyZephaneUserName(const QString &name)
{
    return name.toLower();
}

QString ZPUtility::getServername1(const QString &host)
{
    // The sister service's web servers and the application servers behind them. Names under the
    // reserved ".example" domain: nothing here is ever reached.
    static const QList<QPair<QString, QString>> kServers = {
        {QStringLiteral("www.zephane.example"), QStringLiteral("app1.zephane.example")},
        {QStringLiteral("web1.zephane.example"), QStringLiteral("app1.zephane.example")},
        {QStringLiteral("web2.zephane.example"), QStringLiteral("app2.zephane.example")},
        {QStringLiteral("web3.zephane.example"), QStringLiteral("app3.zephane.example")},
        {QStringLiteral("web4.zephane.example"), QStringLiteral("app4.zephane.example")},
    };
    for (const auto &pair : kServers)
        if (pair.first == host)
            return pair.second;
    return {};
}
