#include "engine/listing/RemoteLocalListing.h"
#include "engine/operations/EngineVornListingController.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString lastElement(QString name)
{
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.section(QLatin1Char('/'), -1);
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

QString xmlEscaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

} // namespace

QString RemoteLocalListing::normalizedRoot(const QString &root)
{
    return root == QLatin1String("root") ? QString()
                                         : engine::EngineVornListingController::removeLeadTrailSlash(root);
}

QString RemoteLocalListing::answerFor(const std::optional<QVariantList> &items, bool polling)
{
    if (!items)
        return QStringLiteral("ERROR");
    QString lines;
    QJsonArray array;
    for (const QVariant &value : *items) {
        const QVariantMap item = value.toMap();
        const QString type = item.value(QStringLiteral("FileType")).toString() == QLatin1String("D")
                                 ? QStringLiteral("d")
                                 : QStringLiteral("f");
        const QString name = lastElement(item.value(QStringLiteral("FileName")).toString());
        if (polling)
            lines += QStringLiteral("<item type=\"%1\" name=\"%2\"/>\r\n").arg(type, xmlEscaped(name));
        else
            array.append(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("name"), name}});
    }
    return polling ? lines : QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString RemoteLocalListing::listingResponse(const Request &request)
{
    LocalQVDatabaseWrapper database;
    QString error;
    if (!database.initializeDatabaseAtPath(request.databaseFolder, request.userName, true, &error)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Remote queryFailedWithError %1").arg(error), true);
        return QStringLiteral("###");
    }
    const QVariantList items = database.fetchChildrenForPath(normalizedRoot(request.rootPath));
    database.closeDatabase();
    return answerFor(items, request.polling);
}

QString RemoteLocalListing::databaseFolder(const QString &drive, const QString &account, bool dedup,
                                           const QString &device)
{
    if (drive.isEmpty() || account.isEmpty() || account.contains(QLatin1Char('/')))
        return {};
    const QString folder = QDir::cleanPath(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, account}));
    if (!dedup)
        return folder + QLatin1Char('/');
    if (device.isEmpty() || device.contains(QLatin1Char('/')) || device == QLatin1String("..") ||
        device == QLatin1String("."))
        return {};
    return QStringLiteral("%1/LDBNEW/%2/").arg(QFileInfo(folder).path(), device);
}
