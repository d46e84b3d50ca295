#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QPushButton;
class QUrl;
class QWidget;

// The window that guides the user to grant disk access, shared by the windowed application's
// backup view and the monitor: its controls, texts and look, the help page, and the skip warning
// with its permission-denied marker. What differs between the two (who is asked again, how the
// warning is shown, where the marker lies) comes from the host.
class FullDiskAccessWindow : public QObject {
    Q_OBJECT
public:
    // The skip warning as its host shows it; the answer is 1 for "Grant Full Disk Access".
    struct SkipQuestion {
        QString message;
        QString grantButton;
        QString okButton;
        QString link;
        std::function<void()> linkActivated;
    };

    struct Host {
        QString applicationName;
        std::function<void(const QUrl &page)> openUrl;
        std::function<int(const SkipQuestion &question)> ask;
        std::function<QString()> permissionDeniedPath;
        // The dragged icon was let go: the access is checked again.
        std::function<void()> dragEnded;
        // The skip button was pressed, before the window closes and the warning shows.
        std::function<void()> skipped;
        // "Grant Full Disk Access" in the skip warning.
        std::function<void()> granted;
        // The window's close box (or Escape), not a close asked for by the program.
        std::function<void()> closedByUser;
        // The look the host follows (dark when true); empty: the application's palette decides.
        std::function<bool()> isDark;
    };

    explicit FullDiskAccessWindow(Host host, QWidget *parent = nullptr);
    ~FullDiskAccessWindow() override;

    // Builds the window when needed, lays it out and places it over `over` (or as the main window's
    // saved frame gives, or centred); brought to the front only when `bringForward`.
    void present(QWidget *over, bool bringForward);
    void close();
    bool isVisible() const;

    void setFullDiskAccessWindowLayout();
    static void buttonTitleColor(QPushButton *button);
    void openSecurityPrivacy();
    void openFAQOfFullDiskAccess();
    void skipFullDiskAccessBtnAction();
    QString description() const;

private:
    friend class FullDiskAccessWindowTestAccess;
    void build();
    void writePermissionDeniedMarker() const;

    Host mHost;
    QPointer<QWidget> mParent;
    QPointer<QDialog> mWindow;
    bool mClosingByProgram = false;
};
