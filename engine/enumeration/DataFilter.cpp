#include "engine/enumeration/DataFilter.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Letter case folds in ASCII only, the same for every user: the C library's follows the process
// locale, and under Turkish rules leaves "I" and "i" apart.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool matchFrom(const char *pattern, const char *text, bool upperCase)
{
    while (*pattern) {
        if (pattern[0] == '.' && pattern[1] == '*') {
            pattern += 2;
            if (!*pattern)
                return true;
            // Try every place the rest could begin, the nearest first.
            for (const char *at = text;; ++at) {
                if (matchFrom(pattern, at, upperCase))
                    return true;
                if (!*at)
                    return false;
            }
        }
        char wanted = *pattern++;
        if (wanted == '\\' && *pattern)
            wanted = *pattern++;
        if (!*text)
            return false;
        const char got = upperCase ? upper(*text) : *text;
        if (got != wanted)
            return false;
        ++text;
    }
    return !*text;
}

} // namespace

// ---- FileRef ---------------------------------------------------------------------------------

void FileRef::File(const char *bytes, int length)
{
    mFile = bytes ? bytes : "";
    mLength = bytes ? length : 0;
    mFileTypeLocation = LocateFileType(mFile, mLength);
}

int FileRef::LocateFileType(const char *bytes, int length)
{
    for (int at = length - 1; at > 0; --at) {
        if (bytes[at] == '.')
            return at;
        if (bytes[at] == '/')
            return -1;
    }
    return 0;
}

int FileRef::LocateLastComponent(const FileRef &ref)
{
    for (int at = ref.length() - 1; at >= 0; --at)
        if (ref.characterAtIndex(at) == '/')
            return at + 1;
    return 0;
}

// ---- FolderPath ------------------------------------------------------------------------------

void FolderPath::SetFolders(const QStringList &paths)
{
    mFolderList.clear();
    for (const QString &path : paths) {
        CStr entry;
        entry.SetCString(QFile::encodeName(path).constData());
        mFolderList.push_back(std::move(entry));
    }
    mIterateIndex = 0;
}

QStringList FolderPath::folders() const
{
    QStringList out;
    for (const CStr &entry : mFolderList)
        out << QFile::decodeName(entry.CString());
    return out;
}

int FolderPath::CompareFolder(const FileRef &path, const CStr &entry)
{
    const int entryLength = entry.length();
    if (path.length() < entryLength)
        return -1;
    if (qstrcmp(entry.CString(), "/") != 0 && path.length() > entryLength && path.characterAtIndex(entryLength) != '/')
        return 1;
    int e = entryLength - 1;
    int p = entryLength - 1;
    while (e >= 0) {
        if (p < 0)
            return -1;
        const char pc = lower(path.characterAtIndex(p));
        const char ec = lower(char(entry.characterAtIndex(quint32(e))));
        if (pc == ec) {
            --e;
            --p;
        } else if (pc == '/') {
            --p; // a doubled separator of the path is stepped over
        } else {
            return pc - ec;
        }
    }
    return 0;
}

int FolderPath::Compare(const FileRef &path, int *foundIndex)
{
    const int count = int(mFolderList.size());
    int result = -1;
    for (int step = 0; step < count; ++step) {
        const int index = (mIterateIndex + step) % count;
        result = CompareFolder(path, mFolderList[size_t(index)]);
        if (result == 0) {
            mIterateIndex = index;
            if (foundIndex)
                *foundIndex = index;
            return 0;
        }
    }
    return result == 0 ? -1 : result;
}

// ---- FileTypeNode ----------------------------------------------------------------------------

std::shared_ptr<FileTypeNode> FileTypeNode::CreateTree(const QStringList &types)
{
    QList<QByteArray> sorted;
    for (const QString &type : types)
        sorted << type.toUtf8();
    std::sort(sorted.begin(), sorted.end());
    return CreateNode(sorted, 1, int(sorted.size()));
}

std::shared_ptr<FileTypeNode> FileTypeNode::CreateNode(const QList<QByteArray> &sorted, int start, int end)
{
    if (start > end)
        return nullptr;
    const int middle = (start + end) / 2;
    auto node = std::make_shared<FileTypeNode>();
    node->SetData(QString::fromUtf8(sorted.at(middle - 1)));
    if (auto left = CreateNode(sorted, start, middle - 1)) {
        left->SetParent(node.get());
        node->SetLChild(std::move(left));
    }
    if (auto right = CreateNode(sorted, middle + 1, end)) {
        right->SetParent(node.get());
        node->SetRChild(std::move(right));
    }
    return node;
}

int FileTypeNode::Compare(QByteArrayView path, int index) const
{
    if (index < 0)
        return -1;
    const CStr &data = DataBytes();
    const QByteArrayView text(data.CString(), std::max(data.length(), 0));
    qsizetype p = index;
    qsizetype t = 0;
    for (;; ++p, ++t) {
        const bool pathEnded = p >= path.size();
        const bool textEnded = t >= text.size();
        if (pathEnded && textEnded)
            return 0;
        if (pathEnded)
            return -1;
        if (textEnded)
            return 1;
        if (path.at(p) != text.at(t))
            return int(static_cast<unsigned char>(path.at(p))) - int(static_cast<unsigned char>(text.at(t)));
    }
}

bool FileTypeNode::contains(const FileRef &path) const
{
    const int at = path.FileTypeLocation();
    if (at < 0)
        return false;
    return Node::TreeLookUp(this, QByteArrayView(path.CString(), path.length()), at) == 0;
}

// ---- BasicRegex ------------------------------------------------------------------------------

BasicRegex::BasicRegex(QByteArray pattern, bool upperCase)
    : mRegex(upperCase ? pattern.toUpper() : std::move(pattern)), mUpperCase(upperCase)
{
}

bool BasicRegex::MatchesIndexFileRef(const FileRef &path, int fromIndex) const
{
    if (fromIndex < 0 || fromIndex > path.length())
        return false;
    const QByteArray rest(path.CString() + fromIndex, path.length() - fromIndex);
    return matchFrom(mRegex.constData(), rest.constData(), mUpperCase);
}

bool BasicRegex::MatchList(const std::vector<BasicRegex> &list, const FileRef &path, int fromIndex)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const BasicRegex &regex) { return regex.MatchesIndexFileRef(path, fromIndex); });
}

// ---- DataFilter ------------------------------------------------------------------------------

namespace {

std::unique_ptr<FolderPath> folderList(const QStringList &paths)
{
    if (paths.isEmpty())
        return nullptr;
    auto list = std::make_unique<FolderPath>();
    list->SetFolders(paths);
    return list;
}

} // namespace

void DataFilter::SetFolderWatchList(const QStringList &paths)
{
    auto list = folderList(paths);
    std::lock_guard lock(mLock);
    mFolderWatchList = std::move(list);
}

void DataFilter::SetIncludeFileTypes(const QStringList &types)
{
    auto tree = types.isEmpty() ? nullptr : FileTypeNode::CreateTree(types);
    std::lock_guard lock(mLock);
    mFileWatchList = std::move(tree);
}

void DataFilter::SetExcludeFiles(const QStringList &types)
{
    auto tree = types.isEmpty() ? nullptr : FileTypeNode::CreateTree(types);
    std::lock_guard lock(mLock);
    mExcludeFiles = std::move(tree);
}

void DataFilter::SetExcludeAbsPathList(const QStringList &paths)
{
    auto list = folderList(paths);
    std::lock_guard lock(mLock);
    mExcludeAbsPathList = std::move(list);
}

std::vector<BasicRegex> DataFilter::ExcludePathBasic(const QStringList &patterns, bool upperCase)
{
    std::vector<BasicRegex> out;
    for (const QString &pattern : patterns)
        out.emplace_back(pattern.toUtf8(), upperCase);
    return out;
}

void DataFilter::SetExcludeFileNamePattern(const QStringList &patterns)
{
    auto list = ExcludePathBasic(patterns, false);
    std::lock_guard lock(mLock);
    mFileNamePatternEx = std::move(list);
}

void DataFilter::SetExcludeFolderPattern(const QStringList &patterns)
{
    auto list = ExcludePathBasic(patterns, false);
    std::lock_guard lock(mLock);
    mFolderPatternEx = std::move(list);
}

QStringList DataFilter::FolderWatchList() const
{
    std::lock_guard lock(mLock);
    return mFolderWatchList ? mFolderWatchList->folders() : QStringList();
}

int DataFilter::FileChangeEvent(const FileRef &path, int)
{
    std::lock_guard lock(mLock);
    int answer = -1;
    if (mFolderWatchList) {
        if (mFolderWatchList->Compare(path) != 0)
            return -1;
        answer = 1;
    }
    if (mFileWatchList) {
        if (!mFileWatchList->contains(path))
            return -1;
        answer = 1;
    }
    if (mExcludeAbsPathList && mExcludeAbsPathList->Compare(path) == 0)
        return -1;
    if (mExcludeFiles && mExcludeFiles->contains(path))
        return -1;
    if (!mFileNamePatternEx.empty() && BasicRegex::MatchList(mFileNamePatternEx, path, FileRef::LocateLastComponent(path)))
        return -1;
    if (!mFolderPatternEx.empty() && BasicRegex::MatchList(mFolderPatternEx, path, 0))
        return -1;
    return answer;
}
