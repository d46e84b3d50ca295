#pragma once

#include "ConsoleStandin.h"
#include "LoopbackService.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <memory>

// A stand-in service with its console side (announcing a 4-s idle timeout, so pings come every
// 2 s), one account, and an engine bundle whose remote-management port, token host, site and
// trusted authorities are that service's.
class ConsoleFixture : public ::testing::Test {
protected:
    static constexpr const char *kUser = "consoleuser";
    static constexpr const char *kPassword = "console-pass-1";

    void SetUp() override
    {
        service.setServeArguments({QStringLiteral("--console-timeout"), QStringLiteral("4")});
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(QLatin1String(kUser), QLatin1String(kPassword)));
        console = std::make_unique<ConsoleStandin>(service);
        ASSERT_NE(console->port(), 0);
        QVariantMap overrides = service.bundleOverrides();
        overrides.insert(QStringLiteral("RemoteManagePort"), QString::number(console->port()));
        const QVariantMap extra = extraOverrides();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            overrides.insert(it.key(), it.value());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        bundle->pathForKey(QStringLiteral("RemoteTraceFile"));
    }

    virtual QVariantMap extraOverrides() const { return {}; }

    int journalCount(const QString &path) const
    {
        int count = 0;
        for (const QVariantMap &entry : service.journal())
            count += entry.value(QStringLiteral("path")).toString() == path;
        return count;
    }

    LoopbackService service;
    std::unique_ptr<ConsoleStandin> console;
    std::unique_ptr<TestBundle> bundle;
};
