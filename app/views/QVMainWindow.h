#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QTimer>

// What the main window tells its delegate of each left or right mouse-down inside it, before
// the click is handled: floating panels close when the user clicks elsewhere.
class QVMainWindowDelegate {
public:
    virtual ~QVMainWindowDelegate() = default;
    virtual void hideDisconnectView() = 0;
    virtual void hideVisualHelp(const QPoint &windowPosition) = 0;
    virtual void hideDisableSyncButton() = 0;
    virtual void hideEnableAllScheduleJobsButton() = 0;
    // The frame moved or changed size.
    virtual void windowDidMove() {}
    virtual void windowDidResize() {}
    // Asked when the user closes the window; false keeps it open.
    virtual bool windowShouldClose() { return true; }
};

// The main window. Its frame is kept as "x y w h" so that the monitor can place its own windows
// by it.
class QVMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit QVMainWindow(QWidget *parent = nullptr);
    ~QVMainWindow() override;

    void setDelegate(QVMainWindowDelegate *delegate) { mDelegate = delegate; }
    // The frame in the form the preferences keep: "x y w h".
    QString frameText() const;
    // Reads "x y w h"; false (nothing changed) for any other text. A frame that no screen shows
    // whole, with its title bar, is moved (and shrunk when it must) into the available area of the
    // screen at its centre.
    bool setFrameFromText(const QString &text);
    static QRect onScreen(const QRect &frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QVMainWindowDelegate *mDelegate = nullptr;
};
