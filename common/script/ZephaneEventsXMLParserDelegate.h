#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What a ZephaneEventsXMLParser reports, during ZephaneEventsXMLParser::parseXMLFile. The listing
// and the error callbacks are optional; by default they do nothing.
class ZephaneEventsXMLParserDelegate {
public:
    virtual ~ZephaneEventsXMLParserDelegate() = default;
    // The attributes of the reply's top element ("tree", "accountconfigure" or "root").
    virtual void parsedData(const QVariantMap &data) = 0;
    // The entries collected so far: attribute dictionaries of "item" and "message1" elements and
    // one-entry dictionaries of element text.
    virtual void parsedListingOutput(const QVariantList &items) { Q_UNUSED(items); }
    virtual void parseError(const QString &errorDescription, const QByteArray &data)
    {
        Q_UNUSED(errorDescription);
        Q_UNUSED(data);
    }
};
