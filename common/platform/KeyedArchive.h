#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// An archived instance of a class the archive layer does not know (a schedule item, a file-system
// node): its class chain and its encoded fields, already decoded to QVariant values.
struct ArchivedObject {
    QString className;
    QStringList classes; // most derived first; empty means {className, "NSObject"}
    QVariantMap fields;

    bool operator==(const ArchivedObject &o) const = default;
};
Q_DECLARE_METATYPE(ArchivedObject)

// Keyed archives in the layout of NSKeyedArchiver ("$archiver", "$version", "$top", "$objects"
// with objects referring to each other by CF$UID), so the three applications share one format.
//
// Values map as follows. QVariantList/QStringList <-> NSArray family ("NS.objects");
// QVariantMap <-> NSDictionary family ("NS.keys", "NS.objects"; keys that are numbers come back
// as their decimal text); QString <-> string or NSString/NSMutableString ("NS.string");
// integers, doubles, bools inline; QDateTime <-> NSDate ("NS.time"); QByteArray <-> data or
// NSData ("NS.data"); ArchivedObject <-> any other class; an invalid QVariant or a null QString
// <-> "$null". Sets are read as lists.
class KeyedArchive {
public:
    // The archive of the top-level entries as a binary property list; empty, with *error set,
    // when a value has no archived form.
    static QByteArray archivedData(const QVariantMap &topLevel, QString *error = nullptr);
    // The top-level entries of an archive in binary or XML form; nothing, with *error set, when
    // the data is not a well-formed keyed archive.
    static std::optional<QVariantMap> unarchive(const QByteArray &data, QString *error = nullptr);

    static std::optional<QVariantMap> read(const QString &path, QString *error = nullptr);
    // Replaces the file atomically with an owner-only (0600) one. A symbolic link at the path is
    // replaced, never followed. Run as root, the new file keeps the owner of the file it replaces
    // (of the folder for a new file), so a user's applications can still rewrite what the engine
    // wrote.
    static bool write(const QString &path, const QVariantMap &topLevel, QString *error = nullptr);
};
