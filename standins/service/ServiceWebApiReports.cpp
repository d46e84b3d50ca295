// The account details of the user-details script and the report scripts: the e-mail report of a
// scheduled job and the local-backup space report. Both report scripts only acknowledge; the
// request journal keeps what arrived.
#include "standins/service/ServiceWebApi.h"

#include "standins/service/ServiceAccountBook.h"
#include "standins/service/ServiceRouter.h"

#include <QFile>

namespace {

QString accountStatusLetter(const QString &status)
{
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("C");
    if (status == QLatin1String("expired"))
        return QStringLiteral("E");
    if (status == QLatin1String("maintenance"))
        return QStringLiteral("M");
    return QStringLiteral("Y");
}

} // namespace

QString ServiceWebApi::accountDetailAttributes(const QString &user) const
{
    const ServiceAccountBook::Account *account = mAccounts->find(user);
    if (!account)
        return QString();
    const QString host = QStringLiteral("127.0.0.1");
    const QString quotaServer = account->quotaServer.isEmpty() ? host : account->quotaServer;
    QList<QPair<QString, QString>> attributes{
        {QStringLiteral("accstat"), accountStatusLetter(account->status)},
        {QStringLiteral("cnfgstatus"), QStringLiteral("Y")},
        {QStringLiteral("block_flag"),
         account->status == QLatin1String("blocked") ? QStringLiteral("Y") : QStringLiteral("N")},
        {QStringLiteral("acctype"), account->accountKind},
    };
    if (account->accountKind == QLatin1String("ZPSYNC"))
        attributes << QPair<QString, QString>{QStringLiteral("vornsrvr"), QStringLiteral("localhost")}
                   << QPair<QString, QString>{QStringLiteral("vornsrvrip"), host}
                   << QPair<QString, QString>{QStringLiteral("vornwebsrvr"), QStringLiteral("localhost")}
                   << QPair<QString, QString>{QStringLiteral("vornwebsrvrip"), quotaServer}
                   << QPair<QString, QString>{QStringLiteral("datacenter"), QStringLiteral("loopback")};
    else
        attributes << QPair<QString, QString>{QStringLiteral("server2"), host}
                   << QPair<QString, QString>{QStringLiteral("server5"), quotaServer};
    attributes << QPair<QString, QString>{QStringLiteral("dedup_enabled"),
                                          account->type == 0 ? QStringLiteral("0") : QStringLiteral("1")}
               << QPair<QString, QString>{QStringLiteral("quota"), QString::number(account->quotaBytes)}
               << QPair<QString, QString>{QStringLiteral("quota_used"), QString::number(usedBytes(account->user))}
               << QPair<QString, QString>{QStringLiteral("remote_manage_server_https"), host}
               << QPair<QString, QString>{QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes")}
               << QPair<QString, QString>{QStringLiteral("remote_manage_server"), host};
    QString text;
    for (const auto &a : attributes)
        text += QStringLiteral(" %1=\"%2\"").arg(a.first, a.second.toHtmlEscaped());
    return text;
}

void ServiceWebApi::registerReportRoutes(ServiceRouter *router)
{
    const Reply acknowledge = [](const ServiceHttpRequest &, const Form &) {
        ServiceHttpResponse response;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "SUCCESS\n";
        return response;
    };
    route(router, "POST", QStringLiteral("/cgi-bin/Notify_email_quarvel"), acknowledge);
    route(router, "POST", QStringLiteral("/cgi-bin/update_local_backup_info.cgi"), acknowledge);

    // The desktop notification of the day: "<store>/desktop-notification.xml" when a test left one,
    // else a title, a description and a link. A wrong name or password gets no items.
    route(router, "POST", QStringLiteral("/cgi-bin/get_desktop_notification.cgi"),
          [this](const ServiceHttpRequest &, const Form &form) {
              ServiceHttpResponse response;
              response.contentType = "text/xml; charset=utf-8";
              if (!signedIn(form, QStringLiteral("username"), QStringLiteral("password"))) {
                  response.body = "<notification></notification>";
                  return response;
              }
              QFile custom(mStoreDir + QStringLiteral("/desktop-notification.xml"));
              if (custom.open(QIODevice::ReadOnly)) {
                  response.body = custom.readAll();
                  return response;
              }
              response.body = "<notification><TITLE>Quarvel news</TITLE><desc>More space for your "
                              "backups.</desc><Button_LINK>https://127.0.0.1/upgrade</Button_LINK>"
                              "</notification>";
              return response;
          });
    // The older account-server look-ups, answered for known accounts only. The sister service's
    // location names its host within "localhost", the storage server and the quota server.
    route(router, "GET", QStringLiteral("/cgi-bin/get_location_all_webdav"),
          [this](const ServiceHttpRequest &request, const Form &) {
              ServiceHttpResponse response;
              response.contentType = "text/plain; charset=utf-8";
              mAccounts->reloadIfChanged();
              if (mAccounts->find(request.queryValue(QStringLiteral("user")).toLower()))
                  response.body = "webdav1.localhost 127.0.0.1 873 zephane 127.0.0.1\n";
              return response;
          });
    route(router, "GET", QStringLiteral("/cgi-bin/get_qvorn_server.pl"),
          [this](const ServiceHttpRequest &request, const Form &) {
              ServiceHttpResponse response;
              response.contentType = "text/plain; charset=utf-8";
              const Form query{{QStringLiteral("username"), request.queryValue(QStringLiteral("username"))},
                               {QStringLiteral("password"), request.queryValue(QStringLiteral("password"))}};
              if (signedIn(query, QStringLiteral("username"), QStringLiteral("password")))
                  response.body = "Vorn Server Hostname: 127.0.0.1\nVorn Web API Hostname: 127.0.0.1\n";
              return response;
          });
    // The user feedback with the engine's logs.
    route(router, "POST", QStringLiteral("/cgi-bin/Notify_unicode"), acknowledge);
    // The caller's public address, for the error report's form.
    route(router, "GET", QStringLiteral("/quarvel/app/getRemoteIP"), [](const ServiceHttpRequest &, const Form &) {
        ServiceHttpResponse response;
        response.contentType = "application/json";
        response.body = R"({"remoteIp":"127.0.0.1"})";
        return response;
    });
}
