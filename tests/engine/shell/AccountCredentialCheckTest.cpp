// The password the engine asks the account service with is the one the user typed, whichever form
// of sign-in details the application left.
#include "categories/ZephaneExtension.h"
#include "shell/AccountCredentialCheck.h"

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
