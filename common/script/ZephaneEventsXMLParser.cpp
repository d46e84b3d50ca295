#include "script/ZephaneEventsXMLParser.h"

#include <QXmlStreamReader>

namespace {

QVariantMap attributeMap(const QXmlStreamAttributes &attributes)
{
    QVariantMap map;
    for (const QXmlStreamAttribute &attribute : attributes)
        map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    return map;
}

} // namespace

void ZephaneEventsXMLParser::parseXMLFile(const QByteArray &data)
{
    mParseData = data;
    QXmlStreamReader reader(mParseData);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            mCurrentElement = reader.qualifiedName().toString();
            const QVariantMap attributes = attributeMap(reader.attributes());
            if (mCurrentElement == QLatin1String("tree") ||
                mCurrentElement == QLatin1String("accountconfigure") ||
                mCurrentElement == QLatin1String("root"))
                mMyData = attributes;
            else if (mCurrentElement == QLatin1String("item") || mCurrentElement == QLatin1String("message1"))
                mItem.append(attributes);
            break;
        }
        case QXmlStreamReader::Characters: {
            const QString text = reader.text().toString();
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('\n')))
                mItem.append(QVariantMap{{mCurrentElement, text}});
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString name = reader.qualifiedName().toString();
            if (!mDelegate)
                break;
            if (name == QLatin1String("tree")) {
                mDelegate->parsedData(mMyData);
                mDelegate->parsedListingOutput(mItem);
            } else if (name == QLatin1String("accountconfigure") || name == QLatin1String("root")) {
                mDelegate->parsedData(mMyData);
            } else if (name == QLatin1String("notification")) {
                mDelegate->parsedListingOutput(mItem);
            }
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError() && mDelegate)
        mDelegate->parseError(reader.errorString(), mParseData);
}
