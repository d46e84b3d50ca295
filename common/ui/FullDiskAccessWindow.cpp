#include "common/ui/FullDiskAccessWindow.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kBrandBlue(0, 113, 188);

// The product's mark (a white cloud with an upward arrow on a blue tile, as the installed icon
// draws it), for a program that has no window icon: a system without an SVG reader shows the
// installed icon as nothing.
QIcon productMark()
{
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1e, 0x6f, 0xd9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill); // the overlapping parts stay filled
    cloud.addEllipse(QPointF(92, 66), 18, 18);
    cloud.addEllipse(QPointF(66.5, 52.8), 26, 26);
    cloud.addEllipse(QPointF(41, 64), 20, 20);
    cloud.addRect(QRectF(41, 52, 51, 32));
    QPainterPath base;
    base.addRect(QRectF(0, 0, 128, 84));
    painter.setBrush(Qt::white);
    painter.drawPath(cloud.simplified().intersected(base));
    painter.setPen(QPen(blue, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(64, 100), QPointF(64, 62));
    painter.drawPolyline(QPolygonF({QPointF(50, 76), QPointF(64, 62), QPointF(78, 76)}));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

FullDiskAccessWindow::FullDiskAccessWindow(Host host, QWidget *parent)
    : QObject(parent), mHost(std::move(host)), mParent(parent)
{
}

FullDiskAccessWindow::~FullDiskAccessWindow()
{
    // Without a parent widget the window is ours to free; with one, Qt frees it with the parent.
    if (!mParent)
        delete mWindow;
}

void FullDiskAccessWindow::build()
{
    auto *window = new QDialog(mParent, Qt::Window);
    window->setObjectName(QStringLiteral("fullDiskAccessWindow"));
    window->setWindowTitle(mHost.applicationName);
    auto *layout = new QVBoxLayout(window);
    auto *header = new QLabel(window);
    header->setObjectName(QStringLiteral("headerAppLogoImageView"));
    auto *description = new QLabel(window);
    description->setObjectName(QStringLiteral("descriptionTextField"));
    description->setWordWrap(true);
    auto *drag = new QPushButton(window);
    drag->setObjectName(QStringLiteral("dragBtn"));
    drag->setFlat(true);
    drag->setIconSize(QSize(64, 64));
    auto *open = new QPushButton(QStringLiteral("Open Security && Privacy"), window);
    open->setObjectName(QStringLiteral("openSecurityAndPrivacyBtn"));
    auto *learn = new QPushButton(QStringLiteral("Learn more"), window);
    learn->setObjectName(QStringLiteral("learnMoreFullDiskAccessBtn"));
    learn->setFlat(true);
    auto *skip = new QPushButton(QStringLiteral("Skip"), window);
    skip->setObjectName(QStringLiteral("skipFullDisakAccessBtn"));
    skip->setFlat(true);
    // None of the buttons answers Return: the window asks nothing.
    for (QPushButton *button : {open, learn, skip})
        button->setAutoDefault(false);
    layout->addWidget(header, 0, Qt::AlignHCenter);
    layout->addWidget(description);
    layout->addWidget(drag, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(learn);
    buttons->addStretch(1);
    buttons->addWidget(skip);
    buttons->addWidget(open);
    layout->addLayout(buttons);
    connect(open, &QPushButton::clicked, this, &FullDiskAccessWindow::openSecurityPrivacy);
    connect(learn, &QPushButton::clicked, this, &FullDiskAccessWindow::openFAQOfFullDiskAccess);
    connect(skip, &QPushButton::clicked, this, &FullDiskAccessWindow::skipFullDiskAccessBtnAction);
    // The icon is dragged to where access is granted; letting it go has the access checked again.
    connect(drag, &QPushButton::released, this, [this] {
        if (mHost.dragEnded)
            mHost.dragEnded();
    });
    connect(window, &QDialog::rejected, this, [this] {
        if (!mClosingByProgram && mHost.closedByUser)
            mHost.closedByUser();
    });
    window->resize(460, 320);
    mWindow = window;
}

void FullDiskAccessWindow::present(QWidget *over, bool bringForward)
{
    if (!mWindow)
        build();
    setFullDiskAccessWindowLayout();
    if (over)
        mWindow->move(over->frameGeometry().center() - QPoint(mWindow->width() / 2, mWindow->height() / 2));
    else
        ZPUtilityWindows::placeOverMainWindow(mWindow);
    if (!bringForward)
        return;
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void FullDiskAccessWindow::close()
{
    if (!mWindow || !mWindow->isVisible())
        return;
    mClosingByProgram = true;
    mWindow->reject();
    mClosingByProgram = false;
}

bool FullDiskAccessWindow::isVisible() const
{
    return mWindow && mWindow->isVisible();
}

QString FullDiskAccessWindow::description() const
{
    const auto *label =
        mWindow ? mWindow->findChild<QLabel *>(QStringLiteral("descriptionTextField")) : nullptr;
    return label ? label->text() : QString();
}

void FullDiskAccessWindow::setFullDiskAccessWindowLayout()
{
    if (!mWindow)
        return;
    mWindow->findChild<QLabel *>(QStringLiteral("descriptionTextField"))
        ->setText(QStringLiteral("%1 needs full disk access to backup your files and folders.")
                      .arg(mHost.applicationName));
    const QIcon icon = QApplication::windowIcon().isNull() ? productMark() : QApplication::windowIcon();
    mWindow->findChild<QPushButton *>(QStringLiteral("dragBtn"))->setIcon(icon);
    mWindow->findChild<QLabel *>(QStringLiteral("headerAppLogoImageView"))->setPixmap(icon.pixmap(48, 48));
    const bool dark =
        mHost.isDark ? mHost.isDark() : QApplication::palette().color(QPalette::Window).lightness() < 128;
    QPalette palette = mWindow->palette();
    palette.setColor(QPalette::Window, dark ? QColor(27, 27, 27) : QColor(Qt::white));
    mWindow->setPalette(palette);
    mWindow->setAutoFillBackground(true);
    for (const char *name :
         {"openSecurityAndPrivacyBtn", "learnMoreFullDiskAccessBtn", "skipFullDisakAccessBtn"})
        buttonTitleColor(mWindow->findChild<QPushButton *>(QString::fromLatin1(name)));
}

void FullDiskAccessWindow::buttonTitleColor(QPushButton *button)
{
    if (!button)
        return;
    QString style = QStringLiteral("color: %1;").arg(kBrandBlue.name());
    if (button->objectName() == QLatin1String("openSecurityAndPrivacyBtn"))
        style += QStringLiteral(" border: 2px solid %1; border-radius: 5px; padding: 4px 10px;")
                     .arg(kBrandBlue.name());
    else if (button->objectName() == QLatin1String("learnMoreFullDiskAccessBtn"))
        style += QStringLiteral(" text-decoration: underline; border: none;");
    button->setStyleSheet(style);
}

void FullDiskAccessWindow::openSecurityPrivacy()
{
    // No privacy pane on this system: the page that explains the access instead.
    openFAQOfFullDiskAccess();
}

void FullDiskAccessWindow::openFAQOfFullDiskAccess()
{
    QUrl page(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty() || !mHost.openUrl) {
        ZPLogger::logAppInterfaceTrace(QStringLiteral("No web site address for the full disk access help"));
        return;
    }
    page.setPath(QStringLiteral("/online-backup-mac-faq"));
    page.setFragment(QStringLiteral("pre-authorize"));
    mHost.openUrl(page);
}

void FullDiskAccessWindow::skipFullDiskAccessBtnAction()
{
    if (mHost.skipped)
        mHost.skipped();
    close();
    if (!mHost.ask)
        return;
    SkipQuestion question;
    question.message =
        QStringLiteral("Warning! Backup operations will not work without these permissions. Learn more");
    question.grantButton = QStringLiteral("Grant Full Disk Access");
    question.okButton = QStringLiteral("OK");
    question.link = QStringLiteral("Learn more");
    question.linkActivated = [this] { openFAQOfFullDiskAccess(); };
    if (mHost.ask(question) == 1) {
        if (mHost.granted)
            mHost.granted();
        return;
    }
    // The refusal is kept as an empty marker; backups are not held back by it.
    writePermissionDeniedMarker();
}

void FullDiskAccessWindow::writePermissionDeniedMarker() const
{
    const QString path = mHost.permissionDeniedPath ? mHost.permissionDeniedPath() : QString();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile marker(path);
    if (!marker.open(QIODevice::WriteOnly) || !marker.commit())
        ZPLogger::logAppInterfaceTrace(
            QStringLiteral("Unable to write the full disk access marker: %1").arg(marker.errorString()));
}
