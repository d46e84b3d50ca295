#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "app/restapi/QuotaRequests.h"

#include <gtest/gtest.h>

TEST(QuotaRequests, FormsAndReplies)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    User *user = User::sharedUser();
    user->setUserName("Alice");
    user->setPassword("p&w");
    user->setWebServerAddress("web.example:8443");

    QuotaRequest rest(QuotaRequest::Kind::Rest);
    EXPECT_EQ(rest.requestForm(), "uid=alice&pwd=p%26w");
    // Without a stored web-server port the request goes to the web server's name.
    EXPECT_EQ(rest.requestURL(), "https://web.example:8443/vorn/getAccountQuota");
    EXPECT_EQ(rest.parseValidationOutput(R"(<root><quota totalquota="100" usedquota="5"/></root>)"),
              QVariantMap({{"totalquota", "100"}, {"usedquota", "5"}}));
    EXPECT_TRUE(rest.parseValidationOutput("<root/>").isEmpty());

    QuotaRequest cgi(QuotaRequest::Kind::UserDetails);
    EXPECT_EQ(cgi.requestForm(), "username=Alice&password=p%26w");
    EXPECT_TRUE(cgi.requestURL().endsWith("/cgi-bin/v1/user-details.cgi"));
    EXPECT_EQ(cgi.parseValidationOutput(R"(<user quota="100"/>)"),
              QVariantMap({{"totalquota", "100"}, {"usedquota", "(null)"}}));
}
