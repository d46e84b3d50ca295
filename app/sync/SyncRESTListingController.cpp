#include "app/sync/SyncRESTListingController.h"

#include "common/categories/ZephaneExtension.h"

namespace {

QString detail(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}

} // namespace

SyncRESTListingController::SyncRESTListingController(QObject *parent) : VornRESTListingController(parent)
{
    setFoldersOnly(true);
}

QString SyncRESTListingController::formFor(const QVariantMap &details, const QString &folder)
{
    return QStringLiteral("uid=%1&pwd=%2&p=/%3")
        .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(detail(details, "DedavirOrod username").toLower()),
             stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
                 decryptedString(detail(details, "DedavirOrod password"))),
             stringByAddingRFC3875PercentEscapesUsingEncodingForKey(folder));
}

void SyncRESTListingController::startListing(const QVariantMap &details)
{
    setTarget(Target{detail(details, "vornwebserver"), detail(details, "vornwebsrvrip"),
                     formFor(details, rootPath()), QStringLiteral("Proxy Failure:sync rest listing failed"),
                     QStringLiteral("Failed to fetch the details becoz of %1"), true});
    VornRESTListingController::startListing();
}
