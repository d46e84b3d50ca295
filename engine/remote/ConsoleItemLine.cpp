#include "engine/remote/ConsoleItemLine.h"

#include "common/platform/BoundedXmlReader.h"

#include <QRegularExpression>

namespace ConsoleItemLine {

namespace {

// The attributes of the line's first element (with any, when `withAttributesOnly`). The line is the
// service's or a peer's: a document type or an entity is refused before anything is expanded.
std::optional<QVariantMap> firstElement(const QString &line, bool withAttributesOnly, QString *refused)
{
    BoundedXmlReader reader(line);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            !(withAttributesOnly && reader.stream().attributes().isEmpty())) {
            QVariantMap item;
            for (const QXmlStreamAttribute &attribute : reader.stream().attributes())
                item.insert(attribute.name().toString(), attribute.value().toString());
            return item;
        }
        if (reader.hasError())
            break;
    }
    if (refused && reader.refused())
        *refused = reader.errorString();
    return std::nullopt;
}

} // namespace

std::optional<QVariantMap> attributes(const QString &line, QString *refused)
{
    return firstElement(line, false, refused);
}

std::optional<QVariantMap> firstAttributed(const QString &line, QString *refused)
{
    return firstElement(line, true, refused);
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
