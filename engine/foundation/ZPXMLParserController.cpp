#include "foundation/ZPXMLParserController.h"

#include <QXmlStreamReader>

namespace engine {

ZPXMLParserController::ZPXMLParserController(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.attributes().isEmpty())
            continue;
        QVariantMap map;
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
        mItems.append(map);
    }
}

QVariantList ZPXMLParserController::mItemArray() const
{
    std::lock_guard lock(mMutex);
    return mItems;
}

void ZPXMLParserController::setMItemArray(const QVariantList &items)
{
    std::lock_guard lock(mMutex);
    mItems = items;
}

} // namespace engine
