#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>

#include <functional>

// Escape closes the window as its close box does (what a dialog does by itself), from whichever of
// its controls has the focus. The window's own close handling still decides.
void closeOnEscape(QWidget *window);

// A tab view whose pane is white, or grey 50 in the dark look.
class LogTabView : public QTabWidget {
    Q_OBJECT
public:
    explicit LogTabView(QWidget *parent = nullptr);
    void setDark(bool dark);
    QColor paneColour() const { return mPane; }

private:
    QColor mPane = Qt::white;
};

// A text field drawn etched: its text once in the shadow colour one pixel lower, then as usual.
class EtchedTextCell : public QLabel {
    Q_OBJECT
public:
    explicit EtchedTextCell(const QString &text = QString(), QWidget *parent = nullptr);
    void setShadowColor(const QColor &colour);
    QColor shadowColor() const { return mShadow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor mShadow;
};

// The one-time picture that points at the status item after installation: shown when the marker
// file ("InstallForTrayInfoPath") exists, which goes at once, and closed after 20 s or on a click.
class TrayHelp : public QObject {
    Q_OBJECT
public:
    // `anchor`: the status item's place on the screen (its window's corner).
    explicit TrayHelp(std::function<QPoint()> anchor, QObject *parent = nullptr);
    ~TrayHelp() override;
    bool showTrayHelp(int closeAfterMs = 20000);
    void closeTrayHelp();
    QWidget *animationArrowWindow() const { return mWindow; }

private:
    std::function<QPoint()> mAnchor;
    QPointer<QWidget> mWindow;
};
