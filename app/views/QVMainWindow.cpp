#include "app/views/QVMainWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QStringList>

#include <algorithm>

QVMainWindow::QVMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    // Clicks land on child widgets; watching the application sees them all before they are handled.
    qApp->installEventFilter(this);
}

QVMainWindow::~QVMainWindow()
{
    qApp->removeEventFilter(this);
}

bool QVMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !mDelegate)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
        return false;
    const QPoint position = widget->mapTo(this, mouse->position().toPoint());
    mDelegate->hideDisconnectView();
    mDelegate->hideVisualHelp(position);
    mDelegate->hideDisableSyncButton();
    mDelegate->hideEnableAllScheduleJobsButton();
    return false;
}

void QVMainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (mDelegate)
        mDelegate->windowDidMove();
}

void QVMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (mDelegate)
        mDelegate->windowDidResize();
}

QString QVMainWindow::frameText() const
{
    const QRect frame = geometry();
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

bool QVMainWindow::setFrameFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return false;
    setGeometry(onScreen(QRect(values[0], values[1], values[2], values[3])));
    return true;
}

QRect QVMainWindow::onScreen(const QRect &frame)
{
    // A frame saved on a screen that is gone, or dragged half off one, comes back where its title
    // bar and close box can be reached: its top on a screen, with a good part of its top strip.
    constexpr int kStrip = 30;
    constexpr int kReachable = 100;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect area = screen->availableGeometry();
        const QRect strip = QRect(frame.left(), frame.top(), frame.width(), kStrip).intersected(area);
        if (frame.top() >= area.top() && strip.height() == kStrip &&
            strip.width() >= std::min(kReachable, frame.width()))
            return frame;
    }
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return frame;
    const QRect area = screen->availableGeometry();
    QRect placed(frame.topLeft(), frame.size().boundedTo(area.size()));
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() - placed.height() + 1));
    return placed;
}

void QVMainWindow::closeEvent(QCloseEvent *event)
{
    if (mDelegate && !mDelegate->windowShouldClose())
        event->ignore();
    else
        event->accept();
}
