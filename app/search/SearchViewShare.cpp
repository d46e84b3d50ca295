// The search view's web link to checked results.
#include "app/search/SearchViewController.h"

#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/platform/WebPageLauncher.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QMessageBox>

void SearchViewController::alert(const QString &text, const QString &title)
{
    mAlert.show(this, text, title);
}

void SearchViewController::openWebPage(const QUrl &page)
{
    if (mOpenWebPage) {
        mOpenWebPage(page);
        return;
    }
    // The link's page carries its token: it never lands silently nowhere.
    if (!WebPageLauncher::open(page))
        alert(WebPageLauncher::noBrowserText(page));
}

void SearchViewController::shareButton()
{
    QList<FileSystemNode> chosen;
    for (const FileSystemNode &item : mPager.results().items())
        if (mCheckedItems.contains(item.fullPath))
            chosen.append(item);
    shareItems(chosen);
}

void SearchViewController::shareItems(const QList<FileSystemNode> &chosen, bool fromMenu)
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
    // No token is asked for through a proxy that has not passed the service's check.
    if (!DomainResponseHandler::isValidResponse()) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            fromMenu ? QStringLiteral("Proxy Failure:Failed to get token while searching")
                     : QStringLiteral("Proxy Failure:Failed to get token while sharing"),
            true);
        return;
    }
    mShare.start(SearchShareRequest::shareForm(chosen, ZPUtilityBase::isDedupServer(), mRestoreNickName,
                                               mRestoreDeviceId));
}
