#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in panel the main window shows in its sign-in slot: account, password, the private
// key once the account asks for it, and remember-me.
class QVLoginPanel : public QWidget {
    Q_OBJECT

public:
    explicit QVLoginPanel(QWidget *parent = nullptr);

    void setUserName(const QString &name);
    void showPrivateKeyField();
    void setMessage(const QString &text);
    void setBusy(bool busy);
    // Empties the secret fields (after a sign-in or a sign-out).
    void clearSecrets();

    QLineEdit *userField() const { return mUser; }
    QLineEdit *passwordField() const { return mPassword; }
    QLineEdit *privateKeyField() const { return mPrivateKey; }
    QCheckBox *rememberBox() const { return mRemember; }
    QPushButton *signInButton() const { return mSignIn; }
    QLabel *messageLabel() const { return mMessage; }

signals:
    void signInRequested(const QString &user, const QString &password, const QString &privateKey,
                         bool rememberMe);

protected:
    // Each time the panel comes up (the start, a sign-out) the first field still to fill takes
    // the keyboard, so what the user types lands in it.
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *mUser;
    QLineEdit *mPassword;
    QLineEdit *mPrivateKey;
    QCheckBox *mRemember;
    QPushButton *mSignIn;
    QLabel *mMessage;
};
