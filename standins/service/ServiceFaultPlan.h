#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <optional>

// Faults on demand, read from "<store>/faults.json": each names the request it hits ("op": a
// route name such as "session", "upload", "upload-chunk", "download", "link", or "any"), an
// optional user and a path fragment, how often it fires ("count", 0 for always) and what happens:
//   "critical", "retry", "file"  the service answers with the error "text" of that kind;
//   "drop", "hang"               the service closes the connection, or never answers;
//   "reply"                      the service answers "text" as the body with HTTP "status" (200
//                                unless given), whatever the route would have said;
//   "engine-error", "engine-crash", "engine-hang", "engine-flood"
//                                the transfer engine is told to write "text" to its error file and
//                                exit with "exit", to crash, to stop doing anything, or to write
//                                progress lines of the file it was at (24 MiB of them) before it
//                                writes "text" and exits with "exit".
// The server re-reads the file when it changes; a fault keeps its count while it stays in its place.
class ServiceFaultPlan {
public:
    struct Fault {
        QString op;
        QString user;
        QString path;
        QString action;
        QString text;
        int exitStatus = 12;
        int status = 200;
        int count = 1;
        int fired = 0;
        // Whether it hits such a request, unless it is spent.
        bool hits(const QString &requestOp, const QString &requestUser, const QString &requestPath) const;
        bool sameAs(const Fault &o) const
        {
            return op == o.op && user == o.user && path == o.path && action == o.action && text == o.text &&
                   exitStatus == o.exitStatus && status == o.status && count == o.count;
        }
    };

    explicit ServiceFaultPlan(QString storeDir);
    QString path() const;

    // The fault that hits this request, counted as fired; none when none does. Requests served
    // side by side may ask at once: each fault fires no more than its count.
    std::optional<Fault> take(const QString &op, const QString &user, const QString &requestPath);
    // Whether a fault would hit such a request now; nothing is counted as fired.
    bool wouldHit(const QString &op, const QString &user, const QString &requestPath);
    // The faults not yet spent, read once: a batch asks about each of its files without reading
    // the plan again for every one. Nothing is counted as fired.
    class Pending {
    public:
        bool wouldHit(const QString &op, const QString &user, const QString &requestPath) const;

    private:
        friend class ServiceFaultPlan;
        QList<Fault> mFaults;
    };
    Pending pending();

    static bool append(const QString &storeDir, const QVariantMap &fault, QString *error = nullptr);
    static bool clear(const QString &storeDir, QString *error = nullptr);

private:
    void reloadIfChanged();
    // The first fault not yet spent that hits such a request; the plan's lock is held.
    Fault *match(const QString &op, const QString &user, const QString &requestPath);
    QString mStoreDir;
    QMutex mLock;
    QList<Fault> mFaults;
    // What the file was when it was last read; the default while there is none.
    struct Stamp {
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        qint64 size = -1;
        quint64 inode = 0;
        bool operator==(const Stamp &) const = default;
    };
    QByteArray mPath;
    Stamp mStamp;
};
