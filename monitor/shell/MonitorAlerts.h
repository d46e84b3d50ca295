#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;

// The monitor's alerts: the one-button alert window and modal questions. Tests script them.
class MonitorAlerts {
public:
    // The button a question names as its harmless answer, the one that changes nothing: Escape and
    // closing the window give it.
    enum class Harmless { Default, Alternate };

    virtual ~MonitorAlerts() = default;
    // The one-button alert window with a message.
    virtual void displayWindowWithAlertMsg(const QString &message) = 0;
    // A notice about work just set going: shown as an alert, and closed once that work has ended
    // (closeNotices), so it never stands over a job that is over.
    virtual void showNotice(const QString &message) { displayWindowWithAlertMsg(message); }
    virtual void closeNotices() {}
    // A modal alert titled `title`; 1 for the default button, 0 for the alternate. Escape and
    // closing the window answer as the `harmless` button.
    virtual int ask(const QString &title, const QString &message, const QString &defaultButton,
                    const QString &alternateButton, Harmless harmless) = 0;
    // The same question with words of the message drawn as a link that calls `linkActivated`
    // and answers nothing; without a link of its own an alert shows the plain question.
    virtual int askWithLink(const QString &title, const QString &message, const QString &defaultButton,
                            const QString &alternateButton, Harmless harmless, const QString &link,
                            std::function<void()> linkActivated)
    {
        (void)link;
        (void)linkActivated;
        return ask(title, message, defaultButton, alternateButton, harmless);
    }
};

// QMessageBox on the desktop. A one-button alert holds no other window, so the tray's menu stays
// open to the user (Pause, Stop) while it is up; the same message shown again raises the one that
// is up. Only over a modal window is it modal too, since it could not be answered otherwise.
// Questions wait for their answer.
class MessageBoxMonitorAlerts : public MonitorAlerts {
public:
    void displayWindowWithAlertMsg(const QString &message) override;
    void showNotice(const QString &message) override;
    void closeNotices() override;
    int ask(const QString &title, const QString &message, const QString &defaultButton,
            const QString &alternateButton, Harmless harmless) override;
    int askWithLink(const QString &title, const QString &message, const QString &defaultButton,
                    const QString &alternateButton, Harmless harmless, const QString &link,
                    std::function<void()> linkActivated) override;

private:
    QMessageBox *showAlert(const QString &message);

    QList<QPointer<QMessageBox>> mNotices;
};
