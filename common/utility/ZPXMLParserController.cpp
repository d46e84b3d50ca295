#include "common/utility/ZPXMLParserController.h"

#include "common/categories/ZephaneExtension.h"

#include "common/platform/BoundedXmlReader.h"

namespace {

// What an item costs once kept, beside its texts: its QVariant and map, and a map node with its
// key and value per attribute.
constexpr qint64 kItemBytes = 64;
constexpr qint64 kAttributeBytes = 112;

// Escapes that do not decode as UTF-8 leave an empty text.
QString decoded(const QString &text)
{
    const QString value = stringByReplacingRFC3875PercentEscapesUsingEncoding(text);
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

ZPXMLParserController::ZPXMLParserController(const QByteArray &data) : mXmlData(data) {}

void ZPXMLParserController::parseXML()
{
    // A reply from a peer: no document type, and no more kept than a few times its size.
    BoundedXmlReader bounded(mXmlData);
    const QXmlStreamReader &reader = bounded.stream();
    while (!bounded.atEnd()) {
        switch (bounded.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.isEmpty()) {
                QVariantMap map;
                qint64 bytes = kItemBytes;
                for (const QXmlStreamAttribute &attribute : attributes) {
                    map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
                    bytes += kAttributeBytes + 2 * (attribute.qualifiedName().size() + attribute.value().size());
                }
                if (!bounded.hold(bytes))
                    break;
                mItemArray.append(map);
            }
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("SSID"))
                mIsSSID = true;
            else if (name == QLatin1String("ip"))
                mIsIP = true;
            break;
        }
        case QXmlStreamReader::Characters:
            if (mIsSSID)
                mSsid = decoded(reader.text().toString());
            if (mIsIP)
                mIpAddr = decoded(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("ap")) {
                if (!mSsid.isEmpty() && !mIpAddr.isEmpty())
                    mSsidIP.insert(mSsid, mIpAddr);
                mIsSSID = false;
                mIsIP = false;
                mSsid.clear();
                mIpAddr.clear();
            } else if (name == QLatin1String("SSID")) {
                mIsSSID = false;
            } else if (name == QLatin1String("ip")) {
                mIsIP = false;
            }
            break;
        }
        default:
            break;
        }
    }
}

QVariantMap ZPXMLParserController::firstAttributes(const QByteArray &data, QString *error)
{
    // Whoever answers in the service's name may send millions of elements after the first: only
    // the first is wanted, so none after it is read or held.
    BoundedXmlReader bounded(data);
    while (!bounded.atEnd()) {
        if (bounded.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = bounded.stream().attributes();
        if (attributes.isEmpty())
            continue;
        QVariantMap map;
        for (const QXmlStreamAttribute &attribute : attributes)
            map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
        return map;
    }
    if (error)
        *error = bounded.hasError() ? QStringLiteral("line %1: %2").arg(bounded.lineNumber()).arg(bounded.errorString())
                                    : QStringLiteral("no element of it carries a result");
    return {};
}
