#include "monitor/update/UpdateLauncher.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/SignedFileVerifier.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

int UpdateLauncher::run(const QString &applicationFolder, const QString &fullName, uid_t keyOwner, QString *handedOver,
                        QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        ZPLogger::logMonitorTrace(QStringLiteral("Update launcher: %1").arg(text));
        return 1;
    };
    const SignedFileVerifier verifier(ZPLocalizedString(QStringLiteral("UpdatePublicKeyPath")), keyOwner);
    QFileInfo newest;
    const QFileInfoList folders =
        QDir(applicationFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &folder : folders) {
        const QFileInfoList signatures =
            QDir(folder.absoluteFilePath()).entryInfoList({QStringLiteral("*.sig")}, QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &signature : signatures) {
            const QString setupPath = signature.absoluteFilePath().chopped(4);
            if (!verifier.isVerified(setupPath, signature.absoluteFilePath()))
                continue;
            const QFileInfo candidate(setupPath);
            if (!newest.exists() || candidate.lastModified() > newest.lastModified())
                newest = candidate;
        }
    }
    if (!newest.exists())
        return fail(QStringLiteral("no verified setup of %1 below %2").arg(fullName, applicationFolder));
    const QString opener = StandardPath::standardize(ZPLocalizedString(QStringLiteral("UpdatePackageOpener")));
    QProcess process;
    process.setProgram(opener);
    process.setArguments({newest.absoluteFilePath()});
    process.start();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("the package installer did not take %1").arg(newest.fileName()));
    if (handedOver)
        *handedOver = newest.absoluteFilePath();
    return 0;
}
