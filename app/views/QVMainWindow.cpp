#include "app/views/QVMainWindow.h"

#include "common/ui/ZPUtilityWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QStringList>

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
    // A frame saved on a screen that is gone, dragged half off one, or grown past its edge comes
    // back whole on a screen, its title bar and close box in reach.
    return ZPUtilityWindows::keptOnScreen(frame);
}

void QVMainWindow::closeEvent(QCloseEvent *event)
{
    if (mDelegate && !mDelegate->windowShouldClose())
        event->ignore();
    else
        event->accept();
}
