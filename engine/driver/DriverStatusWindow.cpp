#include "engine/driver/DriverStatusWindow.h"

#include "engine/driver/DriverPaths.h"
#include "engine/foundation/ProfileFiles.h"

DriverStatusWindow::DriverStatusWindow(const DriverPaths &paths, DriverLink *link, Files files)
    : mPaths(paths), mLink(link), mFiles(std::move(files))
{
    // The files lie in the console user's home: read as that profile's own files, never through
    // a link, so the strip can never show a file of someone else's.
    const DriverPaths *table = &paths;
    if (!mFiles.readDictionary)
        mFiles.readDictionary = [table](const QString &path) {
            return ProfileFiles::readDictionary(path, table->homeProfile());
        };
    if (!mFiles.readText)
        mFiles.readText = [table](const QString &path) -> std::optional<QString> {
            const ProfileFiles::Content content = ProfileFiles::read(path, table->homeProfile());
            if (!content.ok())
                return std::nullopt;
            return QString::fromUtf8(content.bytes);
        };
}

DriverStatusWindow::Button DriverStatusWindow::runningButton()
{
    return {QStringLiteral(" "), QStringLiteral("QV_pause.png"), QStringLiteral("Pause sync operations")};
}

DriverStatusWindow::Button DriverStatusWindow::pausedButton()
{
    return {QString(), QStringLiteral("QV_resume.png"), QStringLiteral("Resume sync operations")};
}

void DriverStatusWindow::displaySyncStatus(const QString &account)
{
    const QString signIn = mPaths.pathForKey(QStringLiteral("LastSyncUserLoginDetailsFilePath"));
    const bool ours = !account.isEmpty() && !signIn.isEmpty() &&
                      mFiles.readDictionary(signIn).value(QStringLiteral("Quarvel username")).toString() == account;
    const QString folder = mPaths.pathForKey(QStringLiteral("ApplicationUserFolderPath"));
    // The account name is one path component, never a way out of the user folder.
    const bool named = !folder.isEmpty() && !account.contains(QLatin1Char('/')) && account != QLatin1String("..");
    const std::optional<QString> message =
        ours && named ? mFiles.readText(QStringLiteral("%1/%2/SyncMessage").arg(folder, account)) : std::nullopt;
    if (!message) {
        hideSyncStatus();
        return;
    }
    if (!stripVisible) {
        stripVisible = true;
        window = mBackupProgressWindowRect;
        tabView = QRectF(mQuarvelProgressViewRect.x() + 10, 130, mQuarvelProgressViewRect.width(),
                         mQuarvelProgressViewRect.height());
        tabContent = QRectF(QPointF(0, 0), tabView.size());
        strip = mSyncProgressViewRect;
        setWindowPositiontoTopRightCorner();
    }
    syncMessage = *message;
}

void DriverStatusWindow::hideSyncStatus()
{
    if (!stripVisible)
        return;
    stripVisible = false;
    mSyncProgressViewRect = strip;
    mBackupProgressWindowRect = window;
    mQuarvelProgressViewRect = tabContent;
    window = QRectF(window.x(), window.y(), window.width(),
                    mBackupProgressWindowRect.height() - mSyncProgressViewRect.height() - 20);
    tabView = QRectF(mQuarvelProgressViewRect.topLeft() + QPointF(14, 10), mQuarvelProgressViewRect.size());
    setWindowPositiontoTopRightCorner();
}

void DriverStatusWindow::setWindowPositiontoTopRightCorner()
{
    window.moveTo(screen.x() + screen.width() - window.width(), screen.y() + screen.height() - window.height());
}

void DriverStatusWindow::setSyncPauseButtonTitle()
{
    const QString folder = mPaths.pathForKey(QStringLiteral("ApplicationUserFolderPath"));
    const bool paused =
        !folder.isEmpty() && mFiles.readDictionary(folder + QStringLiteral("/Sync.plist")).value(QStringLiteral("Pause")).toBool();
    button = paused ? pausedButton() : runningButton();
}

void DriverStatusWindow::syncPauseResume()
{
    if (mLink)
        mLink->sendToMonitors({{QStringLiteral("type"), QStringLiteral("5000")}, {QStringLiteral("data"), QString()}},
                              5000);
    button = button.title != QLatin1String(" ") ? runningButton() : pausedButton();
}

QVariantMap DriverStatusWindow::shown() const
{
    const auto frame = [](const QRectF &rect) { return QVariantList{rect.x(), rect.y(), rect.width(), rect.height()}; };
    return {{QStringLiteral("window"), frame(window)},
            {QStringLiteral("syncStripVisible"), stripVisible},
            {QStringLiteral("syncMessage"), syncMessage},
            {QStringLiteral("syncPauseResume"), QVariantMap{{QStringLiteral("title"), button.title},
                                                            {QStringLiteral("image"), button.image},
                                                            {QStringLiteral("toolTip"), button.toolTip}}}};
}
