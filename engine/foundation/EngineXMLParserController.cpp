#include "engine/foundation/EngineXMLParserController.h"

#include "common/platform/BoundedXmlReader.h"

namespace engine {

namespace {

// What an item costs once kept, beside its texts: its QVariant and map, and a map node with its
// key and value per attribute.
constexpr qint64 kItemBytes = 64;
constexpr qint64 kAttributeBytes = 112;

} // namespace

EngineXMLParserController::EngineXMLParserController(const QByteArray &data)
{
    // A reply in the service's name: no document type, and no more kept than a few times its size.
    BoundedXmlReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.stream().attributes().isEmpty())
            continue;
        QVariantMap map;
        qint64 bytes = kItemBytes;
        for (const QXmlStreamAttribute &attribute : reader.stream().attributes()) {
            map.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            bytes += kAttributeBytes + 2 * (attribute.qualifiedName().size() + attribute.value().size());
        }
        if (!reader.hold(bytes))
            break;
        mItems.append(map);
    }
}

QVariantList EngineXMLParserController::mItemArray() const
{
    std::lock_guard lock(mMutex);
    return mItems;
}

void EngineXMLParserController::setMItemArray(const QVariantList &items)
{
    std::lock_guard lock(mMutex);
    mItems = items;
}

} // namespace engine
