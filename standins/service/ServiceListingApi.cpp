#include "standins/service/ServiceListingApi.h"

#include "standins/service/ServiceSisterFolder.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

namespace {

ServiceHttpResponse text(const QByteArray &body)
{
    ServiceHttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    response.body = body;
    return response;
}

QString formValue(const ServiceHttpRequest &request, const QString &key)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    return form.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

ServiceListingApi::ServiceListingApi(QString storeDir, ServiceAccountBook *accounts)
    : mStoreDir(std::move(storeDir)), mAccounts(accounts)
{
}

QString ServiceListingApi::listingPath(const QString &user) const
{
    return mStoreDir + QStringLiteral("/listings/") + user + QStringLiteral(".ldb");
}

void ServiceListingApi::registerRoutes(ServiceRouter *router)
{
    for (const char *script :
         {"/cgi-bin/localdb_list_files_server.cgi", "/cgi-bin/localdb_list_files_server_long.cgi"})
        router->add("POST", QLatin1String(script),
                    [this](const ServiceHttpRequest &r) { return listing(r); });
    for (const char *script : {"/cgi-bin/delete_mac_1206.cgi", "/cgi-bin/delete_mac_long_1206.cgi"})
        router->add("POST", QLatin1String(script), [this](const ServiceHttpRequest &r) { return forget(r); });
    router->add("GET", QStringLiteral("/cgi-bin/ldb_file_present.cgi"),
                [this](const ServiceHttpRequest &r) { return present(r); });
}

bool ServiceListingApi::signedIn(const QString &user, const QString &password)
{
    mAccounts->reloadIfChanged();
    const ServiceAccountBook::Account *account = mAccounts->find(user.toLower());
    return account && ServiceAccountBook::matches(account->passwordDigest, password);
}

ServiceHttpResponse ServiceListingApi::listing(const ServiceHttpRequest &request)
{
    const QString user = formValue(request, QStringLiteral("user")).toLower();
    if (user.contains(QLatin1Char('/')) || !signedIn(user, formValue(request, QStringLiteral("passwd"))))
        return text("Invalid account.");
    QFile file(listingPath(user));
    const QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::lock_guard lock(mLock);
    mPrepared.insert(user);
    return text(body);
}

ServiceHttpResponse ServiceListingApi::present(const ServiceHttpRequest &request)
{
    const QString user = request.queryValue(QStringLiteral("user")).toLower();
    const QString num = request.queryValue(QStringLiteral("num"));
    std::lock_guard lock(mLock);
    return text(QStringLiteral("%1:%2")
                    .arg(num, mPrepared.contains(user) ? QStringLiteral("yes") : QStringLiteral("no"))
                    .toUtf8());
}

ServiceHttpResponse ServiceListingApi::forget(const ServiceHttpRequest &request)
{
    const QString user = formValue(request, QStringLiteral("user")).toLower();
    if (!signedIn(user, formValue(request, QStringLiteral("password"))))
        return text("Invalid account.");
    const ServiceAccountBook::Account *account = mAccounts->find(user);
    if (account && !account->rsyncFolder.isEmpty()) {
        // A sister-service account: "path1", "path2"... go from its folder, each answered by the lines
        // of what went, or "Invalid path." when it cannot go. A W2 account's files are reached only
        // through the older script, any other's only through the long one.
        const bool w2 = account->mappedUser.startsWith(QLatin1String("www."));
        if (w2 != (request.path == QLatin1String("/cgi-bin/delete_mac_1206.cgi")))
            return text("Invalid account.");
        const ServiceSisterFolder folder(account->user, account->rsyncFolder);
        const QUrlQuery form(QString::fromUtf8(request.body));
        QStringList lines;
        for (int n = 1;; ++n) {
            const QString key = QStringLiteral("path%1").arg(n);
            if (!form.hasQueryItem(key))
                break;
            const auto removed =
                folder.remove(ServiceSisterFolder::unspell(form.queryItemValue(key, QUrl::FullyDecoded)));
            lines += removed ? *removed : QStringList{QStringLiteral("Invalid path.")};
        }
        return text(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    // Paths to delete come as "path1", "path2", ...; each one is answered by an "unlink" line, the
    // script's words for "+" and "&" turned back, and noted in "<store>/listings/<user>.unlinked".
    // A path that is not absolute is answered "Invalid path.". Without paths the listing's own
    // files are simply forgotten.
    const QUrlQuery form(QString::fromUtf8(request.body));
    if (!form.hasQueryItem(QStringLiteral("path1")))
        return text("success");
    QByteArray reply;
    bool invalid = false;
    for (int n = 1; form.hasQueryItem(QStringLiteral("path%1").arg(n)); ++n) {
        QString path = form.queryItemValue(QStringLiteral("path%1").arg(n), QUrl::FullyDecoded);
        path.replace(QStringLiteral("plus_encode_mac"), QStringLiteral("+"));
        path.replace(QStringLiteral("and_encode_mac"), QStringLiteral("&"));
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\n'))) {
            invalid = true;
            continue;
        }
        reply += "unlink " + path.toUtf8() + "\n";
    }
    if (user.contains(QLatin1Char('/')))
        return text("Invalid account.");
    QDir().mkpath(mStoreDir + QStringLiteral("/listings"));
    QFile noted(mStoreDir + QStringLiteral("/listings/") + user + QStringLiteral(".unlinked"));
    if (!reply.isEmpty() && noted.open(QIODevice::Append))
        noted.write(QByteArray(reply).replace("unlink ", ""));
    return text(invalid ? reply + "Invalid path.\n" : reply);
}
