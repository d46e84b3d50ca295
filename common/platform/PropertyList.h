#pragma once

#include "common/platform/PlistUid.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <sys/types.h>

// Property lists to and from QVariant over libplist.
// dict <-> QVariantMap, array <-> QVariantList, string <-> QString, integer <-> qlonglong,
// real <-> double, bool <-> bool, date <-> QDateTime, data <-> QByteArray, uid <-> PlistUid.
// Dates are stored as whole seconds from 2001 in 32 bits (1933 to 2069, milliseconds in binary
// form only); a date outside that range or an invalid one is not convertible.
class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Reads XML or binary; an invalid QVariant when the file is missing or not a property list.
    // Every read passes PropertyListBounds first (size, nesting, no NUL in strings or keys): a
    // list from a file a user can write must never end the process. The binary form is read and
    // written by our own code, which keeps UIDs of 64 bits.
    static QVariant read(const QString &path, QString *error = nullptr);
    static QVariant fromData(const QByteArray &data, QString *error = nullptr);
    // The root as a dictionary; empty when the file is missing, broken or holds another type.
    static QVariantMap readDictionary(const QString &path);

    static QByteArray toData(const QVariant &value, Format format = Format::Xml);
    // Replaces the file atomically and without following a link (SafeFile); owner-only unless
    // the caller asks for another mode, such as 0644 for a machine-wide file.
    static bool write(const QString &path, const QVariant &value, Format format = Format::Xml,
                      QString *error = nullptr, mode_t mode = 0600);
};
