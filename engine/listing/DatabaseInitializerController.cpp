#include "engine/listing/DatabaseInitializerController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"
#include "common/utility/DataHandler.h"
#include "common/utility/ZPSYNCParser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
constexpr int kShortestLine = 23;

class FieldCollector : public DataHandler {
public:
    QMap<QString, QString> fields;
    void ClearData() override { fields.clear(); }
    void Data(QStringView value, QStringView key) override
    {
        fields.insert(key.toString(), value.toString());
    }
};
} // namespace

std::shared_ptr<DatabaseInitializerController>
DatabaseInitializerController::create(Options options, Delegate delegate, Runner runner, Stopper stopper)
{
    return std::shared_ptr<DatabaseInitializerController>(new DatabaseInitializerController(
        std::move(options), std::move(delegate), std::move(runner), std::move(stopper)));
}

DatabaseInitializerController::DatabaseInitializerController(Options options, Delegate delegate,
                                                             Runner runner, Stopper stopper)
    : mOptions(std::move(options)), mDelegate(std::move(delegate)), mRunner(std::move(runner)),
      mStopper(std::move(stopper))
{
}

DatabaseInitializerController::~DatabaseInitializerController() = default;

QString DatabaseInitializerController::folder() const
{
    const QString base = QDir::cleanPath(mOptions.databaseFolder);
    return mOptions.serverRoot.isEmpty() ? base : base + QLatin1Char('/') + mOptions.serverRoot;
}

QStringList DatabaseInitializerController::arguments() const
{
    QVariantMap details{{QStringLiteral("cluPath"), mOptions.executorPath},
                        {QStringLiteral("poratbleDest"), mOptions.destinationDrive}};
    const bool dedup = !mOptions.serverRoot.isEmpty();
    if (dedup)
        details.insert(QStringLiteral("server-root"), mOptions.serverRoot);
    // The engine-wide signed-in account may be another profile's: the run carries no secrets, and
    // its output and errors come through its pipes.
    return QVSupportFileManager::reindexArguments(mOptions.account, details, dedup)
           << QStringLiteral("--xml-output");
}

QString DatabaseInitializerController::folderKey(const QString &mpc, const QString &fname)
{
    QString parent = QFileInfo(fname).path();
    if (parent == QLatin1String("/") || parent == QLatin1String("."))
        parent.clear();
    return QLatin1Char('/') + mpc + parent;
}

bool DatabaseInitializerController::startIndexing()
{
    // The new listing is made before the run, so the first output already has a home.
    removeNewDatabase();
    QString error = QStringLiteral("the listing folder cannot be used as the profile's user");
    const bool made = asProfileUser([&] {
        LocalQVDatabaseWrapper wrapper;
        QDir().mkpath(folder());
        error.clear();
        return wrapper.initializeDatabaseAtPath(folder(), newName(), true, &error);
    });
    if (!made) {
        if (mDelegate.didFail)
            mDelegate.didFail(error);
        return false;
    }
    mOpened = true;
    // The run holds the controller: a delegate that lets go of it early cannot end it mid-run.
    std::shared_ptr<DatabaseInitializerController> self = shared_from_this();
    RunCallbacks callbacks;
    callbacks.output = [self](const QString &text) { self->updateProgress(text); };
    callbacks.error = [self](const QString &text) { self->getError(text); };
    callbacks.finished = [self](int status) { self->processFinished(status); };
    mRunning = true;
    if (!mRunner || !mRunner(arguments(), callbacks)) {
        mRunning = false;
        removeNewDatabase();
        if (mDelegate.didFail)
            mDelegate.didFail(QStringLiteral("the re-index could not start"));
        return false;
    }
    if (mDelegate.didStart)
        mDelegate.didStart();
    return true;
}

void DatabaseInitializerController::updateProgress(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.size() < kShortestLine)
            continue;
        FieldCollector data;
        if (ZPSYNCParser::ParseLineStr(line, &data, 0) != 0)
            continue;
        const QString fname = data.fields.value(QStringLiteral("fname"));
        if (fname.isEmpty() || fname == QLatin1String("(null)"))
            continue;
        const QString mpc = data.fields.value(QStringLiteral("mpc"));
        mOutputList[folderKey(mpc, fname)].append(QVariantMap{
            {QStringLiteral("VersionNumber"), data.fields.value(QStringLiteral("file_ver"))},
            {QStringLiteral("FileSize"), data.fields.value(QStringLiteral("size"))},
            {QStringLiteral("FilePath"), fname.section(QLatin1Char('/'), -1)},
            {QStringLiteral("FileModificationTime"), data.fields.value(QStringLiteral("mod_time"))},
            {QStringLiteral("folderID"), data.fields.value(QStringLiteral("folder_id"))},
            {QStringLiteral("mpcName"), mpc},
            {QStringLiteral("encFilename"), data.fields.value(QStringLiteral("enc_name"))}});
    }
}

void DatabaseInitializerController::getError(const QString &text)
{
    if (!text.isEmpty() && mDelegate.didFail)
        mDelegate.didFail(text);
}

void DatabaseInitializerController::processFinished(int exitStatus)
{
    mRunning = false;
    if (mStopped)
        return;
    const bool deviceThere = QFileInfo(mOptions.destinationDrive).isDir();
    if (!deviceThere || exitStatus != 0) {
        // The device keeps its listing; the partial one goes.
        removeNewDatabase();
        mOutputList.clear();
        // A device pulled out during the run is a failed re-index, whatever the engine answered.
        if (!deviceThere && mDelegate.didFail)
            mDelegate.didFail(QStringLiteral("the device is no longer there"));
        if (exitStatus != 0 && deviceThere && mDelegate.didFail)
            mDelegate.didFail(QStringLiteral("the re-index ended with status %1").arg(exitStatus));
        if (mDelegate.didFinish)
            mDelegate.didFinish();
        return;
    }
    // Every folder the engine listed, then its files under it, into the new listing.
    QMap<QString, QVariantList> folders;
    for (auto it = mOutputList.constBegin(); it != mOutputList.constEnd(); ++it) {
        QVariantList &files = folders[it.key()];
        for (const QVariant &entry : it.value()) {
            QVariantMap file = entry.toMap();
            const QDateTime modified = QDateTime::fromSecsSinceEpoch(
                file.value(QStringLiteral("FileModificationTime")).toLongLong());
            file.insert(QStringLiteral("FileModificationTime"), modified.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            files.append(file);
        }
    }
    mOutputList.clear();
    QString error;
    const QString fresh = LocalQVDatabaseWrapper::databasePath(folder(), newName());
    const QString old = LocalQVDatabaseWrapper::databasePath(folder(), mOptions.account);
    const bool replaced = asProfileUser([&] {
        LocalQVDatabaseWrapper wrapper;
        wrapper.setIsDedupServer(!mOptions.serverRoot.isEmpty());
        if (!wrapper.initializeDatabaseAtPath(folder(), newName(), true, &error) || !wrapper.initializeReIndex()) {
            if (error.isEmpty())
                error = QStringLiteral("the new listing could not be opened");
            return false;
        }
        bool written = true;
        for (auto it = folders.constBegin(); it != folders.constEnd() && written; ++it) {
            if (!QFileInfo(mOptions.destinationDrive).isDir())
                written = false;
            else
                written = wrapper.addFolderToDatabase({{QStringLiteral("FilePath"), it.key()},
                                                       {QStringLiteral("FileModificationTime"), QString()},
                                                       {QStringLiteral("FileSize"), QStringLiteral("1024")}}) &&
                          wrapper.addFilesToDatabase(it.value(), it.key());
        }
        // A device pulled out or a listing that took no rows keeps the device's own listing.
        if (!wrapper.concludeReIndex() || !written) {
            if (error.isEmpty())
                error = wrapper.lastErrorMessage();
            return false;
        }
        return !SafeFile::isSymbolicLink(old) &&
               std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(old).constData()) == 0;
    });
    if (!replaced) {
        removeNewDatabase();
        if (mDelegate.didFail)
            mDelegate.didFail(error.isEmpty()
                                  ? QStringLiteral("the new listing could not take the old one's place")
                                  : error);
    }
    mOpened = false;
    if (mDelegate.didFinish)
        mDelegate.didFinish();
}

void DatabaseInitializerController::stopIndexing()
{
    mStopped = true;
    if (mStopper)
        mStopper();
    removeNewDatabase();
    if (mDelegate.didFail)
        mDelegate.didFail(QStringLiteral("stop re-Indexing"));
}

void DatabaseInitializerController::removeNewDatabase()
{
    const QString fresh = LocalQVDatabaseWrapper::databasePath(folder(), newName());
    asProfileUser([&] { return !SafeFile::isSymbolicLink(fresh) && QFile::remove(fresh); });
    mOpened = false;
}

bool DatabaseInitializerController::asProfileUser(const std::function<bool()> &work) const
{
    return UserFileIdentity::runForProfileIfKnown(mOptions.profile, work);
}
