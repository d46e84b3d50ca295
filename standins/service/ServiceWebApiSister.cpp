// The sister service's scripts for rsync-type accounts, whose files are the folder their rsync
// daemon serves (the account's "rsyncFolder"):
// - the listing scripts ("list_files_mac_new.cgi", "..._long.cgi"; user, passwd, path) answer the
//   entries directly in the folder as "<user>//<path below the account>|<size>|<date>|<mode>"
//   records joined by "||", the date "ddd MMM d HH:mm:ss yyyy" in Pacific time, the mode in octal
//   (folders begin with 4);
// - the size script ("compute_size_long.cgi"; user, pass, path) answers "<bytes> <path>" for
//   everything below the folder;
// - the snapshot switches ("enable_snapshots", "disable_snapshots"; USER, PASSWORD in the query)
//   answer "SUCCESS".
// `ServiceSisterFolder` reads the folder; the delete scripts are `ServiceListingApi`'s, which older
// accounts share. A wrong user or password is answered "Invalid account." ("INVALID ACCOUNT" by the
// snapshot switches, whose client reads a capital N as a refusal), a path that cannot be read
// "ERROR:path".
#include "standins/service/ServiceWebApi.h"

#include "standins/service/ServiceSisterFolder.h"

namespace {

ServiceHttpResponse plain(const QByteArray &body)
{
    ServiceHttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    response.body = body;
    return response;
}

} // namespace

void ServiceWebApi::registerSisterRoutes(ServiceRouter *router)
{
    // The sister account of a form's user and password, or null.
    const auto sister = [this](const QString &user,
                               const QString &password) -> const ServiceAccountBook::Account * {
        mAccounts->reloadIfChanged();
        const ServiceAccountBook::Account *account = mAccounts->find(user.toLower());
        if (!account || account->rsyncFolder.isEmpty() ||
            !ServiceAccountBook::matches(account->passwordDigest, password))
            return nullptr;
        return account;
    };

    const Reply listing = [sister](const ServiceHttpRequest &, const Form &form) {
        const ServiceAccountBook::Account *account =
            sister(field(form, QStringLiteral("user")), field(form, QStringLiteral("passwd")));
        if (!account)
            return plain("Invalid account.");
        const QString path = ServiceSisterFolder::unspell(field(form, QStringLiteral("path")));
        const auto records = ServiceSisterFolder(account->user, account->rsyncFolder).listing(path);
        if (!records)
            return plain("ERROR:" + path.toUtf8());
        return plain(records->join(QStringLiteral("||")).toUtf8());
    };
    route(router, "POST", QStringLiteral("/cgi-bin/list_files_mac_new.cgi"), listing);
    route(router, "POST", QStringLiteral("/cgi-bin/list_files_mac_new_long.cgi"), listing);

    route(router, "POST", QStringLiteral("/cgi-bin/compute_size_long.cgi"),
          [sister](const ServiceHttpRequest &, const Form &form) {
              const ServiceAccountBook::Account *account =
                  sister(field(form, QStringLiteral("user")), field(form, QStringLiteral("pass")));
              if (!account)
                  return plain("Invalid account.");
              const QString path = ServiceSisterFolder::unspell(field(form, QStringLiteral("path")));
              const auto size = ServiceSisterFolder(account->user, account->rsyncFolder).size(path);
              if (!size)
                  return plain("ERROR:" + path.toUtf8());
              return plain(QStringLiteral("%1 %2\n").arg(*size).arg(path).toUtf8());
          });

    for (const char *script : {"/cgi-bin/enable_snapshots", "/cgi-bin/disable_snapshots"}) {
        route(router, "GET", QLatin1String(script),
              [sister](const ServiceHttpRequest &request, const Form &) {
                  if (!sister(request.queryValue(QStringLiteral("USER")),
                              request.queryValue(QStringLiteral("PASSWORD"))))
                      return plain("INVALID ACCOUNT");
                  return plain("SUCCESS");
              });
    }
}
