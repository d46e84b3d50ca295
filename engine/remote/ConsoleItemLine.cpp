#include "remote/ConsoleItemLine.h"

#include <QXmlStreamReader>

namespace ConsoleItemLine {

std::optional<QVariantMap> attributes(const QString &line)
{
    QXmlStreamReader reader(line);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            QVariantMap item;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                item.insert(attribute.name().toString(), attribute.value().toString());
            return item;
        }
        if (reader.hasError())
            break;
    }
    return std::nullopt;
}

QList<QVariantMap> items(const QString &text)
{
    QList<QVariantMap> list;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (const auto item = attributes(line))
            list.append(*item);
    }
    return list;
}

} // namespace ConsoleItemLine
