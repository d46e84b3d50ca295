#pragma once

#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/UserTestAccess.h"
#include "tests/support/ZPBackupProgressLoggerTestAccess.h"
#include "common/network/URLExchange.h"
#include "common/network/URLRequest.h"

#include <gtest/gtest.h>

#include <memory>

// A running stand-in service and a bundle whose hosts, trusted authorities and pinned root are
// that service's.
class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        QVariantMap overrides = service.bundleOverrides();
        const QVariantMap extra = extraOverrides();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            overrides.insert(it.key(), it.value());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, overrides);
        // The logs' folder, as an installation has it.
        bundle->pathForKey("AppInterfaceTraceFilePath");
        // Trace lines an earlier case left in the logger's buffer would land in this case's logs;
        // its kind stays that of the program's first case.
        ZPBackupProgressLoggerTestAccess::empty();
    }

    // An identity a case installed (installIdentity) goes with it: the account record's copy and
    // the exchanges' provider, which a program installs once at start.
    void TearDown() override
    {
        URLExchange::setIdentityProvider(nullptr);
        UserTestAccess::reset();
    }

    // Further configuration values of a test (made before the bundle, so before any lookup).
    virtual QVariantMap extraOverrides() const { return {}; }

    URLRequest post(const QString &path, const QByteArray &body = {}) const
    {
        URLRequest request(QUrl(service.url() + path), 20);
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
        request.setHTTPBody(body);
        return request;
    }

    // How many times the service received the path.
    int received(const QString &path) const
    {
        int count = 0;
        for (const QVariantMap &entry : service.journal())
            count += entry.value(QStringLiteral("path")).toString() == path;
        return count;
    }

    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
};
