#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The desktop's alert box for both applications. A question of several buttons names its harmless
// answer (`escapeButton`): Escape and the window's close box give exactly that answer, so a question
// whose other answer stops, deletes or disables never takes it from a stray key. A question that names
// none answers only to a click. A single button (an acknowledgement) also answers to Escape and to
// closing the window.
class AlertBox {
public:
    struct Options {
        QString title;
        QString message;
        QMessageBox::Icon icon = QMessageBox::Information;
        // In order; an empty title shows no button.
        QStringList buttons;
        // The index in `buttons` of the one Enter presses; the first shown when it names none.
        int defaultButton = 0;
        // The index in `buttons` of the answer that changes nothing, given by Escape and by closing
        // the window; -1 when only a click answers.
        int escapeButton = -1;
        QWidget *parent = nullptr;
        // A box that is not modal is shown and left to its user; it answers -1 at once.
        bool modal = true;
        // Words of the message drawn as a link; a click on them calls `linkActivated` and leaves
        // the box open, so the link never stands for an answer.
        QString link;
        std::function<void()> linkActivated;
    };

    // The index in `buttons` of the clicked one, or -1 when none was.
    static int run(const Options &options);
    // The box shown and left to its user, blocking no other window; it deletes itself when closed.
    static QMessageBox *show(const Options &options);
};
