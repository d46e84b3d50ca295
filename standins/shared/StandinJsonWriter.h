#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>

#include <vector>

// Compact JSON written straight into bytes, exactly as QJsonDocument::toJson(Compact) writes it:
// a restore's replies hold thousands of file records, and building them as QJsonObjects first
// cost more than reading the files. The caller writes an object's keys in the order QJsonObject
// keeps them (sorted by their UTF-16 code units).
class StandinJsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QLatin1StringView name);
    void key(QStringView name);
    void string(QStringView text);
    void integer(qint64 number);
    void boolean(bool value);
    QByteArray take() { return std::move(mOut); }

private:
    void separate();
    void appendEscaped(QStringView text);

    QByteArray mOut;
    std::vector<bool> mFirst; // per open object or array: nothing written in it yet
    bool mAfterKey = false;
};
