#include "app/foundation/ServiceWebPage.h"

#include "tests/support/TestBundle.h"
#include "common/platform/ZPLocalizedString.h"

#include <gtest/gtest.h>


// The pages the views open keep the site's scheme, host and port and take their own path and
// query; what the site's address carries beyond its host is not kept.
TEST(ServiceWebPage, PagesOfTheConfiguredSite)
{
    const struct {
        const char *site;
        QUrl (*page)();
        const char *expected;
    } cases[] = {
        {"https://127.0.0.1:8444", &ServiceWebPage::restoreHelp, "https://127.0.0.1:8444/help/Mac/restore.htm"},
        {"https://127.0.0.1:8444", &ServiceWebPage::localBackupHelp,
         "https://127.0.0.1:8444/help/Mac/local_backup.htm"},
        {"https://127.0.0.1:8444", &ServiceWebPage::syncHelp, "https://127.0.0.1:8444/help/Mac/sync.htm"},
        {"https://127.0.0.1:8444/old/page?x=1#top", &ServiceWebPage::restoreHelp,
         "https://127.0.0.1:8444/help/Mac/restore.htm"},
        {"https://127.0.0.1:8444", [] { return ServiceWebPage::url("/online-file-sync.htm", "frm=syncpop"); },
         "https://127.0.0.1:8444/online-file-sync.htm?frm=syncpop"},
        // No usable site in the table: the public site.
        {"", &ServiceWebPage::restoreHelp, "https://www.quarvel.com/help/Mac/restore.htm"},
        {"not a site", &ServiceWebPage::syncHelp, "https://www.quarvel.com/help/Mac/sync.htm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site);
        TestBundle bundle(MainBundle::Application::Windowed, {{"WebSiteURL", QString::fromUtf8(c.site)}});
        reloadZPLocalizedStringTable();
        EXPECT_EQ(c.page(), QUrl(QString::fromUtf8(c.expected)));
    }
    reloadZPLocalizedStringTable();
}
