#include "engine/shell/LinkLimits.h"

bool LinkLimits::isProfileName(const QString &name)
{
    // The portable user-name set of POSIX with the trailing "$" of machine accounts, at most as
    // long as useradd allows.
    if (name.isEmpty() || name.size() > 32 || name.startsWith(QLatin1Char('-')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool portable = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                              (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                              c == QLatin1Char('_') || c == QLatin1Char('-');
        const bool machineAccountMark = c == QLatin1Char('$') && i == name.size() - 1 && i > 0;
        if (!portable && !machineAccountMark)
            return false;
    }
    return true;
}
