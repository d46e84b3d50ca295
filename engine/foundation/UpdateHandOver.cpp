#include "engine/foundation/UpdateHandOver.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/SignedFileVerifier.h"
#include "common/utility/UpdateSetupName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

UpdateHandOver::Request refuse(UpdateHandOver::Request request, const QString &profile, const QString &why)
{
    request.error = why;
    request.checkedSetup.clear();
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Update request of profile %1 refused: %2").arg(profile, why), true);
    return request;
}

QString setupPath(const QString &folder, const QString &setupName)
{
    return folder + QLatin1Char('/') + UpdateSetupName::stem(setupName) + QLatin1Char('/') + setupName;
}

} // namespace

std::optional<ProfileFiles::Identity> UpdateHandOver::pendingSetup(const QString &profile)
{
    const QString folder = folderForProfile(profile);
    if (folder.isEmpty())
        return std::nullopt;
    bool found = false;
    const QVariantMap asked = ProfileFiles::readDictionary(folder + QStringLiteral("/checkfile.plist"), profile, &found);
    const QString setupName = asked.value(QStringLiteral("SetupName")).toString();
    if (!found || !UpdateSetupName::isAcceptable(setupName))
        return std::nullopt;
    return ProfileFiles::identify(setupPath(folder, setupName), profile, kMaxSetupBytes);
}

QString UpdateHandOver::folderForProfile(const QString &profile)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    return StandardPath::standardize(
        StringFormat::format(ZPLocalizedString(QStringLiteral("UpdateHandOverFolderPath")), {home}));
}

std::optional<UpdateHandOver::Request> UpdateHandOver::take(const QString &profile, const QString &engineFolder,
                                                           uid_t keyOwner)
{
    const QString folder = folderForProfile(profile);
    if (folder.isEmpty())
        return std::nullopt;
    bool found = false;
    const QVariantMap asked = ProfileFiles::readDictionary(folder + QStringLiteral("/checkfile.plist"), profile, &found);
    if (!found)
        return std::nullopt;
    Request request;
    request.installType = asked.value(QStringLiteral("InstallType")).toString();
    request.setupName = asked.value(QStringLiteral("SetupName")).toString();
    if (request.installType != QLatin1String("SilentInstall") && request.installType != QLatin1String("Default"))
        return refuse(request, profile, QStringLiteral("no known install type"));
    if (!UpdateSetupName::isAcceptable(request.setupName))
        return refuse(request, profile, QStringLiteral("the request names no usable setup"));

    const QString setup = setupPath(folder, request.setupName);
    // The engine's own folder: nobody else may write there, so the copy stays what was checked.
    if (!QDir().mkpath(engineFolder) || QFileInfo(engineFolder).isSymLink() ||
        !QFile::setPermissions(engineFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return refuse(request, profile, QStringLiteral("no folder for the checked copy"));
    const QString copy = engineFolder + QLatin1Char('/') + request.setupName;
    const ProfileFiles::Content signature =
        ProfileFiles::read(setup + QStringLiteral(".sig"), profile, SignedFileVerifier::kMaxSmallFile);
    if (!signature.ok())
        return refuse(request, profile, QStringLiteral("the setup or its signature cannot be taken"));
    // Checked as it is read from the user's folder, before any copy is made: a package that is
    // not signed costs a read of what it holds on the disk, never a copy in the engine's folder.
    QString why;
    const SignedFileVerifier verifier(ZPLocalizedString(QStringLiteral("UpdatePublicKeyPath")), keyOwner);
    QString unread;
    const auto outcome = verifier.verifyStream(
        signature.bytes,
        [&](const SignedFileVerifier::Chunk &chunk) {
            const ProfileFiles::Content streamed = ProfileFiles::stream(setup, profile, kMaxSetupBytes, chunk);
            unread = streamed.error;
            return streamed.ok();
        },
        &why);
    if (outcome == SignedFileVerifier::Outcome::Unreadable && !unread.isEmpty())
        return refuse(request, profile, QStringLiteral("the setup cannot be taken: %1").arg(unread));
    if (outcome != SignedFileVerifier::Outcome::Verified)
        return refuse(request, profile, QStringLiteral("the setup's signature does not verify: %1").arg(why));
    // The setup goes across in chunks: it may be hundreds of megabytes the engine need not hold.
    // The copy is checked again: the user may have changed the file since.
    const ProfileFiles::Content copied = ProfileFiles::copyTo(setup, profile, kMaxSetupBytes, copy);
    if (!copied.ok()) {
        QFile::remove(copy);
        return refuse(request, profile, QStringLiteral("the setup or its signature cannot be taken"));
    }
    if (!SafeFile::replace(copy + QStringLiteral(".sig"), signature.bytes, 0600)) {
        QFile::remove(copy);
        return refuse(request, profile, QStringLiteral("the setup cannot be copied"));
    }
    if (!verifier.isVerified(copy, copy + QStringLiteral(".sig"), &why)) {
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral(".sig"));
        return refuse(request, profile, QStringLiteral("the setup's signature does not verify: %1").arg(why));
    }
    request.checkedSetup = copy;
    return request;
}
