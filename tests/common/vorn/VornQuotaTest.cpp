#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/VornOperationTestAccess.h"

#include "common/vorn/VornQuotaController.h"

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

struct QuotaView : VornQuotaControllerDelegate {
    void VornQuotaCalculationDidFinishSuccessfully(VornQuotaController &, const QVariantMap &output) override
    {
        events.append("success");
        answer = output;
    }
    void VornQuotaCalculationDidFailWithError(const QString &message, VornQuotaController &) override
    {
        events.append(message.isNull() ? QStringLiteral("fail:(none)") : "fail:" + message);
    }
    QStringList events;
    QVariantMap answer;
};

class VornQuota : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    // An engine that fails (prints "error") for its first `failures` runs, then prints the lines.
    QString engine(int failures, const QStringList &lines, const QStringList &errors = {})
    {
        const QString counter = world.h.path(QStringLiteral("counter%1").arg(++engines));
        return world.fakeEngine(lines, errors, 0,
                                QStringLiteral("n=$(/bin/cat '%1' 2>/dev/null || echo 0); n=$((n+1)); "
                                               "echo $n > '%1'; if [ $n -le %2 ]; then echo 'qvorn error: x'; "
                                               "exit 5; fi")
                                    .arg(counter)
                                    .arg(failures));
    }
    void run(VornQuotaController &op, const QString &executor, const QString &type = QString())
    {
        view.events.clear();
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(executor);
        op.setDelegate(&view);
        op.setCommandType(type);
        op.runCalQuota();
        ASSERT_TRUE(waitFor([this] { return !view.events.isEmpty(); }));
    }

    VornWorld world;
    QuotaView view;
    int engines = 0;
};

} // namespace

TEST_F(VornQuota, FailedRunsRepeatLiveUpToThreeTimes)
{
    const QString good = R"(<item quota_used="2048 bytes" files_count="2" totalquota="1073741824"/>)";
    VornQuotaController recovered;
    run(recovered, engine(3, {good}), "FromFile");
    EXPECT_EQ(view.events, QStringList({"success"}));
    EXPECT_EQ(recovered.runCount(), 4);
    EXPECT_EQ(recovered.retryCountValue(), 0);
    // The repeats are live runs; the used quota of a quota-file request is still cut at its blank.
    EXPECT_TRUE(VornOperationTestAccess::startedArguments(recovered).contains("--get-quota"));
    EXPECT_EQ(view.answer, QVariantMap({{"totalquota", "1073741824"}, {"usedquota", "2048"}, {"filecount", "2"}}));

    VornQuotaController failing;
    run(failing, engine(10, {good}));
    EXPECT_EQ(view.events, QStringList({"fail:qvorn error: x\n"}));
    EXPECT_EQ(failing.runCount(), 4);

    // Nothing but the connection line is a failed run too.
    VornQuotaController connecting;
    run(connecting, world.fakeEngine({"connection established"}, {}));
    EXPECT_EQ(connecting.runCount(), 4);
}

TEST_F(VornQuota, OutputFormsAndEmptyOutputs)
{
    EXPECT_EQ(VornQuotaController::quotaFromOutput("<item quota_used=\"5\"\n totalquota=\"9\"/>\n", false),
              QVariantMap({{"totalquota", "9"}, {"usedquota", "5"}, {"filecount", ""}}));
    EXPECT_EQ(VornQuotaController::quotaFromOutput("[100][3]\n", false),
              QVariantMap({{"totalquota", ""}, {"usedquota", "100"}, {"filecount", "3"}}));

    const std::pair<QStringList, QString> cases[] = {
        {{"account is under maintenance"}, "fail:account is under maintenance"},
        {{"Account is under maintenance"}, "fail:(none)"},
        {{"encryption verification failed"}, "fail:encryption verification failed"},
    };
    for (const auto &[errors, event] : cases) {
        VornQuotaController op;
        run(op, world.fakeEngine({}, errors));
        EXPECT_EQ(view.events, QStringList({event}));
        EXPECT_EQ(op.runCount(), 1);
    }
}
