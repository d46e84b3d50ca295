#include "engine/foundation/ProfileContext.h"

#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

namespace {

QString trimmedOfTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The account's name becomes one component of a path: nothing that climbs or splits it.
bool isOnePathComponent(const QString &user)
{
    return !user.isEmpty() && user != QLatin1String(".") && user != QLatin1String("..") &&
           !user.contains(QLatin1Char('/')) && !user.contains(QChar(0));
}

} // namespace

ProfileContext ProfileContext::make(const QString &user, const QString &profile)
{
    ProfileContext context;
    context.profile = profile;
    context.user = user;
    if (!profile.isEmpty()) {
        if (Result<ChildUser> owner = ChildUser::forName(profile))
            context.owner = owner.value();
        context.home = trimmedOfTrailingSlashes(SystemLocations::homeDirectoryForProfile(profile));
    }
    if (!user.isEmpty())
        context.accountType = UserDS::userDsObject()->typeOfUser(user);
    if (!context.home.isEmpty() && isOnePathComponent(user))
        context.accountFolder =
            trimmedOfTrailingSlashes(StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                ZPLocalizedString(QStringLiteral("ProfileAccountFolderPath")), {context.home, user})));
    return context;
}

QString ProfileContext::profilePath(const QString &key) const
{
    if (home.isEmpty())
        return {};
    QString path = ZPLocalizedString(key);
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = known().expandTilde(path);
    else if (const qsizetype at = path.indexOf(QLatin1String("%@")); at >= 0)
        path.replace(at, 2, home);
    return StandardPath::standardize(path);
}
