#include "app/foundation/ServiceWebPage.h"

#include "common/platform/ZPLocalizedString.h"

QUrl ServiceWebPage::url(const QString &path, const QString &query)
{
    const QString site = ZPLocalizedString(QStringLiteral("WebSiteURL"));
    QUrl url(site);
    // A missing key answers with its own name, which has no scheme.
    if (site == QLatin1String("WebSiteURL") || url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://www.quarvel.com"));
    url.setPath(path);
    url.setQuery(query.isEmpty() ? QString() : query);
    url.setFragment(QString());
    return url;
}
