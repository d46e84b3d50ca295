#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The windows that report the result of adopting an existing computer of a dedup account or of
// adding this one as a new computer: adopted, adopt failed, added, add failed, and the request for
// another computer name when the one given is taken. One window, whose content is the latest
// result; it closes with its button. Before any result it is the adopt-or-create window: this
// computer is not a device of the account, so it either takes over one of the account's computers
// or is added as a new one under a name.
class AdoptAnotherComputerViewController : public QDialog {
    Q_OBJECT

public:
    enum class Kind { None, AdoptOrCreate, Adopted, AdoptFailed, Added, AddFailed, NicknameTaken };

    explicit AdoptAnotherComputerViewController(QWidget *parent = nullptr);

    // The account's computers, {device id, nickname}, that this one may adopt.
    void setListOfDevices(const QList<QPair<QString, QString>> &devices);
    // Fills the list from the devices set and shows the adopt-or-create window.
    void reloadData();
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
    QListWidget *deviceList() const { return mDeviceList; }
    QPushButton *adoptButton() const { return mAdoptButton; }

signals:
    // The user chose another computer name after the first was taken.
    void nicknameChosen(const QString &nickname);
    // The user chose to take over the account's computer `deviceId`.
    void adoptChosen(const QString &deviceId, const QString &nickname);

private:
    void present(Kind kind, const QString &title, const QString &message, bool asksName);
    void updateAdoptButton();

    Kind mKind = Kind::None;
    QLabel *mTitle;
    QLabel *mMessage;
    QLineEdit *mNickname;
    QPushButton *mButton;
    QListWidget *mDeviceList;
    QPushButton *mAdoptButton;
    QList<QPair<QString, QString>> mDevices;
};
