#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class DesktopNotifier;

// The one-line message under the status item (quota full, update news), shown as a desktop note.
// At most one is shown: the next replaces it, and each closes itself after 10 s.
class QVTrayPopOverController : public QObject {
    Q_OBJECT

public:
    static constexpr int kCloseAfterMs = 10 * 1000;

    QVTrayPopOverController(DesktopNotifier *notifier, QString title, QObject *parent = nullptr);

    void showPopoverMessage(const QString &text);
    void closePopoverMessage();
    bool isShown() const { return mHandle != 0; }
    QString text() const { return mText; }
    const QTimer &closeTimer() const { return mCloseTimer; }

private:
    DesktopNotifier *mNotifier;
    QString mTitle;
    QString mText;
    int mHandle = 0;
    QTimer mCloseTimer;
};
