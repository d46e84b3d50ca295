#include "engine/operations/EngineVornListingController.h"

namespace engine {

QString EngineVornListingController::removeLeadTrailSlash(const QString &path)
{
    QString result = path;
    result.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

} // namespace engine
