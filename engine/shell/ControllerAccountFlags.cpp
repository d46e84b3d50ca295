#include "shell/ControllerAccountFlags.h"

#include "foundation/ProfileFiles.h"
#include "foundation/ProxySupportURLConnection.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ControllerAccountFlags {

bool isMagicFileExists()
{
    const QString path = ZPLocalizedString(QStringLiteral("MagicFile"));
    return !path.isEmpty() && QFileInfo::exists(StandardPath::standardize(path));
}

bool isW2Account(const QString &account, const QString &profile)
{
    if (account.isEmpty() || profile.isEmpty())
        return false;
    const QString path = QDir::cleanPath(SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile));
    return ProfileFiles::readDictionary(path, profile).value(account).toString().startsWith(QLatin1String("www."));
}

std::optional<QByteArray> executeAsynchronousScript(const QString &address, QString *error)
{
    if (address.isEmpty())
        return std::nullopt;
    URLRequest request{QUrl(address)};
    request.setTimeoutInterval(900);
    ProxySupportURLConnection connection;
    URLResponse response;
    URLError failure;
    auto reply = connection.sendSynchronousRequest(request, &response, &failure);
    if (!reply && error)
        *error = failure.localizedDescription();
    return reply;
}

} // namespace ControllerAccountFlags
