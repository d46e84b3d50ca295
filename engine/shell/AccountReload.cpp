#include "engine/shell/AccountReload.h"

#include "common/platform/PathComponent.h"
#include "engine/shell/DriverServices.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/UpdateTickStep.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace AccountReload {

namespace {

constexpr int kLastSignInCode = EngineFile::LastUserLoginDetailsFilePath;
constexpr int kStorageServiceMarkerCode = EngineFile::VornUserDetails;
constexpr std::chrono::milliseconds kReloadDelay{30000};

QString text(const QVariantMap &d, const char *key)
{
    return d.value(QString::fromLatin1(key)).toString();
}

bool has(const QVariantMap &d, const char *key)
{
    return d.contains(QString::fromLatin1(key));
}

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

void noteStorageServiceMarker(ZazivurAvevezController &controller)
{
    const QString marker = pathForApplicationFile(controller, kStorageServiceMarkerCode);
    controller.setMIsVornUser(!marker.isEmpty() && QFileInfo::exists(marker));
}

} // namespace

bool setUserData(Fields &fields, const QVariantMap &d, bool storageServiceAccount,
                 const std::function<bool(const QString &account)> &encodedKeyMarker)
{
    const QString account = text(d, "QuarvelUsername");
    const QString sisterAccount = text(d, "ZephaneUserName");
    // Both names go into the engine's paths; an empty one is still to be filled.
    const auto usable = [](const QString &name) { return name.isEmpty() || isOnePathComponent(name); };
    if (!usable(account) || !usable(sisterAccount))
        return false;
    fields.quarvelUserName = account;
    fields.userName = sisterAccount;
    if (storageServiceAccount && !account.isEmpty() && encodedKeyMarker && encodedKeyMarker(account))
        fields.encoded = true;
    if (fields.encoded) {
        const QString encoded = text(d, "EPassword");
        if (!encoded.isEmpty())
            fields.password = decryptedString(encoded);
        else if (has(d, "Password"))
            fields.password = text(d, "Password");
    } else if (has(d, "QuarvelPassword")) {
        fields.password = decryptedString(text(d, "QuarvelPassword"));
    }
    if (has(d, "QuarvelPassword"))
        fields.scriptPassword = decryptedString(text(d, "QuarvelPassword"));
    if (has(d, "UserAtServer"))
        fields.userAtServer = text(d, "UserAtServer");
    if (has(d, "serverName"))
        fields.serverName = text(d, "serverName");
    return true;
}

Fields fieldsOf(const ZazivurAvevezController &c)
{
    return {c.gQuarvelUserName(), c.guserName(),     c.gPasswordString(), c.scriptPassword(),
            c.gUserAtServer(),    c.gServerName(), c.mEncoded()};
}

void setUserData(ZazivurAvevezController &controller, const QVariantMap &d)
{
    Fields fields = fieldsOf(controller);
    const auto marker = [](const QString &account) { return AccountKeyChecks::keyMarked(account); };
    if (!setUserData(fields, d, controller.mIsVornUser(), marker)) {
        trace(QStringLiteral("Account reload: the sign-in details name no plain account; fields kept"));
        return;
    }
    controller.setGQuarvelUserName(fields.quarvelUserName);
    controller.setGuserName(fields.userName);
    controller.setMEncoded(fields.encoded);
    controller.setGPasswordString(fields.password);
    controller.setScriptPassword(fields.scriptPassword);
    controller.setGUserAtServer(fields.userAtServer);
    controller.setGServerName(fields.serverName);
    if (const auto driver = controller.messageHandlers().driver)
        driver->accountDataChanged();
}

void loadAtStart(ZazivurAvevezController &controller, const QVariantMap &signIn)
{
    noteStorageServiceMarker(controller);
    setUserData(controller, signIn);
}

void checkForReload(ZazivurAvevezController &controller, std::chrono::milliseconds delay)
{
    noteStorageServiceMarker(controller);
    if (!controller.guserName().isEmpty() && !controller.gQuarvelUserName().isEmpty())
        return;
    const QString path = pathForApplicationFile(controller, kLastSignInCode);
    if (path.isEmpty())
        return;
    bool found = false;
    const QVariantMap details = ProfileFiles::readDictionary(path, controller.profileNameForConsole(), &found);
    if (!found || details.isEmpty())
        return;
    // On this thread's event loop; the controller may be gone by then in a test.
    QTimer::singleShot(delay, [target = QPointer<ZazivurAvevezController>(&controller), details] {
        if (target)
            setUserData(*target, details);
    });
}

void reloadForListingAccount(ZazivurAvevezController &controller, const QString &ldbUserName)
{
    const QString current = controller.guserName();
    if (!current.isEmpty() && current == ldbUserName)
        return;
    trace(QStringLiteral("setting gusername for periodic cleaup guser %1 ldbuser %2")
              .arg(current, ldbUserName));
    const QString path = pathForApplicationFile(controller, kLastSignInCode);
    if (path.isEmpty())
        return;
    bool found = false;
    const QVariantMap details =
        ProfileFiles::readDictionary(path, controller.profileNameForConsole(), &found);
    if (found && !details.isEmpty())
        setUserData(controller, details);
}

void install(ZazivurAvevezController &controller)
{
    UpdateTickStep::append(controller, [&controller] { checkForReload(controller, kReloadDelay); });
    controller.setStartupAccountLoader(&loadAtStart);
}

} // namespace AccountReload
