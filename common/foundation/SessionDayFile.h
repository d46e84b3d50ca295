#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QDomDocument;
class QDomElement;

// A day file of session records: one "records" element that every writer extends by one "record".
// Appends are serialised within the process and, through a lock on the file's folder, between
// processes (the engine and the windowed application both write day files).
class SessionDayFile {
public:
    SessionDayFile() = delete;

    using RecordMaker = std::function<QDomElement(QDomDocument &)>;
    // Writes the whole file; the engine writes with the profile user's rights.
    using Writer = std::function<bool(const QString &path, const QByteArray &bytes)>;

    // The file is read, extended and written whole; a file that cannot be read, or a link, starts
    // a new day. Values go in as element texts, so markup in them stays text.
    static bool append(const QString &path, const RecordMaker &makeRecord, const Writer &write);
};
