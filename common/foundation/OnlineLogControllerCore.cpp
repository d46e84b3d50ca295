#include "common/foundation/OnlineLogControllerCore.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/BackupCore.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/URLConnection.h"
#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kSummaryPath("/cgi-bin/quarvel_backup_summary.cgi");

QString dateText(const QDateTime &time)
{
    return time.toString(QStringLiteral("MM-dd-yyyy"));
}

QString compactDateText(const QDateTime &time)
{
    return time.toString(QStringLiteral("MMddyyyy"));
}

QString timestampText(const QDateTime &time)
{
    return time.toString(QStringLiteral("MMddyyyyHHmmss"));
}

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString withoutLastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("") : trimmed.left(slash);
}

struct LinkStat {
    bool exists = false;
    bool isFolder = false;
};

LinkStat statNoFollow(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, S_ISDIR(st.st_mode)};
}

// The file's text, or nothing when it cannot be read (a link counts as unreadable) or is no UTF-8.
std::optional<QString> readText(const QString &path)
{
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(path, &bytes) != ZPLoggerSupport::ReadResult::Read)
        return std::nullopt;
    const QString text = ZPLoggerSupport::decodeUtf8(bytes);
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

QString formValue(const QString &text)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text);
}

} // namespace

// The uploader's delegate for one run: its reports go to the controller without touching the
// upload tree, which the run removes itself once it is done with it.
class OnlineLogControllerCore::RunDelegate : public StateUpdater {
public:
    explicit RunDelegate(OnlineLogControllerCore *controller) : mController(controller) {}
    void OperationState(int state) override { mController->setRunState(state); }
    void errorOccuredDuringOperation(const QString &errorText) override
    {
        mController->errorOccuredDuringOperation(errorText);
    }

private:
    OnlineLogControllerCore *mController;
};

OnlineLogControllerCore::OnlineLogControllerCore() = default;

OnlineLogControllerCore::~OnlineLogControllerCore()
{
    waitForUploads();
}

void OnlineLogControllerCore::trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

// ---- Fields ----

#define ZP_ACCESSORS(Type, Getter, Setter, Field)                                                            \
    void OnlineLogControllerCore::Setter(const Type &value)                                                  \
    {                                                                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        Field = value;                                                                                       \
    }                                                                                                        \
    Type OnlineLogControllerCore::Getter() const                                                             \
    {                                                                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        return Field;                                                                                        \
    }

ZP_ACCESSORS(QString, UserName, SetUserName, mUserName)
ZP_ACCESSORS(QString, Password, SetPassword, mPassword)
ZP_ACCESSORS(QString, ServerIP, SetServerIP, mServerIP)
ZP_ACCESSORS(QString, newServerIP, setNewServerIP, mNewServerIP)
ZP_ACCESSORS(QString, Port, SetPort, mPort)
ZP_ACCESSORS(QString, executerPath, SetExecuterPath, mExecuterPath)
ZP_ACCESSORS(QString, privateKeyPath, SetPrivateKeyPath, mPrivateKeyPath)
ZP_ACCESSORS(QString, SessionPath, SetSessionPath, mSessionPath)
ZP_ACCESSORS(QString, operationStartTime, setOperationStartTime, mOperationStartTime)
ZP_ACCESSORS(QString, operationStatus, setOperationStatus, mOperationStatus)
ZP_ACCESSORS(QString, TempSessionFilelocation, SetTempSessionFilelocation, mTempSessionFilelocation)
ZP_ACCESSORS(QString, BackupFileLocation, SetBackupFileLocation, mBackupFileLocation)
ZP_ACCESSORS(QString, ServerPath, SetServerPath, mServerPath)
ZP_ACCESSORS(std::shared_ptr<BackupCore>, BackupFile, SetBackupFile, mBackupFile)
ZP_ACCESSORS(QString, profileName, setProfileName, mProfileName)

#undef ZP_ACCESSORS

void OnlineLogControllerCore::SetOperationSessionFile(const QString &value)
{
    std::lock_guard lock(mMutex);
    mOperationSessionFile = value;
    mSessionLog.release();
}

QString OnlineLogControllerCore::OperationSessionFile() const
{
    std::lock_guard lock(mMutex);
    return mOperationSessionFile;
}

#define ZP_FLAG(Getter, Setter, Field)                                                                       \
    void OnlineLogControllerCore::Setter(bool value)                                                         \
    {                                                                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        Field = value;                                                                                       \
    }                                                                                                        \
    bool OnlineLogControllerCore::Getter() const                                                             \
    {                                                                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        return Field;                                                                                        \
    }

ZP_FLAG(isVornUser, SetVornUser, mIsVornuser)
ZP_FLAG(isDefaultKey, SetDefaultKeyFlag, mIsDefaultKey)
ZP_FLAG(isSingleSessionFilePerDay, setSingleSessionFilePerDay, mSingleSessionLog)

#undef ZP_FLAG

int OnlineLogControllerCore::counter() const
{
    std::lock_guard lock(mMutex);
    return mCounter;
}

QDateTime OnlineLogControllerCore::now() const
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(mMutex);
        clock = mClock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

// ---- Session log ----

QString OnlineLogControllerCore::lineForMessage(const QString &text) const
{
    return text + QStringLiteral("\r\n");
}

QString OnlineLogControllerCore::newSessionFilePath(const QString &sessionPath, const QDateTime &time) const
{
    return QStringLiteral("%1/%2_%3.txt").arg(sessionPath, dateText(time), timestampText(time));
}

int OnlineLogControllerCore::AppendOperationMessage(const QString &text)
{
    const QString line = lineForMessage(text);
    {
        std::lock_guard lock(mMutex);
        if (!mOperationSessionFile.isEmpty()) {
            mSessionLog.append(mOperationSessionFile, line);
            return 0;
        }
    }
    // Only the first line of a session names its file by the time: a line per file need not look
    // the time up (a time-zone lookup each).
    const QDateTime time = now();
    std::lock_guard lock(mMutex);
    if (!mOperationSessionFile.isEmpty()) {
        mSessionLog.append(mOperationSessionFile, line);
        return 0;
    }
    if (mSessionPath.isNull())
        return 0;
    if (!FileModes::isRealFolder(mSessionPath))
        FileModes::makeFolder(mSessionPath);
    mOperationSessionFile = newSessionFilePath(mSessionPath, time);
    // An unwritable session folder loses the lines, as it always has; the trace says so once.
    if (!writeToFile(mOperationSessionFile, line, WriteMode::Replace))
        trace(QStringLiteral("Session log %1 cannot be written").arg(mOperationSessionFile));
    return 0;
}

QString OnlineLogControllerCore::SessionFile(const QString &recordFolder)
{
    const QDateTime time = now();
    const QString today = dateText(time);
    const QStringList kept{QStringLiteral("BackupTime.txt"), QStringLiteral("FileCountInfo.plist"),
                           compactDateText(time) + QStringLiteral("_cdplogs.txt")};
    QString result;
    const QStringList names =
        QDir(recordFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = recordFolder + QLatin1Char('/') + name;
        const LinkStat entry = statNoFollow(path);
        if (!entry.exists || entry.isFolder)
            continue;
        if (name.contains(today)) {
            result = name;
            continue;
        }
        if (kept.contains(name))
            continue;
        // Files of earlier days go; a link goes itself, never what it points to.
        ::unlink(QFile::encodeName(path).constData());
    }
    if (result.isNull())
        result = QStringLiteral("%1_%2.xml").arg(today, timestampText(time));
    return result;
}

// ---- Upload preparation ----

bool OnlineLogControllerCore::entryExists(const QString &path)
{
    return statNoFollow(path).exists;
}

bool OnlineLogControllerCore::entryIsFolder(const QString &path)
{
    return statNoFollow(path).isFolder;
}

std::optional<QString> OnlineLogControllerCore::readTextFile(const QString &path)
{
    return readText(path);
}

bool OnlineLogControllerCore::moveFile(const QString &from, const QString &to)
{
    FileModes::makeFolder(QFileInfo(to).path());
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (SafeFile::isSymbolicLink(from))
        return false;
    // Another file system: copy, then remove the original.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    source.close();
    if (!SafeFile::replace(to, bytes))
        return false;
    return QFile::remove(from);
}

void OnlineLogControllerCore::prepareSessionLogForUpload(const QString &, const QString &) {}

QString OnlineLogControllerCore::requeueFailedUploads(const QString &, const QString &, const QString &)
{
    return QStringLiteral("");
}

QString OnlineLogControllerCore::listWithRequeue(const QString &list, const QString &requeue) const
{
    return list + requeue;
}

int OnlineLogControllerCore::AppendMessageSessionUpload(const QString &record, const QString &recordFolder,
                                                        const QString &serverPath)
{
    const QString folder = StandardPath::standardize(recordFolder);
    if (!FileModes::isRealFolder(folder))
        FileModes::makeFolder(folder);
    const QString name = SessionFile(folder);
    const QString recordPath = folder + QLatin1Char('/') + name;
    if (!record.isNull())
        writeToFile(recordPath, record);
    if (!statNoFollow(recordPath).exists) {
        FileModes::setMode(folder, 0700);
        return 0;
    }

    const QString computer = lastComponent(serverPath);
    const QString tree = folder + QStringLiteral("/TEMP") + timestampText(now()) + QLatin1Char('/');
    FileModes::makeFolder(tree + computer);
    const QString recordText = readText(recordPath).value_or(QString());
    SafeFile::replace(tree + computer + QLatin1Char('/') + name,
                      QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><records>%1</records>")
                          .arg(recordText)
                          .toUtf8());
    const QString listFile = folder + QStringLiteral("/BAckup_01.txt");
    QString list = QStringLiteral("/%1/%2").arg(computer, name);

    const QString sessionFile = OperationSessionFile();
    if (!sessionFile.isEmpty())
        prepareSessionLogForUpload(folder, sessionFile);
    const QString requeue = requeueFailedUploads(folder, tree, computer);
    if (!sessionFile.isEmpty()) {
        const QString sessionName = QFileInfo(sessionFile).fileName();
        if (moveFile(sessionFile, tree + computer + QStringLiteral("/log/") + sessionName))
            list += QStringLiteral("\n/%1/log/%2").arg(computer, sessionName);
        else
            trace(QStringLiteral("Session log %1 could not be taken for upload").arg(sessionFile));
        SetOperationSessionFile(QString());
    }
    list = listWithRequeue(list, requeue);
    SafeFile::replace(listFile, list.toUtf8());

    const QString uploadServerPath = withoutLastComponent(serverPath) + QLatin1Char('/');
    {
        std::lock_guard lock(mMutex);
        mCounter = 0;
        mBackupFileLocation = listFile;
        mServerPath = uploadServerPath;
        mTempSessionFilelocation = tree;
    }
    startUploadRun({{QStringLiteral("Seesion file"), listFile},
                    {QStringLiteral("Server Path"), uploadServerPath},
                    {QStringLiteral("Relative Path"), tree}});
    FileModes::setMode(folder, 0700);
    return 0;
}

void OnlineLogControllerCore::startUploadRun(const QVariantMap &details)
{
    std::lock_guard lock(mThreadsMutex);
    // Runs that have ended are joined here, so a long-lived controller keeps no finished threads.
    for (auto it = mThreads.begin(); it != mThreads.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = mThreads.erase(it);
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    mThreads.push_back({std::thread([this, details, done]() {
                            backupSessionFile(details);
                            done->store(true);
                        }),
                        done});
}

void OnlineLogControllerCore::waitForUploads()
{
    std::vector<UploadThread> threads;
    {
        std::lock_guard lock(mThreadsMutex);
        threads.swap(mThreads);
    }
    for (UploadThread &upload : threads) {
        if (upload.thread.joinable())
            upload.thread.join();
    }
}

// ---- Upload run ----

bool OnlineLogControllerCore::skipsUploadRun() const
{
    return false;
}

void OnlineLogControllerCore::beginUploadRun() {}

void OnlineLogControllerCore::afterUploadRun(const QString &) {}

void OnlineLogControllerCore::setRunState(int state)
{
    std::lock_guard lock(mMutex);
    mState = state;
}

void OnlineLogControllerCore::backupSessionFile(const QVariantMap &details)
{
    if (skipsUploadRun())
        return;
    const QString listFile = details.value(QStringLiteral("Seesion file")).toString();
    const QString serverPath = details.value(QStringLiteral("Server Path")).toString();
    const QString tree = details.value(QStringLiteral("Relative Path")).toString();
    {
        std::lock_guard lock(mMutex);
        mState = 1;
        mCounter = 1;
    }
    const QString errorFile = StandardPath::standardize(tree + QStringLiteral("/error.rtf"));
    SafeFile::replace(errorFile, QByteArray());
    const QString port = QStringLiteral("--port=") + uploadPort();

    std::shared_ptr<BackupCore> uploader;
    {
        std::lock_guard lock(mMutex);
        uploader = makeUploader({.executable = mExecuterPath,
                                 .userName = mUserName,
                                 .password = mPassword,
                                 .port = port,
                                 .serverIP = mServerIP,
                                 .errorFiles = errorFile,
                                 .backupSetPath = tree,
                                 .serverPath = serverPath,
                                 .isVornUser = mIsVornuser,
                                 .isDefaultKey = mIsDefaultKey,
                                 .privateKeyPath = mPrivateKeyPath});
        uploader->setNewServerIP(mNewServerIP);
        mBackupFile = uploader;
    }
    beginUploadRun();
    RunDelegate delegate(this);
    uploader->SetDelegate(&delegate);
    const int result = uploader->BackupData(listFile, serverPath);
    uploader->SetDelegate(nullptr);
    setRunState(result == -1 ? 0 : 1);
    afterUploadRun(tree);
    // The run's own tree goes, failed or not; the state keeps the run's result.
    ZPUtility::removeFolder(StandardPath::standardize(tree));
}

void OnlineLogControllerCore::OperationState(int state)
{
    QString tree;
    {
        std::lock_guard lock(mMutex);
        mState = state;
        tree = mTempSessionFilelocation;
    }
    if (state == 1 && !tree.isEmpty() && statNoFollow(StandardPath::standardize(tree)).exists)
        ZPUtility::removeFolder(StandardPath::standardize(tree));
}

// ---- Backup summary ----

QMap<QString, int> OnlineLogControllerCore::operationInfo()
{
    static const QMap<QString, int> table{
        {QStringLiteral("Backup"), 1},
        {QStringLiteral("Schedule Backup"), 2},
        {QStringLiteral("Restore"), 3},
        {QStringLiteral("Search"), 4},
        {QStringLiteral("Delete"), 5},
        {QStringLiteral("Rename"), 6},
        {QStringLiteral("Continuous Backup"), 7},
        {QStringLiteral("Archive Cleanup"), 8},
        {QStringLiteral("PutBack"), 9},
        {QStringLiteral("Periodic Cleanup"), 10},
        {QStringLiteral("Schedule Restore"), 11},
    };
    return table;
}

int OnlineLogControllerCore::getOperationType(const QString &name)
{
    return operationInfo().value(name, 0);
}

bool OnlineLogControllerCore::sendDashboardInfoforUser(const Options &summary)
{
    if (!DomainResponseHandler::isValidResponse()) {
        trace(proxyRefusalLine());
        return false;
    }
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        trace(QStringLiteral("Send dashboard response: the account server %1 is not an HTTPS address; "
                             "the summary is not sent")
                  .arg(url.toString()));
        return false;
    }
    url.setPath(kSummaryPath);
    // Every value is escaped: a device name or status holding "&" or "=" must not add fields.
    const QString body =
        QStringLiteral("username=") + formValue(summary.user) + QStringLiteral("&password=") +
        formValue(summary.password) + QStringLiteral("&device_type=") + QString::number(summary.deviceType) +
        QStringLiteral("&backup_status=") + formValue(summary.backupStatus) +
        QStringLiteral("&backup_type=") + summaryBackupType(summary.backupType) +
        QStringLiteral("&backup_quota=") + formValue(summary.backupQuota) + QStringLiteral("&backup_date=") +
        formValue(summary.backupDate) + QStringLiteral("&device_name=") + formValue(summary.deviceName) +
        QStringLiteral("&backup_file_count=") + QString::number(summary.fileCount) +
        QStringLiteral("&backup_success_file_count=") + QString::number(summary.successCount) +
        QStringLiteral("&backup_failure_file_count=") + QString::number(summary.failureCount) +
        QStringLiteral("&existing_file_count=") + QString::number(summary.existingCount);

    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body.toUtf8());
    URLConnection connection(request);
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLResponse response;
    URLError error;
    const std::optional<QByteArray> reply = connection.sendSynchronousRequest(request, &response, &error);
    const QString replyText = reply ? QString::fromUtf8(*reply) : QString();
    trace(QStringLiteral("Send dashboard response: %1, for user: %2")
              .arg(urlEncode::encodePerRequirement(replyText), summary.user));
    if (response.statusCode() != 200) {
        trace(QStringLiteral("Send dashboard response failed for user: %1: %2")
                  .arg(summary.user, response.isNull()
                                         ? error.localizedDescription()
                                         : QStringLiteral("status %1").arg(response.statusCode())));
        return false;
    }
    return true;
}
