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
// Paths come with "+", "&" and "*" spelled out by the client and are unspelled first. A path that
// climbs out of the folder or passes a link is refused, and no link is followed. A wrong user or
// password is answered "Invalid account." ("INVALID ACCOUNT" by the snapshot switches, whose
// client reads a capital N as a refusal), a path that cannot be read "ERROR:path".
#include "ServiceWebApi.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <sys/stat.h>

namespace {

ServiceHttpResponse plain(const QByteArray &body)
{
    ServiceHttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    response.body = body;
    return response;
}

QString unspell(QString path)
{
    return path.replace(QLatin1String("plus_encode_mac"), QLatin1String("+"))
        .replace(QLatin1String("and_encode_mac"), QLatin1String("&"))
        .replace(QLatin1String("star_encode_mac"), QLatin1String("*"));
}

// The parts of a path below the account's folder; false when one climbs or is empty of meaning.
bool relativeParts(const QString &path, QStringList *parts)
{
    parts->clear();
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            parts->append(part);
    }
    return true;
}

// The absolute place of `parts` below `root` when no component on the way is a link and the last
// one exists; an empty string otherwise.
QString placeBelow(const QString &root, const QStringList &parts, struct stat *info)
{
    QString place = root;
    if (::lstat(QFile::encodeName(place).constData(), info) != 0 || !S_ISDIR(info->st_mode))
        return {};
    for (const QString &part : parts) {
        place += QLatin1Char('/') + part;
        if (::lstat(QFile::encodeName(place).constData(), info) != 0 || S_ISLNK(info->st_mode))
            return {};
    }
    return place;
}

QString pacificListingDate(qint64 seconds)
{
    static const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(seconds, pacific),
                                 QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
}

qint64 treeSize(const QString &folder)
{
    qint64 total = 0;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            total += treeSize(path);
        else if (S_ISREG(info.st_mode))
            total += info.st_size;
    }
    return total;
}

} // namespace

void ServiceWebApi::registerSisterRoutes(ServiceRouter *router)
{
    // The sister account of a form's user and password, or null.
    const auto sister = [this](const QString &user, const QString &password) -> const ServiceAccountBook::Account * {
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
        QStringList parts;
        struct stat info {};
        const QString path = unspell(field(form, QStringLiteral("path")));
        const QString folder = relativeParts(path, &parts) ? placeBelow(account->rsyncFolder, parts, &info) : QString();
        if (folder.isEmpty() || !S_ISDIR(info.st_mode))
            return plain("ERROR:" + path.toUtf8());
        QStringList records;
        const QString prefix = parts.isEmpty() ? QString() : parts.join(QLatin1Char('/')) + QLatin1Char('/');
        for (const QString &name :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            struct stat entry {};
            if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &entry) != 0)
                continue;
            records.append(QStringLiteral("%1//%2%3|%4|%5|%6")
                               .arg(account->user, prefix, name,
                                    QString::number(S_ISDIR(entry.st_mode) ? 0 : qint64(entry.st_size)),
                                    pacificListingDate(entry.st_mtim.tv_sec), QString::number(entry.st_mode, 8)));
        }
        return plain(records.join(QStringLiteral("||")).toUtf8());
    };
    route(router, "POST", QStringLiteral("/cgi-bin/list_files_mac_new.cgi"), listing);
    route(router, "POST", QStringLiteral("/cgi-bin/list_files_mac_new_long.cgi"), listing);

    route(router, "POST", QStringLiteral("/cgi-bin/compute_size_long.cgi"),
          [sister](const ServiceHttpRequest &, const Form &form) {
              const ServiceAccountBook::Account *account =
                  sister(field(form, QStringLiteral("user")), field(form, QStringLiteral("pass")));
              if (!account)
                  return plain("Invalid account.");
              QStringList parts;
              struct stat info {};
              const QString path = unspell(field(form, QStringLiteral("path")));
              const QString place =
                  relativeParts(path, &parts) ? placeBelow(account->rsyncFolder, parts, &info) : QString();
              if (place.isEmpty())
                  return plain("ERROR:" + path.toUtf8());
              const qint64 size = S_ISDIR(info.st_mode) ? treeSize(place) : qint64(info.st_size);
              return plain(QStringLiteral("%1 %2\n").arg(size).arg(path).toUtf8());
          });

    for (const char *script : {"/cgi-bin/enable_snapshots", "/cgi-bin/disable_snapshots"}) {
        route(router, "GET", QLatin1String(script), [sister](const ServiceHttpRequest &request, const Form &) {
            if (!sister(request.queryValue(QStringLiteral("USER")), request.queryValue(QStringLiteral("PASSWORD"))))
                return plain("INVALID ACCOUNT");
            return plain("SUCCESS");
        });
    }
}
