#include "tests/engine/shell/ShellFixture.h"

#include "engine/shell/EngineParts.h"

using namespace shelltest;

namespace {

// The re-index request reaches the listing upkeep of the engine as production wires it, and its
// answer comes back on the sender's own connection only.
TEST_F(ShellTest, ALocalReIndexRequestIsAnsweredOnTheSendersConnection)
{
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    Client sender(production.listeningPort());
    Client other(production.listeningPort());
    sender.send("StopLocalReIndexDatabase", QVariantMap{{"Profile", selfName()}});
    sender.send("LocalReIndexDatabase", QVariantMap{{"Profile", selfName()}});
    ASSERT_TRUE(sender.waitForFrames(1));
    ASSERT_TRUE(shelltest::drained(production, sender));
    ASSERT_TRUE(shelltest::drained(production, other));
    const QList<QVariantMap> frames = sender.frames();
    ASSERT_EQ(frames.size(), 1) << "a stop with nothing running answers nothing";
    EXPECT_EQ(frames.first().value("type").toString(), "LocalReIndexDatabase");
    const QVariantMap data = frames.first().value("data").toMap();
    EXPECT_EQ(data.value("State").toString(), "Failed");
    EXPECT_EQ(data.value("Profile").toString(), selfName());
    EXPECT_EQ(data.value("Error").toString(), "the message names no account");
    EXPECT_TRUE(other.frames().isEmpty());
}

} // namespace
