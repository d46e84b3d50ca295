#pragma once

#include <QString>
#include <QVariantMap>

// Turns the sync helper's message identifiers into texts through the bundle's "MonitorMessages"
// table, read on every lookup. A line "ID" gives the table's text; "ID||a||b" fills the text of
// "ID-2" with a and b; "ID::relative" adds "::" and the sync folder joined with the relative path.
class MonitorMessageTable {
public:
    // `table` empty: the bundle's resource is read.
    static QString messageForID(const QString &identifiers, const QString &syncFolder,
                                const QVariantMap &table = {});
    static QVariantMap bundleTable();
    // Fills each "%@" of `format` with the next of `pieces`; a placeholder without a piece is
    // left out, and a piece is never read as a format itself.
    static QString fill(const QString &format, const QStringList &pieces);
};
