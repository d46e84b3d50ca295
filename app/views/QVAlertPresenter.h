#pragma once

#include <QString>

#include <functional>

class QWidget;

// One alert to show: up to three buttons (an empty title hides a button).
struct QVAlertRequest {
    QString message;
    QString title;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
    bool modal = true;
    // Words of the message shown as a link, and what a click on them does.
    QString link;
    std::function<void()> linkActivated;
};

// Shows alerts. The application uses QVMessageBoxPresenter; tests put in scripted answers.
// A modal alert answers 1 for the default button, 0 for the alternate and -1 for the other; a
// non-modal one answers -1 at once. With two or three buttons neither Escape nor closing the window
// answers (an alternate "No" often stops or deletes), so callers never see an answer the user did
// not click.
class QVAlertPresenter {
public:
    virtual ~QVAlertPresenter() = default;
    virtual int present(const QVAlertRequest &request) = 0;
};

class QVMessageBoxPresenter : public QVAlertPresenter {
public:
    explicit QVMessageBoxPresenter(QWidget *parent = nullptr) : mParent(parent) {}
    int present(const QVAlertRequest &request) override;

private:
    QWidget *mParent;
};
