#pragma once

#include "common/script/ZephaneEventsXMLParserDelegate.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Turns an XML reply of the service's web calls into the attributes of its top element and a list
// of entries, reporting to its delegate as the closing tags of the top elements are met. Entries
// accumulate over the replies parsed until resetArray.
class ZephaneEventsXMLParser {
public:
    ZephaneEventsXMLParser() = default;

    void setDelegate(ZephaneEventsXMLParserDelegate *delegate) { mDelegate = delegate; }
    void setParseData(const QByteArray &data) { mParseData = data; }
    QByteArray parseData() const { return mParseData; }

    // Parses the reply synchronously; every callback happens before this returns.
    void parseXMLFile(const QByteArray &data);
    void resetArray() { mItem.clear(); }

    QVariantList item() const { return mItem; }
    QVariantMap myData() const { return mMyData; }

private:
    QVariantList mItem;
    QVariantMap mMyData;
    QByteArray mParseData;
    QString mCurrentElement;
    ZephaneEventsXMLParserDelegate *mDelegate = nullptr;
};
