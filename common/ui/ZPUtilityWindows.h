#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QAbstractButton;
class QWidget;

// The window, control and file-manager helpers of ZPUtility that the windowed application and the
// monitor share; they need the widgets library, so they live above the rest of ZPUtility.
// Main thread only.
class ZPUtilityWindows {
public:
    ZPUtilityWindows() = delete;

    // Puts the application in its fixed light look (Fusion, light palette) and answers false on
    // every system, so views always choose their light images and colours.
    static bool systemAppearanceIsDarkMode();

    // 0 (off) or 1 (on): the switch images of that state, the alternate one shown while pressed.
    static void setSwitchButtonState(int state, QAbstractButton *button);

    struct ButtonTitle {
        QString title;
        QColor color;
        QString fontName;
        qreal size = 13;
        Qt::Alignment alignment = Qt::AlignCenter;
        int length = 0; // longer titles are cut to this many characters and "..." added
    };
    // Sets the title of a button, label or text field with the colour, font and alignment; a push
    // button's tooltip is the full title, or the move explanation for the folder-move button.
    static void setButton(QWidget *control, const ButtonTitle &title);
    static QColor backgroundColorForButtons();
    // The time of day as the user's locale writes it (hours and minutes): every editor of a
    // schedule's time, in both programs, shows one item's time alike.
    static QString shownTimeFormat();

    // A frame of the window's size centred on the main window's last saved frame; the null
    // rectangle when none was saved.
    static QRect centerFrameForWindow(const QWidget *window);
    // Moves the window over the windowed application's saved main window, or to the middle of the
    // screen when no frame was saved.
    static void placeOverMainWindow(QWidget *window);
    // Room kept above a window's client area for its title bar, whose close box must stay in reach.
    static constexpr int kTitleBarAllowance = 32;
    // A window's client area (`geometry()`) where a screen shows all of it and its title bar: kept
    // when the available area of a screen holds it, else moved into, and shrunk to fit, the
    // available area of the screen at its centre (the primary screen when none is there).
    static QRect keptOnScreen(const QRect &frame);
    // Where a window of client size `size` opens beside `anchor`'s window (a point for `move`):
    // right of it, else left of it, else over it, always on the available area of the screen.
    static QPoint placeBeside(const QWidget *anchor, const QSize &size);
    static bool isFrontWindow(const QWidget *window);

    // File managers watch the folders they show, so there is nothing to tell them.
    static void refreshWindow() {}
    static void refreshWindow(const QString &) {}

    // Gives the folder the icon; nothing when the icon file is not there.
    static void setIcon(const QString &iconFile, const QString &folder);
    static bool setAsCustomIconForDirectory(const QString &folder, const QString &iconFile);
    // Takes the side-bar entries shown as "DedavirOrod" (the sync folder) out of the file managers' places.
    static void removeFolderFromSideBar();
};
