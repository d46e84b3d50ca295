// The storage web paths that list one folder of the account: "/sc/vorn/browseFolder" now and
// "/sc/vorn/snapshot" as the folder stood at "end_date" (Unix seconds; milli- and microseconds are
// read by their size). The reply is a "tree" element with one "item" per entry directly in the
// folder: resname, ver, size, restype ("0" a folder, "1" a file), lmd ("yyyy/MM/dd HH:mm:ss" in the
// service's Pacific time) and thumb. A folder item carries its newest file's time and size "0".
// A dedup account names the computer ("device_id"); a cancelled account gets message "ERROR".
// The sync account's own name and password ("sync_" and the account name) list the account's
// synced files, kept in its bucket "sync".
#include "standins/service/ServiceWebApi.h"

#include <QDateTime>
#include <QMap>
#include <QTimeZone>

namespace {

ServiceHttpResponse tree(const QList<QPair<QString, QString>> &attributes, const QString &items)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tree");
    for (const auto &a : attributes)
        text += QStringLiteral(" %1=\"%2\"").arg(a.first, a.second.toHtmlEscaped());
    text += items.isEmpty() ? QStringLiteral("/>\n") : QStringLiteral(">\n%1</tree>\n").arg(items);
    ServiceHttpResponse response;
    response.contentType = "text/xml; charset=utf-8";
    response.body = text.toUtf8();
    return response;
}

ServiceHttpResponse treeError(const QString &description)
{
    return tree({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), description}},
                {});
}

QString pacificTime(qint64 msSinceEpoch)
{
    static const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, pacific)
        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Seconds, milliseconds or microseconds since 1970, told apart by their size.
qint64 endDateMs(const QString &text, bool *ok)
{
    const qint64 value = text.toLongLong(ok);
    if (!*ok || value < 0) {
        *ok = false;
        return 0;
    }
    if (value >= 100000000000000LL)
        return value / 1000;
    if (value >= 100000000000LL)
        return value;
    return value * 1000 + 999;
}

struct Item {
    bool folder = false;
    ServiceBucket::Version version;
    qint64 newestMs = 0;
};

} // namespace

ServiceHttpResponse ServiceWebApi::browse(const Form &form, bool snapshot)
{
    const ServiceAccountBook::Account *account = nullptr;
    bool sync = false;
    const QString uid = field(form, QStringLiteral("uid"));
    const QString syncPrefix = syncName(QString());
    if (!snapshot && uid.startsWith(syncPrefix)) {
        mAccounts->reloadIfChanged();
        account = mAccounts->find(uid.mid(syncPrefix.size()).toLower());
        sync = account && account->syncConfigured && field(form, QStringLiteral("pwd")) == syncPassword(*account);
        if (!sync)
            return treeError(QStringLiteral("Invalid username or Password"));
    } else {
        if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
            return treeError(QStringLiteral("Invalid username or Password"));
        account = mAccounts->find(uid.toLower());
    }
    if (account->status == QLatin1String("cancelled"))
        return treeError(QStringLiteral("YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT"));
    if (!sync && !account->keyDigest.isEmpty() &&
        !ServiceAccountBook::matches(account->keyDigest, field(form, QStringLiteral("pvtkey"))))
        return treeError(QStringLiteral("encryption verification failed"));
    QString bucketName = sync ? QStringLiteral("sync") : QStringLiteral("home");
    if (!sync && account->type != 0) {
        bucketName = field(form, QStringLiteral("device_id"));
        const auto known =
            std::find_if(account->computers.cbegin(), account->computers.cend(),
                         [&](const auto &c) { return c.deviceId == bucketName && !c.deleted; });
        if (bucketName.isEmpty() || known == account->computers.cend())
            return treeError(QStringLiteral("Invalid device id"));
    }
    qint64 endMs = -1;
    if (snapshot) {
        bool ok = false;
        endMs = endDateMs(field(form, QStringLiteral("end_date")), &ok);
        if (!ok)
            return treeError(QStringLiteral("Invalid end date"));
    }
    bool ok = false;
    const QString raw = field(form, QStringLiteral("p"));
    const QString folder = ServiceBucket::normalize(raw, &ok);
    if (!ok && !raw.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty())
        return treeError(QStringLiteral("Path not Found"));
    const QString root = ok ? folder : QStringLiteral("/");
    const QString prefix = root == QLatin1String("/") ? root : root + QLatin1Char('/');

    QMap<QString, Item> children;
    if (mStore) {
        for (const ServiceBucket::Entry &entry :
             mStore->bucket(account->user, bucketName).list(root, true, false)) {
            if (!entry.path.startsWith(prefix))
                continue;
            const ServiceBucket::Version *chosen = nullptr;
            for (const ServiceBucket::Version &v : entry.versions)
                if (endMs < 0 || v.storedMs <= endMs)
                    chosen = &v;
            if (!chosen)
                continue;
            const QString rest = entry.path.mid(prefix.size());
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            Item &item = children[slash < 0 ? rest : rest.left(slash)];
            item.folder = slash >= 0;
            if (!item.folder)
                item.version = *chosen;
            item.newestMs = qMax(item.newestMs, chosen->mtimeMs);
        }
    }
    QString items;
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        const Item &item = it.value();
        items +=
            QStringLiteral(
                "<item resname=\"%1\" ver=\"%2\" size=\"%3\" restype=\"%4\" lmd=\"%5\" thumb=\"0\"/>\n")
                .arg(it.key().toHtmlEscaped(), QString::number(item.folder ? 0 : item.version.number),
                     QString::number(item.folder ? 0 : item.version.size),
                     item.folder ? QStringLiteral("0") : QStringLiteral("1"), pacificTime(item.newestMs));
    }
    return tree({{QStringLiteral("message"), QStringLiteral("SUCCESS")}}, items);
}

void ServiceWebApi::registerBrowseRoutes(ServiceRouter *router)
{
    route(router, "POST", QStringLiteral("/sc/vorn/browseFolder"),
          [this](const ServiceHttpRequest &, const Form &f) { return browse(f, false); });
    route(router, "POST", QStringLiteral("/sc/vorn/snapshot"),
          [this](const ServiceHttpRequest &, const Form &f) { return browse(f, true); });
}
