#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QDomDocument;
class QDomElement;

// A day file of session records: one "records" element that every writer extends by one "record".
// Appends to one folder's files are serialised within the process and, through a lock on the
// folder, between processes (the engine and the windowed application both write day files);
// appends to other folders never wait for them.
class SessionDayFile {
public:
    SessionDayFile() = delete;

    using RecordMaker = std::function<QDomElement(QDomDocument &)>;
    // Writes the whole file; the engine writes with the profile user's rights.
    using Writer = std::function<bool(const QString &path, const QByteArray &bytes)>;

    // The file is read, extended and written whole: what it held stays as it was and the record
    // goes in before its end tag. A file that cannot be read as a day file is kept under another
    // name ("<name>.unreadable", "<name>.unreadable-2", ...) and a new day started; false, and the
    // file left as it is, when it cannot be kept. Values go in as element texts, so markup in them
    // stays text; characters XML cannot hold are left out, with a warning.
    static bool append(const QString &path, const RecordMaker &makeRecord, const Writer &write);
    // Why the bytes are no day file a record can be added to; empty when they are one.
    static QString unreadable(const QByteArray &bytes);
};
