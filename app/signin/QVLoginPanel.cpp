#include "app/signin/QVLoginPanel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

QVLoginPanel::QVLoginPanel(QWidget *parent)
    : QWidget(parent), mUser(new QLineEdit(this)), mPassword(new QLineEdit(this)),
      mPrivateKey(new QLineEdit(this)), mRemember(new QCheckBox(tr("Remember me"), this)),
      mSignIn(new QPushButton(tr("Sign In"), this)), mMessage(new QLabel(this))
{
    setObjectName(QStringLiteral("loginPanel"));
    mPassword->setEchoMode(QLineEdit::Password);
    mPrivateKey->setEchoMode(QLineEdit::Password);
    mUser->setPlaceholderText(tr("Email address"));
    mPassword->setPlaceholderText(tr("Password"));
    mPrivateKey->setPlaceholderText(tr("Private key"));
    mPrivateKey->hide();
    mRemember->setChecked(true);
    mMessage->setWordWrap(true);
    mSignIn->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(mUser);
    form->addRow(mPassword);
    form->addRow(mPrivateKey);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mRemember);
    layout->addWidget(mSignIn);
    layout->addWidget(mMessage);
    layout->addStretch();

    const auto request = [this] {
        emit signInRequested(mUser->text(), mPassword->text(), mPrivateKey->text(), mRemember->isChecked());
    };
    connect(mSignIn, &QPushButton::clicked, this, request);
    connect(mPassword, &QLineEdit::returnPressed, this, request);
    connect(mPrivateKey, &QLineEdit::returnPressed, this, request);
}

void QVLoginPanel::setUserName(const QString &name)
{
    mUser->setText(name);
}

void QVLoginPanel::showPrivateKeyField()
{
    mPrivateKey->show();
    mPrivateKey->setFocus();
}

void QVLoginPanel::setMessage(const QString &text)
{
    mMessage->setText(text);
}

void QVLoginPanel::setBusy(bool busy)
{
    mSignIn->setEnabled(!busy);
    mUser->setEnabled(!busy);
    mPassword->setEnabled(!busy);
    mPrivateKey->setEnabled(!busy);
}

void QVLoginPanel::clearSecrets()
{
    mPassword->clear();
    mPrivateKey->clear();
}

void QVLoginPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    QLineEdit *next = mUser;
    if (!mUser->text().isEmpty())
        next = mPassword->text().isEmpty() || mPrivateKey->isHidden() ? mPassword : mPrivateKey;
    next->setFocus(Qt::OtherFocusReason);
}
