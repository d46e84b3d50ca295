// The password the engine asks the account service with is the one the user typed, whichever form
// of sign-in details the application left.
#include "tests/support/NetworkFixture.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/shell/AccountCredentialCheck.h"

#include <gtest/gtest.h>

TEST(AccountCredentialCheck, ThePasswordIsTheTypedOneInEveryFormOfSignInDetails)
{
    const QString account = QStringLiteral("zoe@example.com");
    const QString typed = QStringLiteral("zoe's pass");
    const struct {
        const char *form;
        QVariantMap details;
        std::optional<QString> expected;
    } cases[] = {
        // As the application's sign-in writes a storage-service account: both scrambled.
        {"storage service", {{"isVorn", true}, {"Username", account}, {"QuarvelUsername", account},
                             {"Password", encryptedString(typed)}, {"QuarvelPassword", encryptedString(typed)}}, typed},
        {"storage service, scrambled only under QuarvelPassword",
         {{"isVorn", true}, {"Username", account}, {"QuarvelPassword", encryptedString(typed)}}, typed},
        {"older account", {{"QuarvelUsername", account}, {"QuarvelPassword", encryptedString(typed)}}, typed},
        {"another account", {{"isVorn", true}, {"Username", "bob@example.com"}, {"Password", encryptedString(typed)}}, std::nullopt},
        {"no password", {{"isVorn", true}, {"Username", account}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(AccountCredentialCheck::passwordFor(c.details, account), c.expected);
    }
}

namespace {
const QString kAccount = QStringLiteral("zoe@example.com");
const QString kPassword = QStringLiteral("zoe's pass");

class AccountServiceReply : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        ASSERT_TRUE(service.addAccount(kAccount, kPassword));
    }
};
} // namespace

// Whoever answers in the account service's name is a peer: a reply built to make its reader
// expand entities or hold millions of entries gets a refusal that says the reply could not be
// read, and only the first element of a long reply is looked at.
TEST_F(AccountServiceReply, AHostileReplyIsRefusedWithWhyItCouldNotBeRead)
{
    QByteArray entities = "<!DOCTYPE tree [<!ENTITY a \"" + QByteArray(64, 'a') + "\">";
    for (char level = 'b'; level <= 'h'; ++level)
        entities += QByteArray("<!ENTITY ") + level + " \"" + QByteArray("&").append(char(level - 1)).append(';').repeated(16) + "\">";
    entities += "]><tree message=\"SUCCESS\" desc=\"&h;\"/>";
    struct Case {
        const char *name;
        QByteArray reply; // none: the service's own answer
        QString expected;
    };
    const QString unreadable = QStringLiteral("the account service's reply could not be read (");
    const QList<Case> cases{
        {"the service's own answer", {}, QString()},
        {"entities", entities, unreadable + QStringLiteral("line 1: refused: it declares an entity)")},
        {"a document type after the answer", "<tree message=\"SUCCESS\"/><!DOCTYPE tree>",
         unreadable + QStringLiteral("line 1: refused: it has a document type declaration, which this format never has)")},
        {"millions of text tokens", "<tree>" + QByteArray("<i>x</i>").repeated(500000) + "</tree>",
         unreadable + QStringLiteral("no element of it carries a result)")},
        {"an answer before millions of entries",
         "<tree message=\"FAILURE\" desc=\"first\">" + QByteArray("<item a=\"b\"/>").repeated(400000) + "</tree>",
         QStringLiteral("the account service refused the profile's sign-in details (first)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.reply.isEmpty())
            service.addFault({{"op", "webapi"},
                              {"path", "/cgi-bin/v1/user-details.cgi"},
                              {"action", "reply"},
                              {"text", QString::fromUtf8(c.reply)}});
        EXPECT_EQ(AccountCredentialCheck::refusalOf(kAccount, kPassword), c.expected);
    }
}
