#include "engine/cleanup/ParseDeleteErrorOperation.h"

QStringList ParseDeleteErrorOperation::read(const QString &errorText)
{
    QStringList gone;
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("IOERROR")))
            continue;
        const qsizetype reason = line.indexOf(QLatin1String("Reason:"));
        if (reason < 0 ||
            !line.mid(reason + 7).trimmed().startsWith(QLatin1String("No such file or directory")))
            continue;
        const QString head = line.left(reason);
        const qsizetype open = head.indexOf(QLatin1Char('['));
        const qsizetype close = head.lastIndexOf(QLatin1Char(']'));
        if (open >= 0 && close > open)
            gone << head.mid(open + 1, close - open - 1);
    }
    return gone;
}
