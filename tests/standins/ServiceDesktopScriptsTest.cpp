#include "tests/support/NetworkFixture.h"

#include "common/network/URLConnection.h"
#include "common/network/URLError.h"
#include "common/network/URLResponse.h"
#include "common/script/ScriptController.h"

// The desktop application's scripts: the server address names the storage port, the upgrade
// token needs the account's password, the two acknowledgements answer success.
class ServiceDesktopScripts : public NetworkFixture {
protected:
    QString send(const QString &path, const QByteArray &body)
    {
        URLConnection connection(post(path, body));
        URLResponse response;
        URLError error;
        return QString::fromUtf8(
            connection.sendSynchronousRequest(post(path, body), &response, &error).value_or(""));
    }
};

TEST_F(ServiceDesktopScripts, AnswerTheDesktopApplication)
{
    ASSERT_TRUE(service.addAccount("d@example.com", "pw"));
    const QString port = QString::number(service.port());
    const QString address = send("/vorn/getServerAddress", "uid=d%40example.com&pwd=pw");
    EXPECT_TRUE(address.contains("vornsrvrport=\"" + port + "\"")) << address.toStdString();
    EXPECT_TRUE(address.contains("vornwebsrvrport=\"" + port + "\"")) << address.toStdString();

    EXPECT_TRUE(send("/quarvel/desktop/getToken", "uid=d%40example.com&pwd=pw&op_type=upgrade")
                    .startsWith("SUCCESS:"));
    EXPECT_TRUE(send("/quarvel/desktop/getToken", "uid=d%40example.com&pwd=no&op_type=upgrade")
                    .startsWith("FAILURE"));
    EXPECT_TRUE(send("/cgi-bin/update_user_device_info.cgi", "username=d").contains("SUCCESS"));
    EXPECT_TRUE(send("/cgi-bin/recalculate_mac.cgi", "USER=d&PASSWD=pw").contains("SUCCESS"));
    EXPECT_EQ(received("/cgi-bin/recalculate_mac.cgi"), 1);
}
