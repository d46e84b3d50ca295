#include "app/foundation/AppBackup.h"

#include "common/account/QVSupportFileManager.h"
#include "common/platform/StandardPath.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace app {

namespace {

const QLatin1String kAttribOrientation("--attrib-ornt2");
const QLatin1String kBackupLog("--backup-log");
const QLatin1String kThumbnail("--thumbnail");
const QLatin1String kRelative("--relative");
const QLatin1String kAddProgress("--add-progress");

} // namespace

QString AppBackup::runSecretsParent() const
{
    return QVSupportFileManager::secretFolderPath();
}

AppBackup::~AppBackup()
{
    removeRunFiles();
}

QStringList AppBackup::storageArguments(const QString &listFile, bool portable)
{
    QStringList list;
    if (portable)
        list << QStringLiteral("--encode") << QStringLiteral("--no-versions")
             << QStringLiteral("--portable-dest=") + mServerPath << QStringLiteral("--portable")
             << QStringLiteral("--enc-opt");
    list << kAttribOrientation << kBackupLog << kRelative << kAddProgress << QStringLiteral("--timeout=120");
    if (!portable)
        list << QStringLiteral("--encode");
    list << mPort;
    if (!mIsDefaultKey)
        list << privateKeyArgument();
    list << passwordArgument() << QStringLiteral("--o=") + mRunOutputFile
         << QStringLiteral("--e=") + mRunErrorFile << kThumbnail << proxyArgument()
         << QStringLiteral("--temp=") + QFileInfo(listFile).path()
         << QStringLiteral("--files-from=") + listFile;
    if (!mShouldUpdateIMD)
        list << mBackupSetPath;
    list << destination();
    return list;
}

QStringList AppBackup::rsyncArguments(const QString &listFile) const
{
    QStringList list{kRelative,
                     QStringLiteral("-z"),
                     QStringLiteral("--compress"),
                     QStringLiteral("-v"),
                     QStringLiteral("-t"),
                     QStringLiteral("--inplace"),
                     QStringLiteral("--bwlimit=32765"),
                     QStringLiteral("--timeout=900"),
                     nonSSLPortArgument(),
                     QStringLiteral("--errlog-from=") + StandardPath::standardize(mErrorFiles),
                     QStringLiteral("--progress"),
                     QStringLiteral("--block-size=30720"),
                     QStringLiteral("--files-from=") + listFile};
    if (!mShouldUpdateIMD)
        list << mBackupSetPath;
    list << destination();
    return list;
}

QStringList AppBackup::buildArguments(const QString &listFile, const QString &)
{
    removeRunFiles();
    const QString folder = QFileInfo(StandardPath::standardize(mErrorFiles)).path();
    // Milliseconds too: two runs of one second must not share their error file.
    const QString date =
        (mClock ? mClock() : QDateTime::currentDateTime()).toString(QStringLiteral("MMddyyyyHHmmsszzz"));
    mRunOutputFile = QStringLiteral("%1/outFile_%2").arg(folder, date);
    mRunErrorFile = QStringLiteral("%1/errorFile_%2").arg(folder, date);

    QStringList list = mIsVornuser ? storageArguments(listFile, mLocalBackup) : rsyncArguments(listFile);
    if (mShouldUpdateIMD) {
        list.removeAll(kRelative);
        list.removeAll(kAddProgress);
    } else {
        list.removeAll(kAttribOrientation);
    }
    if (mTimeMachineBackup) {
        list.removeAll(kBackupLog);
        list.removeAll(kThumbnail);
        list.removeAll(kAttribOrientation);
    }
    return list;
}

void AppBackup::afterRun(const QString &)
{
    removeRunFiles();
}

void AppBackup::removeRunFiles()
{
    // The run's output and errors have been read; the files would only pile up beside the log.
    for (const QString &path : {mRunOutputFile, mRunErrorFile}) {
        if (!path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    }
    mRunOutputFile.clear();
    mRunErrorFile.clear();
}

} // namespace app
