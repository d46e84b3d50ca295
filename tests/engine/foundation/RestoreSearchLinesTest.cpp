// The failure phrases a restore search looks for in every chunk of its engine's output.
#include "engine/foundation/RestoreSearchLines.h"

#include <gtest/gtest.h>

TEST(RestoreSearchLines, HardFailurePhrasesAreFoundInAnyCaseAsTheLowerCasedTextHasThem)
{
    const QList<std::pair<QString, bool>> cases = {
        {"[a.txt][1][4]\nQVORN Error: no such key\n", true},
        {"qvorn error:", true},
        {"Invalid Device ID", true},
        {"x FAILED TO GET THE DEVICE INFORMATION", true},
        {"Encryption verification failed\n", true},
        {"the device is deleted/removed.", true},
        {"device is deleted/removed", false},
        {"qvorn error", false},
        {"invalid  device id", false},
        {"", false},
        // The dotted capital I lowers to "i" and a combining dot, so it starts no phrase.
        {QString::fromUtf8("\u0130nvalid device id"), false},
        {QString::fromUtf8("\u00e9 invalid device id"), true},
    };
    for (const auto &[text, found] : cases) {
        EXPECT_EQ(RestoreSearchLines::holdsHardFailurePhrase(text), found) << text.toStdString();
        const QString lowered = text.toLower();
        EXPECT_EQ(lowered.contains(QLatin1String("qvorn error:")) ||
                      RestoreSearchLines::holdsDeviceFailurePhrase(lowered),
                  found)
            << text.toStdString();
    }
}
