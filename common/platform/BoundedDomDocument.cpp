#include "common/platform/BoundedDomDocument.h"

namespace {

// What Qt's DOM allocates per node, measured on Qt 6 (names and texts come on top, as UTF-16):
// an element with its attribute map, a text, comment or CDATA node, an instruction, and an
// attribute (the first one of an element also sets up the map's table).
constexpr qint64 kElementBytes = 272;
constexpr qint64 kTextBytes = 208;
constexpr qint64 kInstructionBytes = 240;
constexpr qint64 kFirstAttributeBytes = 2208;
constexpr qint64 kAttributeBytes = 448;

QString refused(const QString &reason)
{
    qWarning("%s", qPrintable(reason));
    return reason;
}

} // namespace

Result<QDomDocument> BoundedDomDocument::parse(const QByteArray &text, const QString &source, int maxDepth)
{
    return parse(text, source, defaultBounds(), maxDepth);
}

Result<QDomDocument> BoundedDomDocument::parse(const QByteArray &text, const QString &source,
                                               const BoundedXmlReader::Bounds &bounds, int maxDepth)
{
    // The DOM parser is given the very text the count was made on.
    BoundedXmlReader reader(text, bounds);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const QXmlStreamReader &stream = reader.stream();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (++depth > maxDepth)
                return Result<QDomDocument>::failure(
                    refused(QStringLiteral("%1 is refused: its elements nest deeper than %2 levels (line %3)")
                                .arg(source)
                                .arg(maxDepth)
                                .arg(reader.lineNumber())));
            qint64 bytes = kElementBytes + 2 * stream.qualifiedName().size();
            const QXmlStreamAttributes attributes = stream.attributes();
            for (qsizetype i = 0; i < attributes.size(); ++i)
                bytes += (i == 0 ? kFirstAttributeBytes : kAttributeBytes) +
                         2 * (attributes.at(i).qualifiedName().size() + attributes.at(i).value().size());
            reader.hold(bytes);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // A text of blanks only is not kept.
            if (!stream.isWhitespace() || stream.isCDATA())
                reader.hold(kTextBytes + 2 * stream.text().size());
            break;
        case QXmlStreamReader::Comment:
            reader.hold(kTextBytes + 2 * stream.text().size());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            reader.hold(kInstructionBytes + 2 * (stream.processingInstructionTarget().size() +
                                                 stream.processingInstructionData().size()));
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        const bool refusal = reader.errorString().startsWith(QLatin1String("refused"));
        const QString reason = (refusal ? QStringLiteral("%1 is %2 (line %3)") : QStringLiteral("%1 is not well-formed XML: %2 (line %3)"))
                                   .arg(source, reader.errorString())
                                   .arg(reader.lineNumber());
        return Result<QDomDocument>::failure(refusal ? refused(reason) : reason);
    }
    QDomDocument document;
    QString error;
    int line = 0;
    if (!document.setContent(QString::fromUtf8(text), &error, &line))
        return Result<QDomDocument>::failure(
            QStringLiteral("%1 is not well-formed XML: %2 (line %3)").arg(source, error).arg(line));
    return Result<QDomDocument>::success(std::move(document));
}
