#include "utility/ZPXMLParserController.h"

#include "categories/ZephaneExtension.h"

#include <QXmlStreamReader>

namespace {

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
    QXmlStreamReader reader(mXmlData);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.isEmpty()) {
                QVariantMap map;
                for (const QXmlStreamAttribute &attribute : attributes)
                    map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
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

QVariantMap ZPXMLParserController::firstAttributes(const QByteArray &data)
{
    ZPXMLParserController parser(data);
    parser.parseXML();
    return parser.iTemArray().value(0).toMap();
}
