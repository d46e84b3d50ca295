#include "engine/remote/ConsoleItemLine.h"

#include <QRegularExpression>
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

std::optional<QVariantMap> firstAttributed(const QString &line)
{
    QXmlStreamReader reader(line);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.attributes().isEmpty())
            continue;
        QVariantMap item;
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            item.insert(attribute.name().toString(), attribute.value().toString());
        return item;
    }
    return std::nullopt;
}

std::optional<QString> rawAttribute(const QString &xml, const QString &name)
{
    const QRegularExpression pattern(QRegularExpression::escape(name) + QStringLiteral("\\s?=\"([^\"]*)\""),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(xml);
    if (!match.hasMatch())
        return std::nullopt;
    QString value = match.captured(1);
    static const QList<QPair<QString, QString>> kEntities{{QStringLiteral("&lt;"), QStringLiteral("<")},
                                                          {QStringLiteral("&gt;"), QStringLiteral(">")},
                                                          {QStringLiteral("&quot;"), QStringLiteral("\"")},
                                                          {QStringLiteral("&apos;"), QStringLiteral("'")},
                                                          {QStringLiteral("&#13;"), QStringLiteral("\r")},
                                                          {QStringLiteral("&#10;"), QStringLiteral("\n")},
                                                          {QStringLiteral("&amp;"), QStringLiteral("&")}};
    for (const auto &[entity, character] : kEntities)
        value.replace(entity, character);
    return value;
}

QList<QVariantMap> items(const QString &text, Pick pick, const std::function<void(const QString &)> &unread)
{
    QList<QVariantMap> list;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (const auto item = pick == Pick::FirstElement ? attributes(line) : firstAttributed(line))
            list.append(*item);
        else if (unread)
            unread(line);
    }
    return list;
}

} // namespace ConsoleItemLine
