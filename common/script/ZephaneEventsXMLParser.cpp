#include "common/script/ZephaneEventsXMLParser.h"

#include "common/platform/BoundedXmlReader.h"

namespace {

// What an entry costs once kept, beside its texts, measured on Qt 6: the list's QVariant with the
// map's shared data, and a map node with its key and value.
constexpr qint64 kEntryBytes = 144;
constexpr qint64 kMapEntryBytes = 152;

// A listing reply of many short attributes holds some ten times its size once read.
BoundedXmlReader::Bounds replyBounds()
{
    BoundedXmlReader::Bounds bounds;
    bounds.heldBytesPerByte = 16;
    return bounds;
}

QVariantMap attributeMap(const QXmlStreamAttributes &attributes, qint64 *bytes)
{
    QVariantMap map;
    for (const QXmlStreamAttribute &attribute : attributes) {
        map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
        *bytes += kMapEntryBytes + 2 * (attribute.qualifiedName().size() + attribute.value().size());
    }
    return map;
}

} // namespace

void ZephaneEventsXMLParser::parseXMLFile(const QByteArray &data)
{
    mParseData = data;
    // A reply from whoever answers in the service's name: no document type, and entries kept only
    // up to a few times the reply's size.
    BoundedXmlReader reader(mParseData, replyBounds());
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            mCurrentElement = reader.stream().qualifiedName().toString();
            qint64 bytes = kEntryBytes;
            const QVariantMap attributes = attributeMap(reader.stream().attributes(), &bytes);
            if (mCurrentElement == QLatin1String("tree") ||
                mCurrentElement == QLatin1String("accountconfigure") ||
                mCurrentElement == QLatin1String("root")) {
                if (reader.hold(bytes))
                    mMyData = attributes;
            } else if (mCurrentElement == QLatin1String("item") || mCurrentElement == QLatin1String("message1")) {
                if (reader.hold(bytes))
                    mItem.append(attributes);
            }
            break;
        }
        case QXmlStreamReader::Characters: {
            const QString text = reader.stream().text().toString();
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('\n')) &&
                reader.hold(kEntryBytes + kMapEntryBytes + 2 * (mCurrentElement.size() + text.size())))
                mItem.append(QVariantMap{{mCurrentElement, text}});
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString name = reader.stream().qualifiedName().toString();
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
