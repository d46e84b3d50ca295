#include "platform/BoundedDomDocument.h"

#include <QXmlStreamReader>

Result<QDomDocument> BoundedDomDocument::parse(const QByteArray &text, const QString &source, int maxDepth)
{
    // The same reader the DOM parser uses, so both see the same elements, entities included.
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > maxDepth) {
                const QString reason = QStringLiteral("%1 is refused: its elements nest deeper than %2 levels (line %3)")
                                           .arg(source)
                                           .arg(maxDepth)
                                           .arg(reader.lineNumber());
                qWarning("%s", qPrintable(reason));
                return Result<QDomDocument>::failure(reason);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError())
        return Result<QDomDocument>::failure(QStringLiteral("%1 is not well-formed XML: %2 (line %3)")
                                                 .arg(source, reader.errorString())
                                                 .arg(reader.lineNumber()));
    QDomDocument document;
    QString error;
    int line = 0;
    if (!document.setContent(text, &error, &line))
        return Result<QDomDocument>::failure(
            QStringLiteral("%1 is not well-formed XML: %2 (line %3)").arg(source, error).arg(line));
    return Result<QDomDocument>::success(std::move(document));
}
