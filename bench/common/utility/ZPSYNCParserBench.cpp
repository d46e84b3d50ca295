// Reading a transfer engine's output: parsing every line into a record against merely
// splitting the same bytes into lines.

#include "common/platform/MainBundle.h"
#include "common/utility/DataHandler.h"
#include "common/utility/ZPSYNCParser.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>

namespace {
constexpr int kLineCount = 200000;
constexpr int kTransferType = 0;

// Keeps the fields of a transfer progress line, as the transfer records do.
class TransferRecord : public DataHandler {
public:
    void ClearData() override
    {
        for (QString &field : mFields)
            field.clear();
    }
    void Data(QStringView value, QStringView key) override
    {
        for (size_t i = 0; i < kKeys.size(); ++i) {
            if (key == kKeys[i]) {
                mFields[i] = value.toString();
                return;
            }
        }
    }

private:
    static constexpr std::array<QStringView, 13> kKeys = {
        u"offset",      u"size",     u"tottrf_sz", u"tot_sz", u"cum_size", u"per",  u"rate_trf",
        u"remain_time", u"trf_type", u"folder_id", u"mpc",    u"enc_name", u"fname"};
    std::array<QString, 13> mFields;
};

QByteArray generateOutput()
{
    std::mt19937 random(20240611);
    const std::array<const char *, 6> folders = {"/home/ann/Documents/Projects/Quarterly reports",
                                                 "/home/ann/Pictures/2023/Trip & Friends",
                                                 "/home/ann/Music/Albums/Die Ärzte",
                                                 "/home/ann/src/backup-client/build/objects",
                                                 "/home/ann/Desktop",
                                                 "/home/ann/Documents/Taxes [2022]"};
    const std::array<const char *, 5> names = {"report", "IMG_", "track ", "object_", "notes"};
    const std::array<const char *, 5> extensions = {".pdf", ".JPG", ".flac", ".o", ".txt"};

    QByteArray out;
    out.reserve(kLineCount * 150);
    for (int i = 0; i < kLineCount; ++i) {
        const QByteArray folder = folders[random() % folders.size()];
        const QByteArray file = QByteArray(names[random() % names.size()]) +
                                QByteArray::number(random() % 10000) +
                                extensions[random() % extensions.size()];
        const qint64 size = random() % 50000000;
        const int kind = int(random() % 20);
        if (kind < 14) {
            const qint64 done = size / 3;
            out += "[0][" + QByteArray::number(size).rightJustified(12, ' ') + "][" +
                   QByteArray::number(done) + "][" + QByteArray::number(size * 4) + "][" +
                   QByteArray::number(done * 2) + "][" +
                   QByteArray::number(random() % 100).rightJustified(3, ' ') + "][" +
                   QByteArray::number(double(random() % 9000) / 1000.0, 'f', 2) + " MB/s][00:0" +
                   QByteArray::number(random() % 10) + ":1" + QByteArray::number(random() % 10) + "][U][" +
                   QByteArray::number(random() % 5000) + "][1][" + file.toBase64() + "][" + folder + "/" +
                   file + "]\n";
        } else if (kind < 19) {
            QByteArray name = folder + "/" + file;
            name.replace("&", "&amp;");
            out += "<item fname=\"" + name + "\" size=\"" + QByteArray::number(size) + "\" mod_time=\"" +
                   QByteArray::number(1700000000 + random() % 10000000) + "\" file_ver=\"" +
                   QByteArray::number(random() % 9 + 1) + "\" in_trash=\"0\"/>\n";
        } else {
            out += "Connecting to storage server 127.0.0.1 (attempt " + QByteArray::number(random() % 3 + 1) +
                   ")\n";
        }
    }
    return out;
}

// Written to a file once and read back, so both loops see the bytes a reader would get.
const QByteArray &outputBytes()
{
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath("OutData_1.txt");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(generateOutput()) < 0)
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        return file.readAll();
    }();
    return bytes;
}

void report(benchmark::State &state, qint64 lines)
{
    state.SetBytesProcessed(state.iterations() * outputBytes().size());
    state.SetItemsProcessed(state.iterations() * lines);
}

// Decodes the bytes as a reader does, then parses every line into the record.
void BM_ParseEveryLine(benchmark::State &state)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    const QByteArray &bytes = outputBytes();
    TransferRecord record;
    qint64 lines = 0;
    qint64 parsed = 0;
    for (auto _ : state) {
        const QString text = QString::fromUtf8(bytes);
        const QStringView all(text);
        lines = 0;
        parsed = 0;
        for (qsizetype begin = 0; begin < all.size();) {
            qsizetype end = all.indexOf(u'\n', begin);
            if (end < 0)
                end = all.size();
            parsed += ZPSYNCParser::ParseLineStr(all.sliced(begin, end - begin), &record, kTransferType) == 0;
            ++lines;
            begin = end + 1;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["parsed_lines"] = double(parsed);
    report(state, lines);
}
BENCHMARK(BM_ParseEveryLine)->Unit(benchmark::kMillisecond);

// The parser alone, on text decoded beforehand.
void BM_ParseDecodedLines(benchmark::State &state)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    const QString text = QString::fromUtf8(outputBytes());
    const QStringView all(text);
    TransferRecord record;
    qint64 lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (qsizetype begin = 0; begin < all.size();) {
            qsizetype end = all.indexOf(u'\n', begin);
            if (end < 0)
                end = all.size();
            benchmark::DoNotOptimize(
                ZPSYNCParser::ParseLineStr(all.sliced(begin, end - begin), &record, kTransferType));
            ++lines;
            begin = end + 1;
        }
    }
    report(state, lines);
}
BENCHMARK(BM_ParseDecodedLines)->Unit(benchmark::kMillisecond);

// The parser with a record that keeps nothing: what the parsing itself costs.
class DiscardingRecord : public DataHandler {
public:
    void ClearData() override {}
    void Data(QStringView value, QStringView key) override
    {
        benchmark::DoNotOptimize(value.size() + key.size());
    }
};

void BM_ParseDecodedLinesDiscarding(benchmark::State &state)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    const QString text = QString::fromUtf8(outputBytes());
    const QStringView all(text);
    DiscardingRecord record;
    qint64 lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (qsizetype begin = 0; begin < all.size();) {
            qsizetype end = all.indexOf(u'\n', begin);
            if (end < 0)
                end = all.size();
            benchmark::DoNotOptimize(
                ZPSYNCParser::ParseLineStr(all.sliced(begin, end - begin), &record, kTransferType));
            ++lines;
            begin = end + 1;
        }
    }
    report(state, lines);
}
BENCHMARK(BM_ParseDecodedLinesDiscarding)->Unit(benchmark::kMillisecond);

// Baseline: only finding the line ends in the same bytes.
void BM_SplitLinesOnly(benchmark::State &state)
{
    const QByteArray &bytes = outputBytes();
    const char *const data = bytes.constData();
    const size_t size = size_t(bytes.size());
    qint64 lines = 0;
    for (auto _ : state) {
        lines = 0;
        size_t longest = 0;
        for (size_t begin = 0; begin < size;) {
            const void *newline = std::memchr(data + begin, '\n', size - begin);
            const size_t end = newline ? size_t(static_cast<const char *>(newline) - data) : size;
            longest = std::max(longest, end - begin);
            ++lines;
            begin = end + 1;
        }
        benchmark::DoNotOptimize(longest);
    }
    report(state, lines);
}
BENCHMARK(BM_SplitLinesOnly)->Unit(benchmark::kMillisecond);
} // namespace
