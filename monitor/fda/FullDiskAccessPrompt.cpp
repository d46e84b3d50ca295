#include "FullDiskAccessPrompt.h"

#include "logging/ZPLogger.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/ProcessTable.h"
#include "platform/StandardPath.h"
#include "platform/StringFormat.h"
#include "platform/ZPLocalizedString.h"
#include "shell/MonitorAlerts.h"
#include "shell/MonitorTargetOpener.h"
#include "shell/VurivevAzoveriController.h"
#include "ui/ZPUtilityWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

const QColor kBrandBlue(0, 113, 188);

} // namespace

FullDiskAccessPrompt::FullDiskAccessPrompt(FullDiskAccessHost host, QObject *parent)
    : QObject(parent), mHost(std::move(host))
{
}

FullDiskAccessPrompt::~FullDiskAccessPrompt()
{
    delete mWindow;
}

void FullDiskAccessPrompt::follow(VurivevAzoveriController *controller)
{
    connect(controller, &VurivevAzoveriController::neighbourRequested, this,
            [this](const QString &what, const QVariant &detail) {
                if (what == key("FDAOpenFromQuarvel"))
                    closeFullDiskAccessWindow();
                else if (what == QLatin1String("checkDaemonFullDiskAccess"))
                    checkDaemonFullDiskAccess(detail.toList());
            });
}

QWidget *FullDiskAccessPrompt::window() const
{
    return mWindow;
}

QString FullDiskAccessPrompt::description() const
{
    return mDescription ? mDescription->text() : QString();
}

bool FullDiskAccessPrompt::checkIfQuarvelRunning() const
{
    if (mHost.isQuarvelRunning)
        return mHost.isQuarvelRunning();
    const uid_t me = ::getuid();
    for (qint64 pid : ProcessTable::processIds()) {
        const auto entry = ProcessTable::entry(pid);
        if (entry && entry->uid == me && entry->name == QLatin1String("Quarvel"))
            return true;
    }
    return false;
}

void FullDiskAccessPrompt::notifyQuarvel()
{
    if (mHost.notifications)
        mHost.notifications->post(key("ShowFDA"));
}

void FullDiskAccessPrompt::buildWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("fullDiskAccessWindow"));
    window->setWindowTitle(key("ApplicationFullName"));
    auto *layout = new QVBoxLayout(window);
    auto *header = new QLabel(window);
    header->setObjectName(QStringLiteral("headerAppLogoImageView"));
    mDescription = new QLabel(window);
    mDescription->setObjectName(QStringLiteral("descriptionTextField"));
    mDescription->setWordWrap(true);
    auto *drag = new QPushButton(window);
    drag->setObjectName(QStringLiteral("dragBtn"));
    drag->setFlat(true);
    drag->setIconSize(QSize(64, 64));
    auto *open = new QPushButton(tr("Open privacy settings"), window);
    open->setObjectName(QStringLiteral("openSecurityAndPrivacyBtn"));
    auto *learn = new QPushButton(tr("Learn more"), window);
    learn->setObjectName(QStringLiteral("learnMoreFullDiskAccessBtn"));
    learn->setFlat(true);
    auto *skip = new QPushButton(tr("Skip"), window);
    skip->setObjectName(QStringLiteral("skipFullDisakAccessBtn"));
    layout->addWidget(header, 0, Qt::AlignHCenter);
    layout->addWidget(mDescription);
    layout->addWidget(drag, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(learn);
    buttons->addStretch(1);
    buttons->addWidget(skip);
    buttons->addWidget(open);
    layout->addLayout(buttons);
    connect(open, &QPushButton::clicked, this, &FullDiskAccessPrompt::openSecurityPrivacy);
    connect(learn, &QPushButton::clicked, this, &FullDiskAccessPrompt::openFAQOfFullDiskAccess);
    connect(skip, &QPushButton::clicked, this, &FullDiskAccessPrompt::skipFullDiskAccessBtnAction);
    // The icon is dragged to the settings; letting it go asks the engine again.
    connect(drag, &QPushButton::released, this, &FullDiskAccessPrompt::shouldCheckFullDiskAccess);
    window->resize(460, 320);
    mWindow = window;
}

void FullDiskAccessPrompt::presentFullDiskAccessWindow()
{
    if (checkIfQuarvelRunning()) {
        notifyQuarvel();
        return;
    }
    if (!mHost.systemHasAccessPermission || (mWindow && mWindow->isVisible()))
        return;
    ZPLogger::logAppInterfaceTrace(QStringLiteral("Presented FullDiskAccessWindow from monitor"));
    if (!mWindow)
        buildWindow();
    setFullDiskAccessWindowLayout();
    ZPUtilityWindows::placeOverMainWindow(mWindow);
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void FullDiskAccessPrompt::closeFullDiskAccessWindow()
{
    if (mWindow)
        mWindow->close();
}

void FullDiskAccessPrompt::setFullDiskAccessWindowLayout()
{
    if (!mWindow)
        return;
    mDescription->setText(tr("%1 needs full disk access to backup your files and folders.").arg(key("ApplicationFullName")));
    const QIcon icon = QApplication::windowIcon().isNull() ? mWindow->style()->standardIcon(QStyle::SP_DriveHDIcon)
                                                           : QApplication::windowIcon();
    mWindow->findChild<QPushButton *>(QStringLiteral("dragBtn"))->setIcon(icon);
    mWindow->findChild<QLabel *>(QStringLiteral("headerAppLogoImageView"))->setPixmap(icon.pixmap(48, 48));
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    QPalette palette = mWindow->palette();
    palette.setColor(QPalette::Window, dark ? QColor(27, 27, 27) : QColor(Qt::white));
    mWindow->setPalette(palette);
    mWindow->setAutoFillBackground(true);
    mWindow->findChild<QPushButton *>(QStringLiteral("openSecurityAndPrivacyBtn"))
        ->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid %1; border-radius: 5px; color: %1; padding: 4px 10px; }")
                            .arg(kBrandBlue.name()));
    mWindow->findChild<QPushButton *>(QStringLiteral("learnMoreFullDiskAccessBtn"))
        ->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; }")
                            .arg(kBrandBlue.name()));
    mWindow->findChild<QPushButton *>(QStringLiteral("skipFullDisakAccessBtn"))
        ->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(kBrandBlue.name()));
}

void FullDiskAccessPrompt::openSecurityPrivacy()
{
    // No privacy pane on this system: the page that explains the access instead.
    openFAQOfFullDiskAccess();
}

void FullDiskAccessPrompt::openFAQOfFullDiskAccess()
{
    QUrl page(key("WebSiteURL"));
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty() || !mHost.opener)
        return;
    page.setPath(QStringLiteral("/online-backup-mac-faq"));
    page.setFragment(QStringLiteral("pre-authorize"));
    mHost.opener->openUrl(page);
}

QString FullDiskAccessPrompt::permissionDeniedPath() const
{
    const QString account = mHost.account ? mHost.account() : QString();
    if (account.isEmpty())
        return QString();
    return StandardPath::standardize(StringFormat::format(key("PermissionDeniedFilePath"), {account}));
}

void FullDiskAccessPrompt::skipFullDiskAccessBtnAction()
{
    closeFullDiskAccessWindow();
    if (!mHost.alerts)
        return;
    const int answer = mHost.alerts->ask(
        QString(), tr("Warning! Backup operations will not work without these permissions. Learn more"),
        tr("Grant Full Disk Access"), tr("OK"));
    if (answer == 1) {
        presentFullDiskAccessWindow();
        return;
    }
    const QString marker = permissionDeniedPath();
    if (marker.isEmpty())
        return;
    QDir().mkpath(QFileInfo(marker).absolutePath());
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ZPLogger::logMonitorTrace(QStringLiteral("Could not write the permission-denied marker"));
}

void FullDiskAccessPrompt::shouldCheckFullDiskAccess()
{
    if (mHost.systemHasAccessPermission)
        sendFullDiskAccess();
}

void FullDiskAccessPrompt::sendFullDiskAccess()
{
    ZPLogger::logAppInterfaceTrace(QStringLiteral("Sent FullDiskAccess message Drive to Daemon"));
    if (!mHost.sendData)
        return;
    const QVariantMap data{{QStringLiteral("profileName"), mHost.consoleUser ? mHost.consoleUser() : QString()},
                           {QStringLiteral("quarvelUserName"), mHost.account ? mHost.account() : QString()}};
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("FDAMessage")}, {QStringLiteral("data"), data}}, 48);
}

void FullDiskAccessPrompt::checkDaemonFullDiskAccess(const QVariantList &message)
{
    const QVariantMap data = message.value(1).toMap();
    ZPLogger::logMonitorTrace(QStringLiteral("Daemon FullDiskAccess :: %1")
                                  .arg(QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))));
    if (data.value(QStringLiteral("IsDaemonFullDiskAccess")).toBool())
        closeFullDiskAccessWindow();
    else
        presentFullDiskAccessWindow();
}
