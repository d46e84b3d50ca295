#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The listing work queue: a property list shared with the windowed application in which the end
// of an online backup, or the application, asks for a refresh of an account ("Users", oldest
// first, each account once; per account {"OpCode", "backupset"} for "bckp" and "dscn"). Every change
// reads, changes and rewrites the whole file under an exclusive lock of its lock file beside it,
// so the engine's writers and the application's do not lose each other's changes.
class ListingWorkQueue {
public:
    // Writes the whole file; by default as the engine, replacing it without following a link.
    using Writer = std::function<bool(const QString &path, const QByteArray &bytes)>;

    explicit ListingWorkQueue(QString path, QString profile = {}, Writer writer = {});

    const QString &path() const { return mPath; }
    // Queues the account unless it is queued already (then the file stays untouched).
    bool notify(const QString &account, const QString &opCode, const QStringList &backupSet);
    // Takes the account out of "Users"; its entry stays.
    bool removeUser(const QString &account);
    QStringList users() const;
    QVariantMap read() const;

private:
    template <typename Change> bool update(Change change);

    QString mPath;
    QString mProfile;
    Writer mWriter;
};
