#include "common/utility/ZPSYNCParser.h"

#include "common/platform/MainBundle.h"
#include "common/utility/DataHandler.h"
#include "common/utility/ZPSYNCParser_Private.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace {
constexpr int kTypeCount = 10;

struct ColumnLists {
    std::array<QStringList, kTypeCount> windowed;
    std::array<QStringList, kTypeCount> engine; // the engine's and the monitor's table
    QStringList none;
};

ColumnLists buildColumnLists()
{
    const QStringList sFileTransfer = {
        QStringLiteral("offset"),    QStringLiteral("size"),        QStringLiteral("tottrf_sz"),
        QStringLiteral("tot_sz"),    QStringLiteral("cum_size"),    QStringLiteral("per"),
        QStringLiteral("rate_trf"),  QStringLiteral("remain_time"), QStringLiteral("trf_type"),
        QStringLiteral("folder_id"), QStringLiteral("mpc"),         QStringLiteral("enc_name"),
        QStringLiteral("fname")};
    const QStringList sSearch = {QStringLiteral("mod_time"), QStringLiteral("size"),
                                 QStringLiteral("file_ver"), QStringLiteral("in_trash"),
                                 QStringLiteral("fname")};
    const QStringList sRemoteList = {QStringLiteral("perm"), QStringLiteral("size"),
                                     QStringLiteral("file_ver"), QStringLiteral("mod_time"),
                                     QStringLiteral("fname")};
    const QStringList sVersionsList = {QStringLiteral("mod_time"), QStringLiteral("size"),
                                       QStringLiteral("ver")};
    const QStringList sDeletionList = {QStringLiteral("op"), QStringLiteral("fname")};
    const QStringList sQuotaInfo = {QStringLiteral("quota_used"), QStringLiteral("files_count")};
    const QStringList sFolderSizeInfo = {QStringLiteral("folder_size"), QStringLiteral("files_count")};
    const QStringList sFileTransfer_old = {QStringLiteral("offset"),    QStringLiteral("size"),
                                           QStringLiteral("tottrf_sz"), QStringLiteral("tot_sz"),
                                           QStringLiteral("cum_size"),  QStringLiteral("per"),
                                           QStringLiteral("rate_trf"),  QStringLiteral("remain_time"),
                                           QStringLiteral("trf_type"),  QStringLiteral("fname")};
    const QStringList sListing = {QStringLiteral("mod_time"), QStringLiteral("size"),
                                  QStringLiteral("file_ver"), QStringLiteral("in_trash"),
                                  QStringLiteral("fname"),    QStringLiteral("index"),
                                  QStringLiteral("fnameOld")};
    const QStringList sSearchOld = {QStringLiteral("perm"), QStringLiteral("size"),
                                    QStringLiteral("mod_time"), QStringLiteral("fname")};

    ColumnLists lists;
    lists.windowed = {sFileTransfer, sSearch,         sRemoteList,       sVersionsList, sDeletionList,
                      sQuotaInfo,    sFolderSizeInfo, sFileTransfer_old, sListing,      sSearchOld};
    lists.engine = {sFileTransfer_old, sSearch,         sRemoteList,       sVersionsList, sDeletionList,
                    sQuotaInfo,        sFolderSizeInfo, sFileTransfer_old, sSearchOld,    QStringList()};
    return lists;
}

const ColumnLists &columnLists()
{
    static const ColumnLists lists = buildColumnLists();
    return lists;
}

class NullHandler final : public DataHandler {
public:
    void ClearData() override {}
    void Data(QStringView, QStringView) override {}
};

// Engine lines with exactly ten bracketed parts lack the fifth field; this stands in for it.
constexpr QStringView kTenPartPad = u"[              0";
constexpr qsizetype kPadPosition = 4;

struct Part {
    QStringView text;
    qsizetype begin; // offset in the line, -1 for the pad
};

QStringView afterFirstBracket(QStringView part)
{
    if (!part.isEmpty() && part.front() == u'[')
        return part.sliced(1);
    const qsizetype open = part.indexOf(u'[');
    return open < 0 ? part : part.sliced(open + 1);
}

// True when the parts from `from` on sit one after another in the line, each one "]" apart,
// so their join is a plain slice of the line.
template <typename Parts> bool adjacentInLine(const Parts &parts, qsizetype from)
{
    for (qsizetype i = from; i + 1 < parts.size(); ++i) {
        const Part &a = parts[i];
        const Part &b = parts[i + 1];
        if (a.begin < 0 || b.begin < 0 || b.begin != a.begin + a.text.size() + 1)
            return false;
    }
    return true;
}

void deliver(DataHandler *handler, QStringView rawValue, QStringView key)
{
    if (!rawValue.contains(u'&')) {
        handler->Data(rawValue, key);
        return;
    }
    const QString decoded = stringByDecodingXMLEntities(rawValue);
    handler->Data(decoded, key);
}
} // namespace

int ZPSYNCParser::ParseLineStr(QStringView line, DataHandler *handler, int columnOption)
{
    NullHandler nullHandler;
    if (!handler)
        handler = &nullHandler;
    handler->ClearData();
    if (line.size() < 2)
        return -1;

    const QChar first = line.front();
    if (first == u'[')
        return FlatParseStringData(line, handler, HeadderForType(columnOption));
    if (first == u'<')
        return xmlParseStringData(line, handler);

    // The engine's and the monitor's readers also meet element lines behind other text.
    if (MainBundle::application() != MainBundle::Application::Windowed) {
        const qsizetype open = line.indexOf(u'<');
        if (open >= 0 && line.contains(u'>'))
            return xmlParseStringData(line.sliced(open), handler);
    }
    return -2;
}

int ZPSYNCParser::FlatParseStringData(QStringView line, DataHandler *handler, const QStringList &columnList)
{
    const qsizetype columns = columnList.size();
    if (columns == 0 || !handler)
        return -1;

    QVarLengthArray<Part, 32> parts;
    for (qsizetype begin = 0;;) {
        const qsizetype close = line.indexOf(u']', begin);
        if (close < 0) {
            parts.append({line.sliced(begin), begin});
            break;
        }
        parts.append({line.sliced(begin, close - begin), begin});
        begin = close + 1;
    }
    if (parts.size() == 10)
        parts.insert(parts.begin() + kPadPosition, Part{kTenPartPad, -1});
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const Part &p) { return p.text.isEmpty(); }),
                parts.end());

    if (parts.size() < columns)
        return -1;

    for (qsizetype i = 0; i + 1 < columns; ++i)
        handler->Data(afterFirstBracket(parts[i].text), columnList[i]);

    // The last column takes the rest of the line, "]" included.
    const qsizetype lastColumn = columns - 1;
    const Part &head = parts[lastColumn];
    const QStringView headValue = afterFirstBracket(head.text);
    const QString &lastKey = columnList[lastColumn];
    if (parts.size() == columns) {
        handler->Data(headValue, lastKey);
    } else if (adjacentInLine(parts, lastColumn)) {
        const qsizetype begin = head.begin + (head.text.size() - headValue.size());
        const Part &tail = parts.back();
        handler->Data(line.sliced(begin, tail.begin + tail.text.size() - begin), lastKey);
    } else {
        QString joined;
        joined.reserve(line.size());
        joined.append(headValue);
        for (qsizetype i = lastColumn + 1; i < parts.size(); ++i) {
            joined.append(u']');
            joined.append(parts[i].text);
        }
        handler->Data(joined, lastKey);
    }
    return 0;
}

int ZPSYNCParser::xmlParseStringData(QStringView line, DataHandler *handler)
{
    if (!handler)
        return 0;
    const qsizetype length = line.size();
    qsizetype previous = 0;
    qsizetype boundary = LocateNextDataLocation(line, 0);
    // Boundaries grow strictly, so the loop ends; the first segment is the element name.
    while (boundary > 0) {
        if (boundary <= length) {
            QStringView key;
            QStringView value;
            if (ExtractData(line.sliced(previous, boundary - previous), &key, &value))
                deliver(handler, value, key);
        }
        previous = boundary;
        boundary = LocateNextDataLocation(line, previous);
    }
    return 0;
}

const QStringList &ZPSYNCParser::HeadderForType(int type)
{
    const ColumnLists &lists = columnLists();
    if (type < 0 || type >= kTypeCount)
        return lists.none;
    const bool windowed = MainBundle::application() == MainBundle::Application::Windowed;
    return windowed ? lists.windowed[type] : lists.engine[type];
}

qsizetype ZPSYNCParser::LocateNextDataLocation(QStringView line, qsizetype from)
{
    const qsizetype length = line.size();
    if (from < 0 || from >= length)
        return -1;
    const auto closesElement = [&](qsizetype i) {
        return line[i] == u'/' && i + 1 < length && line[i + 1] == u'>';
    };
    if (line[from] == u'>' || closesElement(from))
        return 0;

    bool outsideQuotes = true;
    for (qsizetype i = from; i < length; ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            outsideQuotes = !outsideQuotes;
        } else if (outsideQuotes) {
            if (c == u' ')
                return i + 1;
            // A "/" as the very last character (a line still being written) runs to the end.
            if (closesElement(i))
                return i + 1;
        }
    }
    return length + 1;
}

bool ZPSYNCParser::ExtractData(QStringView segment, QStringView *key, QStringView *value)
{
    const qsizetype equals = segment.indexOf(u'=');
    if (equals < 0)
        return false;
    // The value sits between `="` and the closing quote plus its separator.
    const qsizetype valueLength = segment.size() - equals - 4;
    if (valueLength < 0)
        return false;
    if (key)
        *key = segment.first(equals);
    if (value)
        *value = segment.sliced(equals + 2, valueLength);
    return true;
}
