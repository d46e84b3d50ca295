#pragma once

#include <QByteArray>
#include <QVariantList>

#include <mutex>

namespace engine {

// The engine's collector of a small XML reply: made over the reply, it parses once and keeps the
// attributes of every element that has any, in document order. A reply that is not well-formed
// keeps what came before the break. The list may be read and replaced from any thread.
class EngineXMLParserController {
public:
    explicit EngineXMLParserController(const QByteArray &data);

    QVariantList iTemArray() const { return mItemArray(); }
    QVariantList mItemArray() const;
    void setMItemArray(const QVariantList &items);

private:
    mutable std::mutex mMutex;
    QVariantList mItems;
};

} // namespace engine
