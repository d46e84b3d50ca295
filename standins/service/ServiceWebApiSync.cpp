// The sync account of a storage account:
// - the creation page ("QVELiteSyncAccountConfigure.jsp"; username, password, enctype or pvtkey)
//   marks the account as having its sync account and answers res="SUCCESS" desc="CONFIGURED
//   SUCCESSFULLY", or message="ERROR" with "INVALID USER", "INVALID PASSWORD" or "SYNC ACCOUNT
//   ALREADY CONFIGURED";
// - the user-details script adds the sync credentials ("username_sync", "password_sync", "plan",
//   "pns_sync") to its login answer for an account that has one;
// - the details script ("get_qvsync_vorn_details_xml_ip.cgi"; the sync name and password) answers
//   the sync servers ("vornsrvrip", "vornwebsrvrip", "vornwebsrvr", "vornsrvr"; the web ones with
//   this service's port) in JSON, or message "FAILURE" for other credentials.
// The sync name is "sync_" and the account name; its password is derived from the account's stored
// digest, so it stays the same across runs and changes with the account's password.
#include "standins/service/ServiceWebApi.h"

#include <QCryptographicHash>

namespace {

QString formValue(const QList<QPair<QString, QString>> &form, const QString &key)
{
    for (const auto &pair : form)
        if (pair.first == key)
            return pair.second;
    return QString();
}

ServiceHttpResponse configureAnswer(const QList<QPair<QString, QString>> &attributes)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<accountconfigure");
    for (const auto &a : attributes)
        text += QStringLiteral(" %1=\"%2\"").arg(a.first, a.second.toHtmlEscaped());
    text += QStringLiteral("/>\n");
    ServiceHttpResponse response;
    response.contentType = "text/xml; charset=utf-8";
    response.body = text.toUtf8();
    return response;
}

} // namespace

QString ServiceWebApi::syncName(const QString &user)
{
    return QStringLiteral("sync_") + user;
}

QString ServiceWebApi::syncPassword(const ServiceAccountBook::Account &account)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((account.user + QLatin1Char('|') + account.passwordDigest).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24));
}

QString ServiceWebApi::syncCredentialAttributes(const QString &user) const
{
    const ServiceAccountBook::Account *account = mAccounts->find(user);
    if (!account || !account->syncConfigured)
        return QString();
    return QStringLiteral(" username_sync=\"%1\" password_sync=\"%2\" plan=\"Free\" pns_sync=\"127.0.0.1\"")
        .arg(syncName(account->user).toHtmlEscaped(), syncPassword(*account));
}

void ServiceWebApi::registerSyncRoutes(ServiceRouter *router)
{
    route(router, "POST", QStringLiteral("/quarvele/appjsp/QVELiteSyncAccountConfigure.jsp"),
          [this](const ServiceHttpRequest &, const Form &form) {
              mAccounts->reloadIfChanged();
              ServiceAccountBook::Account *account =
                  mAccounts->find(formValue(form, QStringLiteral("username")).toLower());
              const auto error = [](const QString &desc) {
                  return configureAnswer(
                      {{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), desc}});
              };
              if (!account)
                  return error(QStringLiteral("INVALID USER"));
              if (!ServiceAccountBook::matches(account->passwordDigest,
                                               formValue(form, QStringLiteral("password"))))
                  return error(QStringLiteral("INVALID PASSWORD"));
              if (account->syncConfigured)
                  return error(QStringLiteral("SYNC ACCOUNT ALREADY CONFIGURED"));
              account->syncConfigured = true;
              mAccounts->save();
              return configureAnswer({{QStringLiteral("res"), QStringLiteral("SUCCESS")},
                                      {QStringLiteral("desc"), QStringLiteral("CONFIGURED SUCCESSFULLY")}});
          });
    route(router, "POST", QStringLiteral("/sc/cgi-bin/get_qvsync_vorn_details_xml_ip.cgi"),
          [this](const ServiceHttpRequest &, const Form &form) {
              mAccounts->reloadIfChanged();
              const QString name = formValue(form, QStringLiteral("username"));
              const QString prefix = syncName(QString());
              const ServiceAccountBook::Account *account =
                  name.startsWith(prefix) ? mAccounts->find(name.mid(prefix.size()).toLower()) : nullptr;
              if (!account || !account->syncConfigured ||
                  formValue(form, QStringLiteral("password")) != syncPassword(*account))
                  return ServiceHttpResponse::json(
                      200, {{QStringLiteral("message"), QStringLiteral("FAILURE")},
                            {QStringLiteral("desc"), QStringLiteral("Invalid sync account")}});
              const QString host = QStringLiteral("127.0.0.1");
              // The web server's address carries this service's port: the sync folder listing
              // goes there as it is.
              const QString web = mStoragePort != 0 ? QStringLiteral("%1:%2").arg(host).arg(mStoragePort) : host;
              return ServiceHttpResponse::json(200, {{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                                     {QStringLiteral("server"), host},
                                                     {QStringLiteral("vornsrvrip"), host},
                                                     {QStringLiteral("vornwebsrvrip"), web},
                                                     {QStringLiteral("vornwebsrvr"), web},
                                                     {QStringLiteral("vornsrvr"), host}});
          });
}
