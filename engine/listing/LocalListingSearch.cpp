#include "engine/listing/LocalListingSearch.h"

#include "engine/foundation/LocalQBDBQueueWrapper.h"
#include "engine/foundation/UserDS.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelRestoreSearchController.h"
#include "engine/operations/QuarvelSearchControllerDelegateProtocol.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFileInfo>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, false);
}

// "//a/b/" and "/a/b" name one folder: the restore set's entries come with and without slashes.
QString cleanFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QLatin1Char('/') + path);
    return clean.startsWith(QLatin1String("//")) ? clean.mid(1) : clean;
}

QVariantMap normalized(const QVariantMap &request)
{
    QVariantMap result = request;
    const int type = request.value(QStringLiteral("operationType")).toInt();
    QVariant data = request.value(QStringLiteral("data"));
    if (type == 2 || type == 4) {
        QVariantMap map = data.toMap();
        const QString key = type == 2 ? QStringLiteral("RootPath") : QStringLiteral("PathRootForSearch");
        map.insert(key, cleanFolder(map.value(key).toString()));
        data = map;
    } else if (type == 5) {
        data = cleanFolder(data.toString());
    }
    result.insert(QStringLiteral("data"), data);
    return result;
}

} // namespace

QString LocalListingSearch::listingFile(const QString &drive, const QString &account, bool dedup,
                                        const QString &device)
{
    if (drive.isEmpty() || account.isEmpty())
        return {};
    const QString folder = QDir::cleanPath(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, account}));
    if (!dedup)
        return LocalQVDatabaseWrapper::databasePath(folder, account);
    if (device.isEmpty() || device.contains(QLatin1Char('/')) || device == QLatin1String(".."))
        return {};
    return LocalQVDatabaseWrapper::databasePath(
        QStringLiteral("%1/LDBNEW/%2/").arg(QFileInfo(folder).path(), device), account);
}

std::optional<QVariantList> LocalListingSearch::search(QuarvelRestoreSearchController &controller,
                                                       const QVariantMap &request)
{
    const auto user = controller.user();
    QuarvelSearchControllerDelegateProtocol *delegate = controller.delegate();
    const auto data = delegate ? delegate->searchOperationData() : nullptr;
    if (!user || !data)
        return std::nullopt;
    const QString account = user->userName();
    const bool dedup = UserDS::userDsObject()->isDedupServerForUserName(account);
    const QString file = listingFile(data->localBackupDrivePath(), account, dedup, user->serverRoot());
    if (file.isEmpty() || SafeFile::isSymbolicLink(file) || !QFileInfo(file).isFile()) {
        trace(QStringLiteral("Local restore: no listing database at %1").arg(file));
        return std::nullopt;
    }
    const auto wrapper = UserDS::userDsObject()->getLocalQBDBQueueWrapperObject(file, dedup, controller.profile());
    if (!wrapper)
        return std::nullopt;
    return wrapper->selectQueryLocalDatabase(normalized(request));
}
