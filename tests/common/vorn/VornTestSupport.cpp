#include "tests/common/vorn/VornTestSupport.h"

#include "tests/support/EngineRelaunchRuleTestAccess.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/runner/EngineRelaunchRule.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vorntest {

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

VornWorld::VornWorld(int accountType)
{
    if (!h.startService())
        return;
    h.createAccount(QStringLiteral("alice"), QStringLiteral("pw"), accountType);
    qvornutil = StandinHarness::binary(QStringLiteral("qvornutil"));
    QFile secret(h.secretFile(QStringLiteral("pw.enc"), QStringLiteral("pw")));
    if (!secret.open(QIODevice::ReadOnly))
        return;
    User *user = User::sharedUser();
    user->setUserName(QStringLiteral("Alice"));
    user->setVornServerIP(QStringLiteral("127.0.0.1"));
    user->setServerIP(QStringLiteral("127.0.0.1"));
    user->setPort(QStringLiteral("--port=%1").arg(h.port()));
    user->setEncodedPwd(QString::fromUtf8(secret.readAll()));
    user->setEncodedPvtKey(QString());
    user->setIsNewDBVornUser(false);
    ZPUtilityBase::setUserTypeWithDedupState(false);
    EngineRelaunchRuleTestAccess::setRetryPort(h.port());
    mReady = true;
}

VornWorld::~VornWorld()
{
    EngineRelaunchRuleTestAccess::setRetryPort(EngineRelaunchRule::kRetryPort);
    ZPUtilityBase::setUserTypeWithDedupState(false);
    QDir(QVSupportFileManager::secretFolderPath()).removeRecursively();
}

int VornWorld::backup(const QStringList &names, const QString &contentSuffix)
{
    const QString src = h.path(QStringLiteral("src"));
    for (const QString &name : names)
        TestFiles::write(src + name, (name + contentSuffix).toUtf8());
    const auto run = h.runEngine(
        {QStringLiteral("--files-from=") + h.writeList(QStringLiteral("list"), names),
         QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
         QStringLiteral("--password-file=") + h.path(QStringLiteral("pw.enc")), src,
         QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("alice@127.0.0.1::home/")});
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    return run.exitCode;
}

QString VornWorld::fakeEngine(const QStringList &outLines, const QStringList &errorLines, int exitStatus,
                              const QString &first)
{
    const QString dir = h.path(QStringLiteral("fake%1").arg(++mScripts));
    QDir().mkpath(dir);
    const auto dump = [&dir](const QString &name, const QStringList &lines) {
        QFile file(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
        if (!lines.isEmpty())
            file.write("\n");
        return file.fileName();
    };
    const QString out = dump(QStringLiteral("out"), outLines);
    const QString err = dump(QStringLiteral("err"), errorLines);
    const QString script = dir + QStringLiteral("/engine");
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\n%4\n/bin/cat '%1'\n/bin/cat '%2' >&2\nexit %3\n")
                   .arg(out, err)
                   .arg(exitStatus)
                   .arg(first)
                   .toUtf8());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

QStringList VornWorld::secretFiles()
{
    return QDir(QVSupportFileManager::secretFolderPath()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace vorntest
