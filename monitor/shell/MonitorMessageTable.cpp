#include "monitor/shell/MonitorMessageTable.h"

#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"

#include <QStringList>

QVariantMap MonitorMessageTable::bundleTable()
{
    const QString path =
        MainBundle::pathForResource(QStringLiteral("MonitorMessages"), QStringLiteral("plist"));
    return path.isEmpty() ? QVariantMap() : PropertyList::readDictionary(path);
}

QString MonitorMessageTable::fill(const QString &format, const QStringList &pieces)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar c = format.at(i + 1);
            if (c == QLatin1Char('@')) {
                if (next < pieces.size())
                    out += pieces.at(next);
                ++next;
                ++i;
                continue;
            }
            if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += format.at(i);
    }
    return out;
}

QString MonitorMessageTable::messageForID(const QString &identifiers, const QString &syncFolder,
                                          const QVariantMap &givenTable)
{
    const QVariantMap table = givenTable.isEmpty() ? bundleTable() : givenTable;
    const auto text = [&table](const QString &key) {
        const auto found = table.constFind(key);
        return found == table.constEnd() ? QStringLiteral("(null)") : found.value().toString();
    };
    QString result;
    QString pathSuffix;
    const QStringList lines = identifiers.split(QLatin1Char('\n'));
    for (QString line : lines) {
        const QStringList halves = line.split(QStringLiteral("::"));
        if (line.contains(QStringLiteral("::")) && halves.size() >= 2) {
            pathSuffix = halves.at(1);
            line = halves.at(0);
        }
        const QStringList pieces = line.split(QStringLiteral("||"));
        if (pieces.size() >= 2 && pieces.size() <= 5) {
            const QString key = pieces.first() + QLatin1Char('-') + QString::number(pieces.size() - 1);
            result += fill(text(key) + QLatin1Char('\n'), pieces.mid(1));
        } else {
            result += text(line);
            if (identifiers != QLatin1String("T1001"))
                result += QLatin1Char('\n');
            if (result == QLatin1String("(null)") || result == QLatin1String("(null)\n"))
                return identifiers;
        }
        if (!pathSuffix.isEmpty())
            result += QStringLiteral("::") + syncFolder + pathSuffix;
    }
    return result;
}
