// One output line of the transfer engine through ZPSYNCParser into every kind of record that
// takes its fields, with the column lists of each application.

#include "fuzz/support/FuzzWorld.h"

#include "engine/enumeration/FolderSizeData.h"
#include "engine/operations/QuarvelRestoreSearchData.h"
#include "engine/runner/LinkFileTransferData.h"
#include "common/utility/DeleteHandlerData.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/FileTransferRateData.h"
#include "common/utility/PropertiesDataHandler.h"
#include "common/utility/PutBackData.h"
#include "common/utility/QuotaHandlerData.h"
#include "common/utility/RenameHandlerData.h"
#include "common/utility/RestFileListHandler.h"
#include "common/utility/SearchData.h"
#include "common/utility/VersionData.h"
#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

#include <memory>

namespace {

// Keeps every pair, so the views handed over are read in full while they are valid.
class CopyingHandler : public DataHandler {
public:
    void ClearData() override { mSize = 0; }
    void Data(QStringView value, QStringView key) override { mSize += value.toString().size() + key.size(); }

private:
    qsizetype mSize = 0;
};

std::unique_ptr<DataHandler> record(int kind)
{
    switch (kind % 16) {
    case 0:
        return std::make_unique<FileTransferData>();
    case 1:
        return std::make_unique<LinkFileTransferData>();
    case 2:
        return std::make_unique<DeleteHandlerData>();
    case 3:
        return std::make_unique<VornFileListHandler>();
    case 4:
        return std::make_unique<VersionData>();
    case 5:
        return std::make_unique<SearchData>();
    case 6:
        return std::make_unique<QuotaHandlerData>();
    case 7:
        return std::make_unique<FileTransferRateData>();
    case 8:
        return std::make_unique<RestFileListHandler>();
    case 9:
        return std::make_unique<PropertiesDataHandler>();
    case 10:
        return std::make_unique<RenameHandlerData>();
    case 11:
        return std::make_unique<PutBackData>();
    case 12:
        return std::make_unique<FolderSizeData>();
    case 13:
        return std::make_unique<QuarvelRestoreSearchData>();
    case 14:
        return std::make_unique<ZPSYNCParserDictionaryData>();
    default:
        return std::make_unique<CopyingHandler>();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// The first byte chooses the application, the output type and the record; the rest is the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    static const MainBundle::Application apps[] = {MainBundle::Application::Engine,
                                                   MainBundle::Application::Windowed};
    MainBundle::setApplication(apps[choice & 1]);
    const int columnOption = (choice >> 1) % 11; // one past the last type as well
    const QString line = fuzzworld::text(data + 1, size - 1);
    const auto handler = record(choice >> 4);
    ZPSYNCParser::ParseLineStr(line, handler.get(), columnOption);
    // The element form and the segment helpers on their own, from every position.
    CopyingHandler copying;
    ZPSYNCParser::xmlParseStringData(line, &copying);
    ZPSYNCParser::FlatParseStringData(line, &copying, ZPSYNCParser::HeadderForType(columnOption));
    for (qsizetype from = 0; from <= line.size() && from < 64; ++from) {
        const qsizetype next = ZPSYNCParser::LocateNextDataLocation(line, from);
        if (next > line.size() + 1)
            fuzzworld::violated("a segment end past the line", line);
        if (next > from) {
            QStringView key;
            QStringView value;
            ZPSYNCParser::ExtractData(QStringView(line).mid(from, qMin(next, line.size()) - from), &key,
                                      &value);
        }
    }
    return 0;
}
