#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

// What the engine takes of the service's answer about one file: its state, the result of a store,
// and what a report line carries (version, checksum, seek id). The batch answers of a backup hold
// one such record per file, thousands a run, so they are read straight from their bytes into these
// fields, not built as a JSON document and a map of variants first.
struct QvornFileAnswer {
    QString state;
    QString result;
    QString md5;
    QString version;
    QString fullPathSeekId;
    // What a restore takes of a stored file: its size, date (ms), mode, and the length of its
    // content where that followed the answer.
    QString size;
    QString mtime;
    QString mode;
    QString length;
    bool hasMd5 = false;
    bool hasVersion = false;
    bool hasLength = false;

    // The same fields of an answer already read as a map.
    static QvornFileAnswer of(const QVariantMap &map);
    // The records of the array "files" of a JSON object such as {"files":[{...},...]}, in their
    // order; a field's value is its text as QVariant::toString() gives it (a nested value gives an
    // empty text). Nothing, with the reason in *error, when the bytes are no such object.
    static std::optional<std::vector<QvornFileAnswer>> readFiles(QByteArrayView json, QString *error);
};
