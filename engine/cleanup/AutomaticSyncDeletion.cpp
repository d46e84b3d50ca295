// Automatic sync's deletion: the delete script's requests and replies, or the transfer engine's
// delete run, and the listing's bookkeeping of what was confirmed.
#include "engine/cleanup/AutomaticSync.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/cleanup/CleanupEngineCommand.h"
#include "engine/cleanup/ParseDeleteErrorOperation.h"
#include "engine/cleanup/ParseDeleteOperation.h"
#include "engine/cleanup/PeriodicCleanupRules.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProxySupportURLConnection.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
constexpr qsizetype kPathsPerRequest = 25;
constexpr qint64 kRequestLimit = 8000;

void daemonTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

QString field(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "/"));
}

std::optional<QByteArray> postForm(const QString &address, const QByteArray &form)
{
    URLRequest request{QUrl(address)};
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(form);
    request.setTimeoutInterval(900);
    ProxySupportURLConnection connection;
    URLResponse response;
    URLError error;
    const auto reply = connection.sendSynchronousRequest(request, &response, &error);
    if (!reply || response.statusCode() != 200) {
        daemonTrace(QStringLiteral("Automatic sync: the delete script answered %1 %2")
                        .arg(response.statusCode())
                        .arg(error.localizedDescription()));
        return std::nullopt;
    }
    return reply;
}
} // namespace

bool AutomaticSync::canDeleteFile(const QString &path)
{
    static const QStringList bare{QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("./"),
                                  QStringLiteral("././"), QStringLiteral("./.")};
    return !path.contains(QLatin1Char(';')) && !path.contains(QLatin1Char('=')) && !bare.contains(path);
}

QString AutomaticSync::encodedPath(const QString &path)
{
    QString encoded = path;
    encoded.replace(QLatin1Char('+'), QStringLiteral("plus_encode_mac"));
    encoded.replace(QLatin1Char('&'), QStringLiteral("and_encode_mac"));
    return encoded;
}

QList<AutomaticSync::DeleteRequest> AutomaticSync::deleteRequests(const QString &user, const QString &password,
                                                                  const QString &server, const QStringList &paths,
                                                                  qint64 limit, bool w2Account, QStringList *tooLong)
{
    QList<DeleteRequest> requests;
    const QString script = w2Account ? QStringLiteral("delete_mac_1206.cgi") : QStringLiteral("delete_mac_long_1206.cgi");
    const QString url = QStringLiteral("https://%1/cgi-bin/%2").arg(server, script);
    // The length rule counts the request as one address with every field in its query.
    const QString base = QStringLiteral("%1?user=%2&password=%3").arg(url, user, password);
    const QString form = QStringLiteral("user=%1&password=%2").arg(field(user), field(password));
    qsizetype i = 0;
    while (i < paths.size()) {
        QString text = base;
        DeleteRequest request{url, form.toUtf8(), {}};
        while (text.size() < limit && request.paths.size() < kPathsPerRequest && i < paths.size()) {
            const QString encoded = encodedPath(paths.at(i));
            const QString piece = QStringLiteral("&path%1=%2").arg(request.paths.size() + 1).arg(encoded);
            if (text.size() + piece.size() >= limit) {
                if (request.paths.isEmpty()) {
                    // It would not fit even alone: left out, never sent cut.
                    if (tooLong)
                        *tooLong << paths.at(i);
                    ++i;
                    continue;
                }
                break;
            }
            if (canDeleteFile(encoded)) {
                text += piece;
                request.form += QStringLiteral("&path%1=%2").arg(request.paths.size() + 1).arg(field(encoded)).toUtf8();
                request.paths << paths.at(i);
            }
            ++i;
        }
        if (!request.paths.isEmpty())
            requests << request;
    }
    return requests;
}

QStringList AutomaticSync::unlinkedPaths(const QString &reply, bool *invalid)
{
    QStringList paths;
    for (QString line : reply.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed() == QLatin1String("Invalid path.")) {
            if (invalid)
                *invalid = true;
            continue;
        }
        if (!line.startsWith(QLatin1String("unlink")))
            continue;
        QString path = line.mid(7);
        const qsizetype slashes = path.indexOf(QLatin1String("//"));
        if (slashes >= 0)
            path = path.mid(slashes);
        path = QDir::cleanPath(path);
        if (path.startsWith(QLatin1Char('/')) && path != QLatin1String("/"))
            paths << path;
    }
    return paths;
}

void AutomaticSync::deleteThroughScript(Run &run, const QStringList &paths)
{
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    const QString user = run.details.value(QStringLiteral("User Name")).toString();
    const QString password = decryptedString(run.details.value(QStringLiteral("Password")).toString());
    const QString server = run.details.value(QStringLiteral("WebDAVServer")).toString();
    if (user.isEmpty() || password.isEmpty() || server.isEmpty() || server.contains(QLatin1Char('/'))) {
        const QString text =
            QStringLiteral("Unable to delete the files Reason: the listing details lack the user, password or server");
        daemonTrace(text);
        line(run, text, true);
        log->AppendOperationMessage(text);
        log->setOperationStatus(QStringLiteral("Failure"));
        recordDeleted(run, {}, true);
        return;
    }
    QStringList tooLong;
    const bool w2 = mServices.isW2Account && mServices.isW2Account(run.user, run.profile);
    const QList<DeleteRequest> requests = deleteRequests(user, password, server, paths, kRequestLimit, w2, &tooLong);
    for (const QString &path : std::as_const(tooLong))
        line(run, QStringLiteral("Not deleted: %1 (the path is too long for a delete request)").arg(path), false);
    QString replies;
    for (const DeleteRequest &request : requests) {
        const auto body = mServices.post ? mServices.post(request.url, request.form) : postForm(request.url, request.form);
        if (body && !body->isEmpty())
            replies += QString::fromUtf8(*body) + QLatin1Char('\n');
    }
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.requests = int(requests.size());
    }
    bool invalid = false;
    const QStringList confirmed = unlinkedPaths(replies, &invalid);
    if (invalid) {
        line(run, QStringLiteral("Invalid path."), false);
        log->setOperationStatus(QStringLiteral("Failure"));
    }
    recordDeleted(run, confirmed, true);
}

void AutomaticSync::deleteThroughEngine(Run &run, const QStringList &paths)
{
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    CleanupEngineCommand::Options options;
    options.user = run.user;
    options.profile = run.profile;
    options.runName = QStringLiteral("ArchiveCleanup");
    options.listLines = PeriodicCleanupRules::withThumbnails(paths);
    options.options = {QStringLiteral("--delete-items"), QStringLiteral("--no-relative")};
    const QString marker = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) +
                                                     QLatin1Char('/') + run.user + QStringLiteral("/P2G8F6V6O4J0X6N3TRUX"));
    if (QFileInfo::exists(marker))
        options.options << QStringLiteral("--encode");
    options.targetModule = QStringLiteral("zephane");
    CleanupEngineCommand command(options);
    const CleanupEngineCommand::Result &result = command.run();
    QString error = result.error.trimmed();
    if (!result.started)
        error = QStringLiteral("The transfer engine could not run: %1").arg(result.reason);

    // What the engine confirmed counts whether or not other paths failed.
    const ParseDeleteOperation::Output output = ParseDeleteOperation::read(result.outputFile);
    QStringList confirmed = output.deleted;
    if (!output.stopStatus.isEmpty()) {
        run.sessionLogger->logZephaneSession(output.stopStatus, true);
        log->AppendOperationMessage(output.stopStatus);
    }
    if (!error.isEmpty()) {
        confirmed << ParseDeleteErrorOperation::read(error);
        const QString text = QStringLiteral("Unable to delete the files Reason: %1").arg(error);
        daemonTrace(text);
        line(run, text, true);
        log->AppendOperationMessage(text);
        log->setOperationStatus(QStringLiteral("Failure"));
    }
    for (QString &path : confirmed)
        path = QDir::cleanPath(path);
    confirmed.removeDuplicates();
    recordDeleted(run, confirmed, false);
}
