#pragma once

#include <QString>
#include <QVariantMap>

// The request record of the console's settings store: "table", "channeltype", "content" (always
// a list), "cname", "aname", "pname", "mid", and "operation" only for "read". The four addressing
// keys are taken out of the content; a "content" key, when present, is the content, else the rest
// of the dictionary.
class StoreRequestRecord {
public:
    StoreRequestRecord() = delete;
    static QVariantMap build(const QVariantMap &content, const QString &table, const QString &channelType,
                             const QString &readMode);
};
