#include "engine/legacy/LegacyRestoreSetSearch.h"

#include "engine/legacy/LegacyRestoreSetPaths.h"

#include <QTimer>

LegacyRestoreSetSearch::LegacyRestoreSetSearch(Settings settings) : mSettings(std::move(settings)) {}

QString LegacyRestoreSetSearch::failureMessage(const QString &errorText)
{
    const QString lower = errorText.toLower();
    if (errorText.contains(QLatin1String("account has been blocked")))
        return QStringLiteral("Account has been blocked");
    if (lower.contains(QLatin1String("invalid device id")) ||
        lower.contains(QLatin1String("failed to get the device information")))
        return QStringLiteral("Invalid device id");
    if (errorText.contains(QLatin1String("device is deleted/removed.")))
        return QStringLiteral("device is deleted/removed");
    if (lower.contains(QLatin1String("encryption verification failed")))
        return QStringLiteral("encryption verification failed");
    if (lower.contains(QLatin1String("password mismatch")))
        return QStringLiteral("password mismatch");
    if (lower.contains(QLatin1String("unauthorized user")))
        return QStringLiteral("Unable to continue the restore operation. Reason : Unexpected error. ");
    if (lower.contains(QLatin1String("connection timed out")))
        return QStringLiteral("Unable to continue the restore operation. Reason : Unable to connect to server.");
    return {};
}

QString LegacyRestoreSetSearch::header(const QString &folder)
{
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    const qsizetype slash = f.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : f.left(slash) + QLatin1Char('/');
}

QString LegacyRestoreSetSearch::shapedPath(const QString &path, const QString &folder)
{
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    // Component-wise: "/a/bc/x" is not below "/a/b".
    if (!path.startsWith(f + QLatin1Char('/')))
        return {};
    const QString name = f.mid(f.lastIndexOf(QLatin1Char('/')) + 1);
    return name + path.mid(f.size());
}

void LegacyRestoreSetSearch::run(const QStringList &folders, Done done, Failed failed)
{
    mFolders = folders;
    mIndex = -1;
    mResult = {};
    mDone = std::move(done);
    mFailed = std::move(failed);
    next();
}

void LegacyRestoreSetSearch::cancel()
{
    if (mSearch) {
        mSearch->cancel();
        mSearch.reset();
    }
    mDone = nullptr;
    mFailed = nullptr;
}

void LegacyRestoreSetSearch::next()
{
    ++mIndex;
    if (mIndex >= mFolders.size()) {
        mSearch.reset();
        if (const Done done = std::exchange(mDone, nullptr))
            done(mResult);
        return;
    }
    mCurrentPaths.clear();
    mCurrentBytes = 0;
    mSearch = mSettings.makeSearch ? mSettings.makeSearch() : nullptr;
    if (!mSearch) {
        if (const Failed failed = std::exchange(mFailed, nullptr))
            failed(QStringLiteral("Unable to continue the restore operation. Reason : the restore set could not be searched."));
        return;
    }
    LegacyRestoreSearch::Callbacks callbacks;
    const std::weak_ptr<bool> alive = mAlive;
    callbacks.received = [this, alive](const QVariantList &entries) {
        if (alive.lock())
            received(entries);
    };
    callbacks.finished = [this, alive] {
        if (alive.lock())
            finished();
    };
    callbacks.failed = [this, alive](const QString &error) {
        if (!alive.lock())
            return;
        const QString known = failureMessage(error);
        if (mSettings.trace)
            mSettings.trace(QStringLiteral("The restore-set search of %1 failed: %2").arg(mFolders.value(mIndex), error));
        // A folder that could not be searched is never left out quietly: its files would be
        // missing from a restore that says it succeeded.
        const QString message = known.isEmpty()
                                    ? QStringLiteral("Unable to continue the restore operation. Reason : %1").arg(error.trimmed())
                                    : known;
        const Failed fail = std::exchange(mFailed, nullptr);
        mDone = nullptr;
        // The search object may be inside its own call-back: it goes on the event loop.
        QTimer::singleShot(0, [this, alive, fail, message] {
            if (!alive.lock())
                return;
            mSearch.reset();
            if (fail)
                fail(message);
        });
    };
    mSearch->start(mFolders.at(mIndex), std::move(callbacks));
}

void LegacyRestoreSetSearch::received(const QVariantList &entries)
{
    const QString folder = mFolders.value(mIndex);
    for (const QVariant &value : entries) {
        const QString path = LegacyRestoreSetPaths::restorePath(value.toMap(), false, mSettings.folderVersionRestore,
                                                                mSettings.folderVersion);
        if (path.isNull())
            continue;
        const QString shaped = shapedPath(path, folder);
        if (shaped.isNull()) {
            if (mSettings.trace)
                mSettings.trace(QStringLiteral("A search entry outside its folder %1 is left out: %2").arg(folder, path));
            continue;
        }
        mCurrentPaths << shaped;
        mCurrentBytes += value.toMap().value(QStringLiteral("FileSize")).toULongLong();
    }
}

void LegacyRestoreSetSearch::finished()
{
    const QString folder = mFolders.value(mIndex);
    if (!mCurrentPaths.isEmpty())
        mResult.groups.append({header(folder), mCurrentPaths});
    // A folder as of an older version may well hold nothing then: that is no empty folder.
    else if (!mSettings.folderVersionRestore)
        mResult.emptyFolders << folder;
    mResult.bytes += mCurrentBytes;
    const std::weak_ptr<bool> alive = mAlive;
    // The next search starts once this one has returned from its call-back.
    QTimer::singleShot(0, [this, alive] {
        if (alive.lock())
            next();
    });
}
