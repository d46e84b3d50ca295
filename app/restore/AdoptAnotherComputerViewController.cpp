#include "restore/AdoptAnotherComputerViewController.h"

#include "platform/ZPLocalizedString.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}
} // namespace

AdoptAnotherComputerViewController::AdoptAnotherComputerViewController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AdoptAnotherComputerViewController"));
    setWindowTitle(ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    auto *layout = new QVBoxLayout(this);
    mTitle = new QLabel(this);
    QFont bold = mTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    mTitle->setFont(bold);
    mMessage = new QLabel(this);
    mMessage->setWordWrap(true);
    mMessage->setMinimumWidth(380);
    mNickname = new QLineEdit(this);
    mNickname->setMaxLength(64);
    mButton = new QPushButton(this);
    mButton->setDefault(true);
    layout->addWidget(mTitle);
    layout->addWidget(mMessage);
    layout->addWidget(mNickname);
    layout->addWidget(mButton, 0, Qt::AlignRight);
    connect(mButton, &QPushButton::clicked, this, [this] {
        if (mKind == Kind::NicknameTaken) {
            const QString name = mNickname->text().trimmed();
            if (name.isEmpty())
                return;
            emit nicknameChosen(name);
        }
        accept();
    });
}

void AdoptAnotherComputerViewController::present(Kind kind, const QString &title, const QString &message, bool asksName)
{
    mKind = kind;
    mTitle->setText(title);
    mMessage->setText(message);
    mNickname->setVisible(asksName);
    mButton->setText(asksName ? localized("Try Again") : localized("OK"));
    adjustSize();
    show();
    raise();
}

void AdoptAnotherComputerViewController::updateSuccessAdoptionWindow()
{
    present(Kind::Adopted, localized("Computer adopted"),
            localized("This computer has taken the place of the computer you chose. Its backups go on from "
                      "where that computer's left off."),
            false);
}

void AdoptAnotherComputerViewController::adoptFailureWindowWithErrorMessage(const QString &message)
{
    present(Kind::AdoptFailed, localized("Unable to adopt the computer"), message, false);
}

void AdoptAnotherComputerViewController::updateSuccessWindow(const QString &nickname)
{
    present(Kind::Added, localized("Computer added"),
            localized("This computer has been added to your account as \"%1\".").arg(nickname), false);
}

void AdoptAnotherComputerViewController::linkCreateFailureWindowWithErrorMessage(const QString &message)
{
    present(Kind::AddFailed, localized("Unable to add this computer"), message, false);
}

void AdoptAnotherComputerViewController::updateFailureNicknameWindow(const QString &nickname)
{
    mNickname->setText(nickname);
    present(Kind::NicknameTaken, localized("Choose another computer name"),
            localized("A computer named \"%1\" already exists in your account. Enter another name for this "
                      "computer.")
                .arg(nickname),
            true);
    mNickname->selectAll();
    mNickname->setFocus();
}
