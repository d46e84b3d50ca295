// The folder listing of the transfer engine ("--auth-list", "--auth-list2", and "--snap-shot2"
// without "--all"): one element line per child of the remote folder, files with their newest
// version (or the one they had at the snapshot's end date), folders once each with the newest
// modification time below them. It pages through the service's read-only search route, so only
// the folder's own children are held.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

#include <QDateTime>
#include <QMap>

namespace {

QString listingTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

struct Child {
    bool folder = false;
    QVariantMap version; // files: the version listed
    qint64 newestMs = 0; // folders: the newest file below
};

} // namespace

int QvornEngine::listFolder()
{
    const QString folder = mRemote.path;
    qint64 endMs = -1;
    if (mArgs.snapshot) {
        bool ok = false;
        const qint64 micro = mArgs.snapshotEndDate.toLongLong(&ok);
        if (!ok || micro < 0) {
            fatal({QStringLiteral("qvorn: invalid value for --snapshot-edate: \"%1\"").arg(mArgs.snapshotEndDate),
                   QStringLiteral("qvorn error: syntax or usage error (code 1)")},
                  Syntax);
            return mExit;
        }
        // Seconds or microseconds since 1970: the client hands over Unix time.
        endMs = micro < 100000000000LL ? micro * 1000 : micro / 1000;
    }
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    QMap<QString, Child> children;
    QString after;
    for (;;) {
        const QvornClient::Reply reply = mClient->get(
            QStringLiteral("/qvorn/search"),
            {{QStringLiteral("path"), folder},
             {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0")},
             {QStringLiteral("limit"), QStringLiteral("2000")},
             {QStringLiteral("after"), after}});
        if (!reply.ok()) {
            handleFailure(reply, QString());
            return mExit;
        }
        const QVariantList entries = reply.json().value(QStringLiteral("entries")).toList();
        for (const QVariant &item : entries) {
            if (mControl.cancelled())
                return Cancelled;
            const QVariantMap entry = item.toMap();
            const QString path = entry.value(QStringLiteral("path")).toString();
            if (!path.startsWith(prefix))
                continue;
            QVariantMap chosen;
            for (const QVariant &v : entry.value(QStringLiteral("versions")).toList()) {
                const QVariantMap version = v.toMap();
                if (endMs >= 0 && version.value(QStringLiteral("stored")).toLongLong() > endMs)
                    continue;
                if (chosen.isEmpty() || version.value(QStringLiteral("number")).toInt() >
                                            chosen.value(QStringLiteral("number")).toInt())
                    chosen = version;
            }
            if (chosen.isEmpty())
                continue;
            const QString relative = path.mid(prefix.size());
            const qsizetype slash = relative.indexOf(QLatin1Char('/'));
            const qint64 mtime = chosen.value(QStringLiteral("mtime")).toLongLong();
            if (slash < 0) {
                Child &child = children[relative];
                child.version = chosen;
                continue;
            }
            Child &child = children[relative.left(slash)];
            child.folder = true;
            child.newestMs = std::max(child.newestMs, mtime);
        }
        after = reply.json().value(QStringLiteral("next")).toString();
        if (after.isEmpty() || entries.isEmpty())
            break;
    }
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        QvornTransferLine line;
        line.set(QStringLiteral("fname"), it.key());
        if (it->folder) {
            line.set(QStringLiteral("restype"), QStringLiteral("D"));
            line.set(QStringLiteral("size"), QStringLiteral("0"));
            line.set(QStringLiteral("file_ver"), QStringLiteral("0"));
            line.set(QStringLiteral("mod_time"), listingTime(it->newestMs));
        } else {
            line.set(QStringLiteral("restype"), QStringLiteral("F"));
            line.set(QStringLiteral("size"), it->version.value(QStringLiteral("size")).toString());
            line.set(QStringLiteral("file_ver"), it->version.value(QStringLiteral("number")).toString());
            line.set(QStringLiteral("mod_time"),
                     listingTime(it->version.value(QStringLiteral("mtime")).toLongLong()));
        }
        line.set(QStringLiteral("thumb"), QStringLiteral("0"));
        mOut->writeLine(line.toElement());
    }
    return finish();
}
