#include "engine/legacy/LegacyKeySessionFile.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDateTime>
#include <QFile>

#include <unistd.h>

LegacyKeySessionFile::~LegacyKeySessionFile()
{
    remove();
}

QString LegacyKeySessionFile::privateKeyValueForUser(const QString &folder, const QString &account)
{
    if (account.isEmpty() || account.contains(QLatin1Char('/')))
        return {};
    QFile file(folder + QLatin1Char('/') + account + QStringLiteral("/ZPKey.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decryptedString(QString::fromUtf8(file.readAll()));
}

QString LegacyKeySessionFile::create(const QString &folder, const QString &account, const QString &profile)
{
    remove();
    const QString key = privateKeyValueForUser(folder, account);
    if (key.isNull()) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The private key of %1 could not be read for its session").arg(account), true);
        return {};
    }
    const QString path = folder + QLatin1Char('/') + account + QLatin1Char('/') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")) +
                         QStringLiteral("_k.txt");
    if (!QuarvelOperationFileAccess::replaceFile(path, key.toUtf8(), profile, 0600)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The key session file of %1 was not written").arg(account), true);
        return {};
    }
    mPath = path;
    return mPath;
}

void LegacyKeySessionFile::remove()
{
    if (mPath.isEmpty())
        return;
    ::unlink(QFile::encodeName(mPath).constData());
    mPath.clear();
}
