#include "app/settings/BandwidthSpeedTest.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/FileTransferRateData.h"
#include "common/utility/ZPSYNCParser.h"

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

// The rate without its four-character unit.
double number(const QString &rate)
{
    return rate.left(qMax<qsizetype>(0, rate.size() - 4)).toDouble();
}

} // namespace

QString BandwidthSpeedTest::speedText(const QString &rate)
{
    double value = number(rate);
    if (value <= 0)
        value = 1.0;
    double speed = 0;
    if (rate.contains(QStringLiteral("kb/s"), Qt::CaseInsensitive))
        speed = value * 8 / 1024;
    else if (rate.contains(QStringLiteral("mb/s"), Qt::CaseInsensitive))
        speed = value * 8;
    return localized("%1.2f Mb/sec").replace(QStringLiteral("%1.2f"), QString::number(speed, 'f', 2));
}

QString BandwidthSpeedTest::timePerGB(const QString &rate)
{
    double kilobytes = number(rate);
    if (rate.contains(QStringLiteral("mb/s"), Qt::CaseInsensitive))
        kilobytes *= 1024;
    const qint64 seconds = qint64(kilobytes > 0 ? 1048576 / kilobytes : 1048576);
    const qint64 hours = seconds / 3600, rest = seconds - hours * 3600, minutes = rest / 60, secs = rest - minutes * 60;
    const auto fill = [](const char *format, qint64 first, qint64 second = 0) {
        QString text = localized(format);
        text.replace(text.indexOf(QStringLiteral("%d")), 2, QString::number(first));
        return text.replace(QStringLiteral("%d"), QString::number(second));
    };
    if (seconds < 3600) {
        if (rest < 60)
            return fill("%d sec", secs);
        return secs != 0 ? fill("%d mins %d sec", minutes, secs) : fill("%d mins", minutes);
    }
    return rest < 60 ? fill("%d hours", hours) : fill("%d hours %d mins", hours, minutes);
}

QString BandwidthSpeedTest::timeText(const QString &rate, Direction direction)
{
    return localized("It will take ") + timePerGB(rate) +
           (direction == Direction::Upload ? localized(" to upload 1GB of data") : localized(" to download 1GB of data"));
}

QString BandwidthSpeedTest::errorMessage(const QString &errorText, const QString &webSite)
{
    if (errorText.contains(QStringLiteral("account is under maintenance")))
        return localized("Your account is under maintenance. Try later.");
    if (errorText.contains(QStringLiteral("encryption verification failed")))
        return localized("Enter a valid encryption Key");
    if (errorText.contains(QStringLiteral("@ERROR: protocol version mismatch")))
        return localized("You are currently using an older version of the application. Download and install the "
                         "latest version from ") +
               webSite;
    return localized("Unable to retrieve the information. Try later.");
}

QString BandwidthSpeedTest::lastRate(const QString &output)
{
    QString rate;
    FileTransferRateData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (ZPSYNCParser::ParseLineStr(line, &record, 5) == 0 && !record.FileTransferRate().isEmpty())
            rate = record.FileTransferRate();
    return rate;
}

QStringList BandwidthSpeedTest::arguments(Direction direction, const Account &account)
{
    const QString target = QStringLiteral("%1@%2::home/").arg(account.userName.toLower(), account.storageServer);
    const QString password = QStringLiteral("--password-file=") + account.encodedPassword;
    const QString key = QStringLiteral("--pvt-key=") + account.encodedPrivateKey;
    if (direction == Direction::Upload)
        return {QStringLiteral("--encode"), password, QStringLiteral("--xml-output"), key, QStringLiteral("--trf-uprate"),
                account.portArgument, target};
    return {QStringLiteral("--xml-output"), QStringLiteral("--encode"), key, account.portArgument, password,
            QStringLiteral("--trf-downrate"), target};
}
