#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The file system's extended attributes. With traverseLink false every call acts on a symbolic
// link itself (the l* calls), never on what it points to. Failures read as "none": an empty list,
// no value, false.
class QVXattrWrapper {
public:
    QVXattrWrapper() = delete;

    static QStringList allKeysAtPath(const QString &path, bool traverseLink);
    // The value, or nothing when the attribute is absent or unreadable.
    static std::optional<QByteArray> dataForKey(const QString &key, const QString &path, bool traverseLink);
    static bool setData(const QByteArray &data, const QString &key, const QString &path, bool traverseLink);
    static QMap<QString, QByteArray> allXattributes(const QString &path, bool traverseLink);
    // Sets every pair; false when any could not be set.
    static bool setAllXattributes(const QMap<QString, QByteArray> &attributes, const QString &path,
                                  bool traverseLink);
    static bool removeXAttribute(const QString &key, const QString &path, bool traverseLink);
    // True when any value holds "brokMACS", the mark of a file still being copied.
    static bool isTemporaryFile(const QString &path, bool traverseLink);

    // The same on an entry of an open folder, for walks that must not be led elsewhere by a link on
    // the way: only a regular file or a folder is opened (never through a link, never a device),
    // anything else has no attributes and takes none.
    static QMap<QString, QByteArray> attributesOfEntry(int folderFd, const QByteArray &name);
    static bool setAttributesOfEntry(int folderFd, const QByteArray &name,
                                     const QMap<QString, QByteArray> &attributes);
};
