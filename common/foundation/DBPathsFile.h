#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// "dbpaths.xml" beside the account's listing folder on a destination: which listing database on
// the device belongs to which computer of the account, one dbpathinfo element per line. Values are
// XML-escaped (line breaks too), so a name can never add or break an element.
class DBPathsFile {
public:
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
