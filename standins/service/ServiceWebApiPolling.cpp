// The remote-management server of the console's polling flow: form POSTs to "/sub", "/websockr",
// "/websock", "/push", "/cdpush", "/cbpush" and "/clear", each carrying a channel name ("cname")
// and the server-time token ("st"), and the enterprise token path of business sub-accounts.
// - A token the service cannot read, or older than the seconds in
//   "<store>/console/polling/refused-before", is refused: {"870a8a4e": "4001", "type": "user
//   authentication failed"}.
// - The reply to a poll ("/sub", "/websockr", "/websock") is the JSON text the console left in
//   "<store>/console/polling/<cname>.json" (a test writes it, an object or a list; the name with
//   "/" as "_"), else
//   {"type": "noop", "seq": 0}. The other paths answer {"type": "ok"}.
// - Every request is journalled to "<store>/console/polling.jsonl": the path, the form fields
//   without the token, and the token's time ("st_time").
#include "standins/service/ServiceWebApi.h"

#include "standins/service/ServiceConsoleToken.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject refused()
{
    return {{QStringLiteral("870a8a4e"), QStringLiteral("4001")}, {QStringLiteral("type"), QStringLiteral("user authentication failed")}};
}

} // namespace

void ServiceWebApi::registerPollingRoutes(ServiceRouter *router)
{
    const QString folder = mStoreDir + QStringLiteral("/console/polling");
    for (const char *name : {"sub", "websockr", "websock", "push", "cdpush", "cbpush", "clear"}) {
        const QString path = QStringLiteral("/") + QLatin1String(name);
        const bool poll = path == QLatin1String("/sub") || path == QLatin1String("/websockr") || path == QLatin1String("/websock");
        route(router, "POST", path, [this, folder, path, poll](const ServiceHttpRequest &, const Form &given) {
            Form form = given;
            if (!form.isEmpty() && form.first().first.startsWith(QLatin1Char('?')))
                form.first().first.remove(0, 1);
            QJsonObject entry{{QStringLiteral("path"), path}};
            for (const auto &[key, text] : form)
                if (key != QLatin1String("st"))
                    entry.insert(key, text);
            const auto token = ServiceConsoleToken::decode(field(form, QStringLiteral("st")));
            entry.insert(QStringLiteral("st_time"), token ? double(*token) : 0.0);
            QDir().mkpath(folder);
            QFile journal(mStoreDir + QStringLiteral("/console/polling.jsonl"));
            if (journal.open(QIODevice::Append))
                journal.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
            QFile limit(folder + QStringLiteral("/refused-before"));
            const qint64 refusedBefore = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLongLong() : 0;
            if (!token || *token < refusedBefore)
                return ServiceHttpResponse::json(200, refused().toVariantMap());
            if (!poll)
                return ServiceHttpResponse::json(200, {{QStringLiteral("type"), QStringLiteral("ok")}});
            QString name = field(form, QStringLiteral("cname"));
            name.replace(QLatin1Char('/'), QLatin1Char('_'));
            QFile waiting(folder + QLatin1Char('/') + name + QStringLiteral(".json"));
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !waiting.open(QIODevice::ReadOnly))
                return ServiceHttpResponse::json(200, {{QStringLiteral("type"), QStringLiteral("noop")}, {QStringLiteral("seq"), 0}});
            // The console's text as it stands: an object, or a list (the older reply form).
            ServiceHttpResponse response;
            response.body = QJsonDocument::fromJson(waiting.readAll()).toJson(QJsonDocument::Compact);
            return response;
        });
    }
    // A business sub-account's admin-channel token, asked with the sub-account's sign-in.
    route(router, "POST", QStringLiteral("/quarvelent/api/token/getNSToken"), [this](const ServiceHttpRequest &, const Form &form) {
        if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")) || field(form, QStringLiteral("parent")).isEmpty())
            return ServiceHttpResponse::json(200, {{QStringLiteral("error"), QStringLiteral("Invalid username or Password")}});
        return ServiceHttpResponse::json(
            200, {{QStringLiteral("token"), ServiceConsoleToken::encode(QDateTime::currentSecsSinceEpoch())}});
    });
}
