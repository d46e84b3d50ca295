#pragma once

#include "app/shell/QVMainController.h"

// The pages of the account's lists in the main window: the search view, the trash view of
// standard accounts and the dedup trash view, each tied to the controller (alerts, the engine's
// log reports, the session bus's log notification) and handing its restores to the restore view.
class AccountListPages {
public:
    AccountListPages() = delete;
    static QVListPageParts searchPage(QVMainController &controller);
    static QVListPageParts trashPage(QVMainController &controller);
    static QVListPageParts dedupTrashPage(QVMainController &controller);
};
