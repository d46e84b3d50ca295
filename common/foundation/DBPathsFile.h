#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// "dbpaths.xml" beside the account's listing folder on a destination: which listing database on
// the device belongs to which computer of the account, one dbpathinfo element per line. Values are
// XML-escaped (line breaks too), so a name can never add or break an element. The application's
// destinations and the older job's dedup backups to a drive (LegacyDbPaths) write it alike; they
// differ in the entry they add and in the listing's name.
class DBPathsFile {
public:
    // One dbpathinfo element as the file holds it; a null value is an attribute the element lacks
    // (written "(null)").
    struct Line {
        QString serverRoot;
        QString deviceId;
        QString dbPath;
        QString nickname;
    };
    // The elements with a "serverroot" attribute, line by line in file order. Each line is read on
    // its own, a document type or an entity refused, so no value is longer than its line; a line
    // that is not well-formed XML gives nothing.
    static QList<Line> lines(const QString &text);
    // The lines of `previousText` whose server root is not `serverRoot`, in order. With a `room` of
    // 0 or more, a line is kept only while what the kept ones take in text() stays within `room`
    // bytes (`leftOut` counts the others): a file written back grows by the current entry at most.
    static QList<Line> keptLines(const QString &previousText, const QString &serverRoot, qint64 room = -1,
                                 int *leftOut = nullptr);
    // The file's text: the kept lines, then the current one; every "_Dedup.zpenc" becomes
    // `listingName` (".zpenc" of the application's listing, ".vuder" of the older job's).
    static QString text(const QList<Line> &kept, const Line &current, const QString &listingName);

    struct Entry {
        QString serverRoot;
        QString deviceId; // as the device-information file holds it, with its wrapper characters
        QString account;
        QString mpcName; // this computer's folder name, with its leading "/"
    };

    // The file for a destination drive: the parent of "LDBLocalFolder" of the drive and account.
    static QString pathForDestination(const QString &drive, const QString &account);
    // The new text from the old one: entries of other server roots kept in order, the new entry
    // last. A device identifier of eight characters or fewer has no inner part and is refused.
    // The trace, when given, hears the start and the kept entries before the new one is added.
    using Trace = std::function<void(const QString &)>;
    static Result<QByteArray> compose(const QByteArray &oldText, const Entry &entry, const Trace &trace = {});
    // The devices the text names, in file order: {server root, nickname} of every line that is
    // a whole element with a nickname; other lines give nothing.
    static QList<QPair<QString, QString>> devices(const QByteArray &text);
    // Rewrites the file (its folder made when missing); the path written on success.
    static Result<QString> createDBPathsXML(const QString &drive, const Entry &entry,
                                            const Trace &trace = {});
};
