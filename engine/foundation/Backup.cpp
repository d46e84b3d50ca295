#include "engine/foundation/Backup.h"

#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/account/ZPUtility.h"

#include <QFileInfo>

namespace {

const QLatin1String kKeyFileName("P2G8F6V6O4J0X6N3TRUX");
const QLatin1String kBackupLog("--backup-log");
const QLatin1String kThumbnail("--thumbnail");

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// The portable destination: the folder of the account on the drive and the computer's folder in
// it, found by walking up the server path to the folder below the one named like the user.
bool portableDestination(const QString &serverPath, const QString &user, QString *destination)
{
    if (lastComponent(serverPath) == user) {
        *destination = serverPath + QLatin1Char('/') + user;
        return true;
    }
    QString path = serverPath;
    while (!path.isEmpty() && path != QLatin1String("/")) {
        const QString parent = parentOf(path);
        if (lastComponent(parent) == user && !parent.isEmpty() && parent != QLatin1String("/")) {
            *destination = parent + QLatin1Char('/') + lastComponent(path);
            return true;
        }
        if (parent == path)
            break;
        path = parent;
    }
    return false;
}

// A size as the engine reports it, in whole bytes (sizes past 2^53 stay exact).
quint64 sizeInBytes(const QString &text)
{
    bool ok = false;
    const quint64 whole = text.trimmed().toULongLong(&ok);
    if (ok)
        return whole;
    const double value = text.trimmed().toDouble(&ok);
    return ok && value > 0 ? quint64(value + 0.5) : 0;
}

QString joinPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return component;
    if (component.isEmpty())
        return path;
    QString base = path;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return base == QLatin1String("/") ? base + tail : base + QLatin1Char('/') + tail;
}

} // namespace

QStringList Backup::onlineArguments(const QString &listFile)
{
    // A key handed to the run (a job's account key) is in the encoded form the stored one has.
    const bool keyFileExists =
        QFileInfo::exists(keyFolderForUser(mUserName) + QLatin1Char('/') + kKeyFileName) ||
        (!mIsDefaultKey && !mPrivateKeyIsSessionFile && !mPrivateKeyPath.isEmpty());
    QStringList list{kBackupLog, QStringLiteral("--relative"), QStringLiteral("--timeout=90")};
    list << (keyFileExists ? QStringLiteral("--encode") : QStringLiteral(""));
    // The password signs the run in whether or not the account keeps an encryption key: without
    // it the service refuses the session.
    list << passwordArgument();
    if (!mIsDefaultKey)
        list << privateKeyArgument();
    list << QStringLiteral("--errlog-from=") + StandardPath::standardize(mErrorFiles) << kThumbnail
         << proxyArgument() << QStringLiteral("--temp=") + QFileInfo(listFile).path()
         << QStringLiteral("--files-from=") + listFile << mBackupSetPath;
    if (!mNickName.isEmpty())
        list << QStringLiteral("--nick-name=") + mNickName << QStringLiteral("--device-id=") + mDeviceID;
    list << mPort << destination();
    list.removeAll(QStringLiteral(""));
    return list;
}

QStringList Backup::portableArguments(const QString &listFile, const QString &serverPath)
{
    if (!mNickName.isEmpty())
        mServerPath = serverPath;
    const qsizetype first = mServerPath.indexOf(mUserName);
    QString portableDest;
    if (mUserName.isEmpty() || first < 0 || !portableDestination(mServerPath, mUserName, &portableDest)) {
        reportError(QStringLiteral("The local backup path %1 holds no folder of the account %2")
                        .arg(mServerPath, mUserName));
        return {};
    }
    const qsizetype start = first + mUserName.size();
    const qsizetype next = mServerPath.indexOf(mUserName, start);
    mTMpOriginPath = next < 0 ? mServerPath.mid(start) : mServerPath.mid(start, next - start);

    QStringList list{QStringLiteral("--encode"),
                     QStringLiteral("--no-versions"),
                     mIsDefaultKey ? QStringLiteral("--def-local=1") : QStringLiteral("--def-local=0"),
                     passwordArgument(),
                     QStringLiteral("--portable-dest=") + portableDest,
                     QStringLiteral("--portable"),
                     QStringLiteral("--no-relative"),
                     QStringLiteral("--xml-output"),
                     QStringLiteral("--enc-opt"),
                     QStringLiteral("--add-progress"),
                     QStringLiteral("--timeout=120")};
    if (!mIsDefaultKey)
        list << privateKeyArgument();
    list << kThumbnail << QStringLiteral("--temp=") + QFileInfo(listFile).path()
         << QStringLiteral("--files-from=") + listFile << mBackupSetPath << mPort << destination();
    return list;
}

QStringList Backup::rsyncArguments(const QString &listFile) const
{
    return {QStringLiteral("--relative"),
            QStringLiteral("-z"),
            QStringLiteral("--compress"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--inplace"),
            QStringLiteral("--bwlimit=32765"),
            QStringLiteral("--timeout=900"),
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--files-from=") + listFile,
            mBackupSetPath,
            nonSSLPortArgument(),
            destination()};
}

QStringList Backup::buildArguments(const QString &listFile, const QString &serverPath)
{
    if (!mIsVornuser)
        return rsyncArguments(listFile);
    if (mLocalBackup)
        return portableArguments(listFile, serverPath);
    return onlineArguments(listFile);
}

void Backup::afterRun(const QString &output)
{
    if (mLocalBackup && mIsVornuser)
        parseServerOutputAndUpdateDB(output);
}

bool Backup::parseServerOutputAndUpdateDB(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    const qint64 totalFileCount = lines.size() - 1;
    const auto manager = std::dynamic_pointer_cast<LocalQuarvelDBManager>(
        UserDS::userDsObject()->dbManagerForUser(mUserName, true));
    if (!manager) {
        trace(QStringLiteral("Backup: no local-backup database for %1; the uploaded files are not recorded")
                  .arg(mUserName));
        return true;
    }
    manager->setMIsLocalBackupRunning(true);
    // Whole bytes in 64 bits: a float total loses bytes from 16 MiB on.
    quint64 totalBytes = 0;
    QString origin = mTMpOriginPath;
    FileTransferData record;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (ZPSYNCParser::ParseLineStr(lines.at(i), &record, 0) != 0)
            continue;
        const quint64 size = sizeInBytes(record.size());
        totalBytes += size;
        QString folder = origin;
        const QString computer = QLatin1Char('/') + record.mpc();
        if (!record.mpc().isEmpty() && folder.startsWith(computer))
            folder.remove(0, computer.size());
        const QString total = ZPUtility::formatedFileSizeAsString(totalBytes);
        const QVariantMap file{
            {QStringLiteral("fileTransferedStatus"), QStringLiteral("Done")},
            {QStringLiteral("encFilename"), record.enc_name()},
            {QStringLiteral("mpcName"), record.mpc()},
            {QStringLiteral("folderID"), record.folder_id()},
            {QStringLiteral("filename"), joinPathComponent(folder, record.fname())},
            {QStringLiteral("filesize"), ZPUtility::formatedFileSizeAsString(size)},
            {QStringLiteral("tansferMode"), QStringLiteral(" ")},
            {QStringLiteral("percentage"), QStringLiteral("100.0")},
            {QStringLiteral("totalsize"), total},
            {QStringLiteral("cumulativetransfersize"), total},
            {QStringLiteral("transferSpeed"),
             QStringLiteral("%1 out of %1 (%2/s)").arg(total, record.rate_trf())},
            {QStringLiteral("speed"), QStringLiteral("%1/s").arg(record.rate_trf())},
            {QStringLiteral("estimatedTime"), QStringLiteral("0")},
            {QStringLiteral("VersionNumber"),
             record.version().isEmpty() ? QStringLiteral("1") : record.version()},
            {QStringLiteral("elapsedtime"), QStringLiteral("0")},
            {QStringLiteral("showPercentage"), QStringLiteral("No")},
            {QStringLiteral("totalFileCount"), totalFileCount},
        };
        manager->addBackedUpFile(file);
    }
    manager->setMIsLocalBackupRunning(false);
    manager->stopDBOperation();
    return true;
}
