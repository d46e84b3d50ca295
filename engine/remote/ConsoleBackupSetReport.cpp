#include "engine/remote/ConsoleBackupSetReport.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleBackupSetText.h"
#include "engine/remote/RemoteTrace.h"

#include <QFileInfo>
#include <QVariantMap>

namespace {

bool isOnline(const QString &setType)
{
    return setType == QLatin1String("OnlineBackupSet");
}

QString shownPath(const QString &path)
{
    // Linux has no folder of start-up volumes: a path is shown as it stands, a folder with "/".
    return QFileInfo(path).isDir() && !path.endsWith(QLatin1Char('/')) ? path + QLatin1Char('/') : path;
}

} // namespace

QString ConsoleBackupSetReport::profilePath(const QString &key, const QString &profile, const QString &account)
{
    return ProfileAccountFiles::path(key, profile, account);
}

QString ConsoleBackupSetReport::accountFile(const QString &profile, const QString &account, const QString &name)
{
    const QString folder = profilePath(QStringLiteral("ProfileAccountFolderPath"), profile, account);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString ConsoleBackupSetReport::backupsetChanges(const QString &setType, const QString &profile, const QString &account)
{
    remoteTrace(QStringLiteral("Backupset channel getBackupsetChanges. \t\t\tUser: %1 Profile: %2").arg(account, profile));
    const QString file = profilePath(isOnline(setType) ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath"),
                                     profile, account);
    QString text;
    runWithProfileUserRights(profile, [&] {
        const QStringList paths = ProfileFiles::readPropertyList(file, profile).toStringList();
        text = ConsoleBackupSetText::text(paths, [](const QString &path) { return QFileInfo(path).isDir(); });
        return true;
    });
    return text;
}

QVariantList ConsoleBackupSetReport::sizeDetails(const QString &setType, const QString &profile, const QString &account,
                                                 bool)
{
    const int type = int(UserDS::userDsObject()->typeOfUser(account));
    const bool dedup = isOnline(setType) && (type == 1 || type == 2);
    const QString file = dedup ? accountFile(profile, account, QStringLiteral("NewBackupsetSize.plist"))
                               : profilePath(isOnline(setType) ? QStringLiteral("NewOnlineBackupsetSizePath")
                                                               : QStringLiteral("NewLocalBackupsetSizePath"),
                                             profile, account);
    QVariantList entries;
    runWithProfileUserRights(profile, [&] {
        const QVariantMap sizes = ProfileFiles::readDictionary(file, profile);
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            const QString &path = it.key();
            const bool exists = QFileInfo::exists(path);
            QVariant size;
            QVariant count;
            if (dedup) {
                const QVariantMap entry = it.value().toMap();
                if (exists) {
                    size = entry.value(QStringLiteral("fileSize"), QStringLiteral("scanning"));
                    count = entry.value(QStringLiteral("fileCount"), QStringLiteral("scanning"));
                } else {
                    size = count = entry.value(QStringLiteral("IsFile")).toString() == QLatin1String("0")
                                       ? QStringLiteral("Folder is missing")
                                       : QStringLiteral("File is missing");
                }
            } else if (it.value().typeId() == QMetaType::QString) {
                const QString text = it.value().toString();
                size = exists ? (text == QLatin1String("--") ? QString() : text) : QStringLiteral("File/Folder is missing");
                count = exists ? QString() : QStringLiteral("File/Folder is missing");
            } else {
                size = count = QString();
            }
            entries.append(QVariantMap{{QStringLiteral("path"), shownPath(path)},
                                       {QStringLiteral("size"), size},
                                       {QStringLiteral("count"), count}});
        }
        return true;
    });
    return entries;
}
