#include "engine/operations/InterruptedOperationLogs.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/InterruptedStatusLine.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kContinuousStart = 2;
// How much of an open log is read for its start time: the header with a large set's content.
constexpr qint64 kHeadBytes = 1024 * 1024;

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

QString endTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")).toUpper();
}

struct ViewLogsRecord {
    QString account;
    QString profile;
    qint64 operationCode;
    QString logsRoot;
    QString sessionLog;
    QString startTime;
    QString endTime;
    QString statusLine;
};

// The view-logs list is read from the day files; without a record there the run would not be
// listed at all.
void addViewLogsRecord(const ViewLogsRecord &r)
{
    const QString folder = r.logsRoot + QStringLiteral("/LOGXML");
    QuarvelOperationFileAccess::makeFolder(folder, r.profile);
    const QString dayFile = folder + QLatin1Char('/') +
                            QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy")) +
                            QStringLiteral(".xml");
    const bool added = QuarvelOperationLogsController::appendRecordToDayFile(
        dayFile, r.profile, [&](QDomDocument &document) {
            QDomElement record = document.createElement(QStringLiteral("record"));
            const auto text = [&](const QString &name, const QString &value) {
                record.appendChild(QuarvelOperationLogsController::recordTextElement(document, name, value));
            };
            const auto cdata = [&](const QString &name, const QString &value) {
                record.appendChild(QuarvelOperationLogsController::recordCDataElement(document, name, value));
            };
            text(QStringLiteral("uname"), r.account);
            text(QStringLiteral("status"), QStringLiteral("Failure"));
            text(QStringLiteral("duration"), ZPUtility::getSessionDurationWithStartDate(r.startTime, r.endTime));
            cdata(QStringLiteral("content"),
                  QStringLiteral("Ref : Username - %1!!!%2!!!Start time: %3!!!End time: %4!!!")
                      .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(r.account), r.statusLine,
                           r.startTime, r.endTime));
            cdata(QStringLiteral("lpath"), QFileInfo(r.sessionLog).fileName());
            text(QStringLiteral("datetime"), ZPUtility::getSessionLogTime());
            text(QStringLiteral("files"), QStringLiteral("0"));
            text(QStringLiteral("filesinsync"), QStringLiteral("0"));
            text(QStringLiteral("optype"), QString::number(r.operationCode));
            text(QStringLiteral("logfile"), r.sessionLog);
            text(QStringLiteral("logname"), QFileInfo(dayFile).completeBaseName());
            text(QStringLiteral("size"), QStringLiteral("0"));
            text(QStringLiteral("alert"), r.statusLine);
            text(QStringLiteral("backedupfiles"), QStringLiteral("0"));
            return record;
        });
    if (!added)
        trace(QStringLiteral("The interrupted run of %1 was not added to the view-logs file %2").arg(r.sessionLog, dayFile));
}

} // namespace

QString InterruptedOperationLogs::closeSessionLog(const QString &account, const QVariantMap &job)
{
    const QString profile = job.value(QStringLiteral("profileName")).toString();
    const int type = job.value(QStringLiteral("operationType")).toInt();
    if (profile.isEmpty() || type < 0 || type > 3 ||
        job.value(QStringLiteral("operationStartType")).toInt() == kContinuousStart)
        return {};
    const QString kind = type <= 1 ? QStringLiteral("Backup") : QStringLiteral("Restore");
    engine::EngineSupportFileManager paths;
    paths.setProfileName(profile);
    const QString root = paths.pathForApplicationFile(EngineCatalogueFile::SessionLogsNewFolderPath);
    if (root.isEmpty())
        return {};
    const QString folder = root + QLatin1Char('/') + kind;
    // No run is under way at start-up: the room any run of this kind kept for its end is left
    // over from a run that was killed, the newest or an older one.
    for (const QString &reserve : QDir(folder).entryList({QStringLiteral(".*.reserve")},
                                                         QDir::Files | QDir::Hidden | QDir::System))
        QuarvelOperationFileAccess::releaseSpace(folder + QLatin1Char('/') + reserve, profile);
    // Every run that ended wrote its summary: the newest log without one is the run left open.
    const QFileInfoList logs = QDir(folder)
                                   .entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                  QDir::Time);
    const auto open = std::find_if(logs.cbegin(), logs.cend(),
                                   [](const QFileInfo &log) { return log.suffix() != QLatin1String("summary"); });
    if (open == logs.cend() || QFileInfo::exists(open->filePath() + QStringLiteral(".summary")))
        return {};
    const QString log = open->filePath();
    // The start time stands in the header: a log of a long run is far larger than any bound a
    // whole read could take, and its head is all that is needed.
    const ProfileFiles::Content content = ProfileFiles::readHead(log, profile, kHeadBytes);
    if (!content.ok()) {
        trace(QStringLiteral("The open session log %1 was not closed: %2").arg(log, content.error));
        return {};
    }
    const QRegularExpressionMatch start =
        QRegularExpression(QStringLiteral("\\nStart time: ([^\\n]*)")).match(QString::fromUtf8(content.bytes));
    const QString ended = endTime();
    const QString status = interruptedStatusLine(kind);
    const QString footer =
        QStringLiteral("\nEnd time: %1\n\n%2\n\n --------------------------------------------------\n")
            .arg(ended, status);
    const QString summary = QStringLiteral("Start time: %1\nEnd time: %2\n\n%3\n\n")
                                .arg(start.hasMatch() ? start.captured(1) : QString(), ended, status);
    // The room the run kept back for its end was given back above, so the end fits on a full disk.
    if (!QuarvelOperationFileAccess::appendBytes(log, footer.toUtf8(), profile).ok() ||
        !QuarvelOperationFileAccess::replaceFile(log + QStringLiteral(".summary"), summary.toUtf8(),
                                                 profile)) {
        trace(QStringLiteral("The open session log %1 could not be closed").arg(log));
        return {};
    }
    trace(QStringLiteral("Closed the session log %1 the engine left open when it stopped").arg(log));
    const QString startTime = start.hasMatch() ? start.captured(1) : QString();
    addViewLogsRecord({account, profile, QuarvelOperationLogsController::operationCodeFor(
                                             type, job.value(QStringLiteral("operationStartType")).toInt()),
                       root, log, startTime, ended, status});
    return log;
}

QStringList InterruptedOperationLogs::closeSessionLogs(const QVariantMap &staleJobs)
{
    QStringList closed;
    for (auto user = staleJobs.cbegin(); user != staleJobs.cend(); ++user) {
        if (user.key() == CurrentJobsFile::kLegacyJobsKey)
            continue; // the older job path closes its own
        for (const QVariant &job : user.value().toList())
            if (const QString log = closeSessionLog(user.key(), job.toMap()); !log.isEmpty())
                closed << log;
    }
    return closed;
}

int InterruptedOperationLogs::sweepRunFolders(const QString &runsRoot)
{
    if (runsRoot.isEmpty() || ZPUtility::shouldRetainCoreOperationFiles())
        return 0;
    int removed = 0;
    // The root is the engine's own; what is below it goes without following any link.
    for (const QString &name : QDir(runsRoot).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                        QDir::NoDotAndDotDot)) {
        if (const Result<bool> gone = QuarvelOperationFolder::removeTree(runsRoot + QLatin1Char('/') + name))
            ++removed;
        else
            trace(QStringLiteral("A run folder below %1 was not removed: %2").arg(runsRoot, gone.error()));
    }
    return removed;
}
