#include "tests/standins/StandinSignedInAccount.h"

#include "tests/support/TestFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>

namespace {

testing::AssertionResult succeeded(const StandinHarness::EngineRun &run, const char *what)
{
    if (run.exitCode == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << " ended with " << run.exitCode << ": "
                                       << run.errText().toStdString();
}

} // namespace

testing::AssertionResult StandinSignedInAccount::signIn()
{
    if (!h.startService())
        return testing::AssertionFailure() << "the service stand-in did not start";
    h.createAccount("alice", "pw");
    QFile secret(h.secretFile("pw.enc", "pw"));
    if (!secret.open(QIODevice::ReadOnly))
        return testing::AssertionFailure() << "no encoded password file";
    User *user = User::sharedUser();
    user->setUserName("Alice");
    user->setVornServerIP("127.0.0.1");
    user->setServerIP("127.0.0.1");
    user->setPort(QString("--port=%1").arg(h.port()));
    user->setEncodedPwd(QString::fromUtf8(secret.readAll()));
    user->setEncodedPvtKey(QString());
    user->setVornUser(true);
    ZPUtilityBase::setUserTypeWithDedupState(false);
    return testing::AssertionSuccess();
}

void StandinSignedInAccount::signOut()
{
    QDir(QVSupportFileManager::secretFolderPath()).removeRecursively();
}

QStringList StandinSignedInAccount::account() const
{
    return {QString("--port=%1").arg(h.port()), "alice@127.0.0.1::home/"};
}

testing::AssertionResult StandinSignedInAccount::backup(const QStringList &names, const QByteArray &text)
{
    const QString src = h.path("src");
    for (const QString &name : names)
        TestFiles::write(src + name, text.isEmpty() ? name.toUtf8() : text);
    return succeeded(h.runEngine(QStringList{"--files-from=" + h.writeList("list", names), "--relative",
                                             "--xml-output", "--encode", "--password-file=" + h.path("pw.enc"), src}
                                 + account()),
                     "the backup");
}

testing::AssertionResult StandinSignedInAccount::trash(const QStringList &names)
{
    if (testing::AssertionResult backedUp = backup(names); !backedUp)
        return backedUp;
    return succeeded(h.runEngine(QStringList{"--delete-items", "--no-relative", "--encode",
                                             "--password-file=" + h.path("pw.enc"),
                                             "--files-from=" + h.writeList("Delete_0", names)}
                                 + account()),
                     "the delete");
}

int StandinSignedInAccount::putBackDirectly(const QString &path)
{
    return h.runEngine(QStringList{"--encode", "--password-file=" + h.path("pw.enc"), "--xml-output",
                                   "--moveto-original", "--no-relative",
                                   "--files-from=" + h.writeList("Move_0", {path})}
                       + account())
        .exitCode;
}
