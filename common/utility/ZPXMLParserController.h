#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Collects what a small XML reply carries: the attributes of every element that has any, in
// document order, and the access points of a Wi-Fi storage device's reply ("ap" elements with
// percent-encoded "SSID" and "ip" texts) as a table from network name to address. A reply that is
// not well-formed stops the parse where it breaks; what was collected stays.
class ZPXMLParserController {
public:
    explicit ZPXMLParserController(const QByteArray &data);

    // Parses the kept bytes; results accumulate, so a second parse doubles the list unless
    // resetItems comes first.
    void parseXML();
    // The attributes of the first element of the reply that has any; empty when none has, or when
    // the reply cannot be read up to one (a document type, an entity, broken markup), with the
    // reason in `error`. The read ends at that element: nothing after it is parsed or kept.
    static QVariantMap firstAttributes(const QByteArray &data, QString *error = nullptr);
    QVariantList iTemArray() const { return mItemArray; }
    QVariantMap ssidIP() const { return mSsidIP; }
    void resetItems() { mItemArray.clear(); }
    QByteArray xmlData() const { return mXmlData; }
    void setXmlData(const QByteArray &data) { mXmlData = data; }

private:
    QByteArray mXmlData;
    QVariantList mItemArray;
    QVariantMap mSsidIP;
    QString mSsid;
    QString mIpAddr;
    bool mIsSSID = false;
    bool mIsIP = false;
};
