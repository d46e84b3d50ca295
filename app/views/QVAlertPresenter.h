#pragma once

#include <QString>

#include <functional>

class QWidget;

// A button of an alert, by its place.
enum class QVAlertButton { None, Default, Alternate, Other };

// One alert to show: up to three buttons (an empty title hides a button).
struct QVAlertRequest {
    QString message;
    QString title;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
    // The answer that changes nothing: Escape and closing the window give it. A question of two or
    // three buttons names it; with None only a click answers.
    QVAlertButton harmless = QVAlertButton::None;
    // Enter gives the harmless answer too (a question whose other answer deletes); otherwise Enter
    // presses the default button.
    bool harmlessIsDefault = false;
    bool modal = true;
    // Words of the message shown as a link, and what a click on them does.
    QString link;
    std::function<void()> linkActivated;
};

// Shows alerts. The application uses QVMessageBoxPresenter; tests put in scripted answers.
// A modal alert answers 1 for the default button, 0 for the alternate and -1 for the other; a
// non-modal one answers -1 at once. With two or three buttons Escape and closing the window give the
// request's harmless answer, never one that stops or deletes (an alternate "No" often does).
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
