#include "common/ui/ZPUtilityWindows.h"

#include "common/platform/FolderIcon.h"
#include "common/platform/MainBundle.h"
#include "common/platform/SideBarPlaces.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMargins>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace {
const QString kSyncFolderName = QStringLiteral("DedavirOrod");
}

bool ZPUtilityWindows::systemAppearanceIsDarkMode()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette light = QApplication::style()->standardPalette();
        if (QApplication::palette() != light)
            QApplication::setPalette(light);
    }
    return false;
}

void ZPUtilityWindows::setSwitchButtonState(int state, QAbstractButton *button)
{
    if (!button || (state != 0 && state != 1))
        return;
    const QString image =
        state == 1 ? QStringLiteral("Switch_button_on") : QStringLiteral("Switch_button_off");
    const QString alternate = state == 1 ? QStringLiteral("Switch_alternate_button_on")
                                         : QStringLiteral("Switch_alternate_button_off");
    QIcon icon(MainBundle::pathForResource(image, QStringLiteral("png")));
    icon.addFile(MainBundle::pathForResource(alternate, QStringLiteral("png")), QSize(), QIcon::Active);
    button->setIcon(icon);
    button->setProperty("image", image);
    button->setProperty("alternateImage", alternate);
}

void ZPUtilityWindows::setButton(QWidget *control, const ButtonTitle &options)
{
    if (!control)
        return;
    if (auto *push = qobject_cast<QPushButton *>(control)) {
        // The windowed application's folder-move button says "Change"; the other programs' say "Move".
        const bool windowed = MainBundle::application() == MainBundle::Application::Windowed;
        if (windowed && options.title == QLatin1String("Change"))
            push->setToolTip(QStringLiteral(
                "Content of the current Cloud Drive folder will be moved to the new location"));
        else if (!windowed && options.title == QLatin1String("Move"))
            push->setToolTip(QStringLiteral(
                "Contents of the current Cloud Drive folder will be moved to the new location\u00A0"));
        else
            push->setToolTip(options.title);
    }
    const QString title = options.title.size() > options.length
                              ? QStringLiteral("%1...").arg(options.title.left(std::max(options.length, 0)))
                              : options.title;
    QFont font = control->font();
    if (!options.fontName.isEmpty())
        font.setFamily(options.fontName);
    if (options.size > 0)
        font.setPointSizeF(options.size);
    control->setFont(font);
    if (options.color.isValid()) {
        QPalette palette = control->palette();
        for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
            palette.setColor(role, options.color);
        control->setPalette(palette);
    }
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        button->setText(title);
        const Qt::Alignment horizontal = options.alignment & Qt::AlignHorizontal_Mask;
        if (horizontal & (Qt::AlignLeft | Qt::AlignRight))
            button->setStyleSheet(
                QStringLiteral("text-align: %1;")
                    .arg(horizontal & Qt::AlignLeft ? QStringLiteral("left") : QStringLiteral("right")));
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        label->setText(title);
        label->setAlignment(options.alignment);
    } else if (auto *field = qobject_cast<QLineEdit *>(control)) {
        field->setText(title);
        field->setAlignment(options.alignment);
    }
}

QColor ZPUtilityWindows::backgroundColorForButtons()
{
    return QColor::fromRgbF(0.0f, 113.0f / 255.0f, 188.0f / 255.0f, 1.0f);
}

QRect ZPUtilityWindows::centerFrameForWindow(const QWidget *window)
{
    const QSize size = window ? window->frameGeometry().size() : QSize(0, 0);
    return ZPUtilityBase::centerFrameForWindowFrame(QRectF(QPointF(0, 0), QSizeF(size))).toRect();
}

void ZPUtilityWindows::placeOverMainWindow(QWidget *window)
{
    if (!window)
        return;
    const QRect frame = centerFrameForWindow(window);
    if (!frame.isEmpty()) {
        window->move(frame.topLeft());
        return;
    }
    if (const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

namespace {

// The available area of the screen at `point`, or of the primary screen's.
QRect availableArea(const QPoint &point)
{
    const QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// `rect` moved, and shrunk when larger, into `area`.
QRect movedInto(const QRect &rect, const QRect &area)
{
    QRect placed(rect.topLeft(), rect.size().boundedTo(area.size()));
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() - placed.height() + 1));
    return placed;
}

} // namespace

QRect ZPUtilityWindows::keptOnScreen(const QRect &frame)
{
    const QMargins titleBar(0, kTitleBarAllowance, 0, 0);
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().marginsRemoved(titleBar).contains(frame))
            return frame;
    const QRect area = availableArea(frame.center()).marginsRemoved(titleBar);
    return area.isEmpty() ? frame : movedInto(frame, area);
}

QPoint ZPUtilityWindows::placeBeside(const QWidget *anchor, const QSize &size)
{
    constexpr int kGap = 8;
    const QWidget *window = anchor ? anchor->window() : nullptr;
    if (!window)
        return keptOnScreen(QRect(QPoint(0, kTitleBarAllowance), size)).topLeft() -
               QPoint(0, kTitleBarAllowance);
    // The new window's frame is taken to be as thick as the anchor's; a title bar's room when the
    // anchor's is not known yet.
    const QRect beside = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins decoration =
        beside == client ? QMargins(0, kTitleBarAllowance, 0, 0)
                         : QMargins(client.left() - beside.left(), client.top() - beside.top(),
                                    beside.right() - client.right(), beside.bottom() - client.bottom());
    const QSize frameSize = size.grownBy(decoration);
    const QRect area = availableArea(client.center());
    for (const int left : {beside.right() + 1 + kGap, beside.left() - kGap - frameSize.width()}) {
        const QRect frame(QPoint(left, beside.top()), frameSize);
        if (area.contains(frame))
            return frame.topLeft();
    }
    // No room on either side: over the window, at its right, as the screen lets it.
    return movedInto(QRect(QPoint(beside.right() + 1 - frameSize.width(), beside.top()), frameSize), area)
        .topLeft();
}

bool ZPUtilityWindows::isFrontWindow(const QWidget *window)
{
    return window && QApplication::activeWindow() && QApplication::activeWindow() == window->window();
}

void ZPUtilityWindows::setIcon(const QString &iconFile, const QString &folder)
{
    if (!QFileInfo(iconFile).isFile())
        return;
    setAsCustomIconForDirectory(folder, iconFile);
}

bool ZPUtilityWindows::setAsCustomIconForDirectory(const QString &folder, const QString &iconFile)
{
    QString error;
    if (FolderIcon::set(folder, QFileInfo(iconFile).absoluteFilePath(), &error))
        return true;
    qWarning("Folder icon not set: %s", qPrintable(error));
    return false;
}

void ZPUtilityWindows::removeFolderFromSideBar()
{
    const Result<bool> removed = SideBarPlaces().removeNamed(kSyncFolderName);
    if (!removed)
        qWarning("Side-bar entry not removed: %s", qPrintable(removed.error()));
}

QString ZPUtilityWindows::shownTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Some locales' short form carries the seconds, which a schedule does not keep.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return format;
}
