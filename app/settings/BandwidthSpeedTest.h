#pragma once

#include <QString>
#include <QStringList>

// What the bandwidth speed test shows of a transfer-engine run: the speed and the time to move
// one gigabyte from its rate text ("512.00kb/s", "2.00mb/s"), the message for a failed run, and
// the engine's arguments for an upload or a download test.
class BandwidthSpeedTest {
public:
    enum class Direction { Upload, Download };

    struct Account {
        QString userName, encodedPassword, encodedPrivateKey, portArgument, storageServer;
    };

    // "%1.2f Mb/sec" of the rate in megabits per second; a rate of 0 or less counts as 1.
    static QString speedText(const QString &rate);
    // "%d mins %d sec" and its kin: the time 1 GiB takes at the rate.
    static QString timePerGB(const QString &rate);
    // "It will take <time> to upload 1GB of data".
    static QString timeText(const QString &rate, Direction direction);
    // The message of a failed run, by what the engine's error text says.
    static QString errorMessage(const QString &errorText, const QString &webSite);
    // The last rate of the engine's output; empty when no line carries one.
    static QString lastRate(const QString &output);
    static QStringList arguments(Direction direction, const Account &account);
};
