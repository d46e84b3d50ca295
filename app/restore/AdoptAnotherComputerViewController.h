#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The windows that report the result of adopting an existing computer of a dedup account or of
// adding this one as a new computer: adopted, adopt failed, added, add failed, and the request for
// another computer name when the one given is taken. One window, whose content is the latest
// result; it closes with its button.
class AdoptAnotherComputerViewController : public QDialog {
    Q_OBJECT

public:
    enum class Kind { None, Adopted, AdoptFailed, Added, AddFailed, NicknameTaken };

    explicit AdoptAnotherComputerViewController(QWidget *parent = nullptr);

    void updateSuccessAdoptionWindow();
    void adoptFailureWindowWithErrorMessage(const QString &message);
    void updateSuccessWindow(const QString &nickname);
    void linkCreateFailureWindowWithErrorMessage(const QString &message);
    void updateFailureNicknameWindow(const QString &nickname);

    Kind kind() const { return mKind; }
    QLabel *titleLabel() const { return mTitle; }
    QLabel *messageLabel() const { return mMessage; }
    QLineEdit *nicknameField() const { return mNickname; }
    QPushButton *button() const { return mButton; }

signals:
    // The user chose another computer name after the first was taken.
    void nicknameChosen(const QString &nickname);

private:
    void present(Kind kind, const QString &title, const QString &message, bool asksName);

    Kind mKind = Kind::None;
    QLabel *mTitle;
    QLabel *mMessage;
    QLineEdit *mNickname;
    QPushButton *mButton;
};
