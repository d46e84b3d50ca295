#include "app/restore/AdoptAnotherComputerViewController.h"

#include "common/platform/ZPLocalizedString.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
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
    mDeviceList = new QListWidget(this);
    mDeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    mAdoptButton = new QPushButton(localized("Adopt"), this);
    // Adopting replaces another computer: it takes a click, never the Return key.
    mAdoptButton->setAutoDefault(false);
    layout->addWidget(mTitle);
    layout->addWidget(mMessage);
    layout->addWidget(mDeviceList);
    layout->addWidget(mNickname);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mAdoptButton);
    buttons->addWidget(mButton);
    layout->addLayout(buttons);
    connect(mButton, &QPushButton::clicked, this, [this] {
        if (mKind == Kind::NicknameTaken || mKind == Kind::AdoptOrCreate) {
            const QString name = mNickname->text().trimmed();
            if (name.isEmpty())
                return;
            emit nicknameChosen(name);
        }
        accept();
    });
    connect(mDeviceList, &QListWidget::itemSelectionChanged, this, &AdoptAnotherComputerViewController::updateAdoptButton);
    connect(mAdoptButton, &QPushButton::clicked, this, [this] {
        const int row = mDeviceList->currentRow();
        if (mKind != Kind::AdoptOrCreate || row < 0 || row >= mDevices.size() || !mDeviceList->currentItem()->isSelected())
            return;
        const QPair<QString, QString> device = mDevices.at(row);
        accept();
        emit adoptChosen(device.first, device.second);
    });
    mDeviceList->hide();
    mAdoptButton->hide();
}

void AdoptAnotherComputerViewController::setListOfDevices(const QList<QPair<QString, QString>> &devices)
{
    mDevices = devices;
}

void AdoptAnotherComputerViewController::reloadData()
{
    mDeviceList->clear();
    for (const auto &device : mDevices)
        mDeviceList->addItem(device.second.isEmpty() ? device.first : device.second);
    mNickname->clear();
    present(Kind::AdoptOrCreate, localized("This computer is not part of your account"),
            mDevices.isEmpty()
                ? localized("Enter a name to add this computer to your account.")
                : localized("Choose the computer this one replaces and click Adopt: its backups go on from this "
                            "computer. Or enter a name to add this computer to your account as a new one."),
            true);
    mButton->setText(localized("Add Computer"));
    mNickname->setPlaceholderText(localized("Computer name"));
}

void AdoptAnotherComputerViewController::updateAdoptButton()
{
    const QListWidgetItem *item = mDeviceList->currentItem();
    mAdoptButton->setEnabled(item && item->isSelected());
}

void AdoptAnotherComputerViewController::present(Kind kind, const QString &title, const QString &message, bool asksName)
{
    mKind = kind;
    mTitle->setText(title);
    mMessage->setText(message);
    mNickname->setVisible(asksName);
    const bool choosing = kind == Kind::AdoptOrCreate;
    mDeviceList->setVisible(choosing && !mDevices.isEmpty());
    mAdoptButton->setVisible(choosing && !mDevices.isEmpty());
    if (choosing)
        updateAdoptButton();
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
