#include "tests/support/NetworkTestSupport.h"

#include "tests/support/TestCertificates.h"
#include "common/account/User.h"
#include "common/account/UserIdentityProvider.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/platform/PropertyList.h"

#include <gtest/gtest.h>

namespace nettest {

namespace {
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// The log's folder is made first: a buffer written out where no folder is would be lost.
QString appInterfaceTrace(const TestBundle &bundle)
{
    const QString path = bundle.pathForKey(QStringLiteral("AppInterfaceTraceFilePath"));
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral(""), true);
    return readFile(path);
}

QString daemonTrace(const TestBundle &bundle)
{
    const QString path = bundle.pathForKey(QStringLiteral("DaemonTraceFilePath"));
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral(""), true);
    return readFile(path);
}

void writeProxySettings(const TestBundle &bundle, const QVariantMap &settings)
{
    QVariantMap stored = settings;
    if (stored.contains(QStringLiteral("ProxyPassword")))
        stored.insert(QStringLiteral("ProxyPassword"),
                      encryptedString(stored.value(QStringLiteral("ProxyPassword")).toString()));
    ASSERT_TRUE(PropertyList::write(bundle.pathForKey(QStringLiteral("ProxySetting")), stored));
}

QVariantMap proxySettings(int enable, quint16 port, const QString &user, const QString &password)
{
    QVariantMap settings{{QStringLiteral("ProxyEnable"), enable},
                         {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("ProxyPort"), QString::number(port)},
                         {QStringLiteral("ProxyAuthEnable"), user.isNull() ? 0 : 1}};
    if (!user.isNull()) {
        settings.insert(QStringLiteral("ProxyUserName"), user);
        settings.insert(QStringLiteral("ProxyPassword"), password);
    }
    return settings;
}

void installIdentity(const TestBundle &bundle, const char *commonName)
{
    const QByteArray identity =
        TestCertificates::makeIdentity(BuiltInSecrets::clientIdentityPassphrase().toUtf8(), commonName);
    QFile file(bundle.pathForKey(QStringLiteral("ClientIdentityFilePath")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(identity);
    file.close();
    User::sharedUser()->SaveCertificateIdentityData();
    UserIdentityProvider::install();
}

} // namespace nettest
