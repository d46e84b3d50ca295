// The search view's web link to checked results.
#include "search/SearchViewController.h"

#include "account/User.h"
#include "platform/ZPLocalizedString.h"
#include "utility/ZPUtilityBase.h"

#include <QMessageBox>

void SearchViewController::alert(const QString &text)
{
    if (mAlert)
        mAlert(text);
    else
        QMessageBox::information(this, ZPLocalizedString(QStringLiteral("ApplicationFullName")), text);
}

void SearchViewController::shareButton()
{
    QList<FileSystemNode> chosen;
    for (const FileSystemNode &item : mPager.results().items())
        if (mCheckedItems.contains(item.fullPath))
            chosen.append(item);
    shareItems(chosen);
}

void SearchViewController::shareItems(const QList<FileSystemNode> &chosen)
{
    if (!User::sharedUser()->isDefaultKey()) {
        alert(QStringLiteral("Your account has been configured with a private encryption key.\n"
                             "File/folder sharing is allowed only for a default key account."));
        return;
    }
    if (chosen.isEmpty()) {
        alert(QStringLiteral("Select file(s)/folder(s) to share"));
        return;
    }
    mShare.start(SearchShareRequest::shareForm(chosen, ZPUtilityBase::isDedupServer(), mRestoreNickName,
                                               mRestoreDeviceId));
}
