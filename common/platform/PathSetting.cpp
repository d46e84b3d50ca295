#include "common/platform/PathSetting.h"

QString PathSetting::placedOrEmpty(const QString &path, const QString &key, const QString &value)
{
    if (value == key) {
        qWarning("The path setting %s is missing from the configuration; the file is not used", qPrintable(key));
        return QStringLiteral("");
    }
    const bool pathSetting = value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('~')) ||
                             value.startsWith(QLatin1Char('%'));
    // A slot left open at the front is a template the caller fills in.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('%')) || !pathSetting)
        return path;
    qWarning("The path setting %s gives \"%s\", which is not an absolute path; the file is not used",
             qPrintable(key), qPrintable(path));
    return QStringLiteral("");
}
