#include "listing/DatabaseInitializerController.h"

#include "database/LocalQVDatabaseWrapper.h"
#include "platform/SafeFile.h"
#include "platform/UserFileIdentity.h"
#include "utility/DataHandler.h"
#include "utility/ZPSYNCParser.h"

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
    QStringList list{
        QStringLiteral("--drovikdb-recreate"), QStringLiteral("--user=") + mOptions.account.toLower(),
        QStringLiteral("--portable-dest=") + mOptions.destinationDrive, QStringLiteral("--xml-output")};
    if (!mOptions.serverRoot.isEmpty())
        list.append(QStringLiteral("--server-root=") + mOptions.serverRoot);
    return list;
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
    QVariantList records;
    for (auto it = mOutputList.constBegin(); it != mOutputList.constEnd(); ++it)
        for (const QVariant &entry : it.value()) {
            const QVariantMap file = entry.toMap();
            const QDateTime modified = QDateTime::fromSecsSinceEpoch(
                file.value(QStringLiteral("FileModificationTime")).toLongLong());
            records.append(QVariant(
                QVariantList{it.key() + QLatin1Char('/') + file.value(QStringLiteral("FilePath")).toString(),
                             modified.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                             file.value(QStringLiteral("FileSize")).toLongLong(), QStringLiteral("NA"),
                             QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"),
                             file.value(QStringLiteral("VersionNumber")).toLongLong(),
                             file.value(QStringLiteral("folderID")).toString(),
                             file.value(QStringLiteral("mpcName")).toString(),
                             file.value(QStringLiteral("encFilename")).toString()}));
        }
    mOutputList.clear();
    QString error;
    const QString target = folder() + QLatin1Char('/');
    const QString fresh = LocalQVDatabaseWrapper::databasePath(folder(), newName());
    const QString old = LocalQVDatabaseWrapper::databasePath(folder(), mOptions.account);
    const bool replaced = asProfileUser([&] {
        LocalQVDatabaseWrapper wrapper;
        const bool written =
            records.isEmpty() ||
            wrapper.updateMasterDatabaseTable(target, newName(), &error, records, QStringLiteral("Insert"));
        return written && !SafeFile::isSymbolicLink(old) &&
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
