#include "TestBundle.h"

#include "account/MultipleComputerState.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(MultipleComputerState, ReadsTheStoredNameAndTheEnabledFolderPerEntry)
{
    struct Case {
        const char *what;
        QVariant entry;
        std::optional<QString> stored;
        bool enabled;
        QString folder;
    };
    const QList<Case> cases = {
        {"enabled name", QVariantMap{{"MultipleMacFolderName", "Office"}, {"EnableMultipleMacBackupKey", "1"}},
         QString("Office"), true, "Office"},
        {"name not enabled", QVariantMap{{"MultipleMacFolderName", "Office"}, {"EnableMultipleMacBackupKey", "0"}},
         QString("Office"), false, ""},
        {"empty name kept as stored", QVariantMap{{"MultipleMacFolderName", ""}, {"EnableMultipleMacBackupKey", "1"}},
         QString(""), true, ""},
        {"name of another type", QVariantMap{{"MultipleMacFolderName", 7}, {"EnableMultipleMacBackupKey", "1"}},
         std::nullopt, true, "7"},
        {"enabled as a boolean is not \"1\"", QVariantMap{{"EnableMultipleMacBackupKey", true}}, std::nullopt, false, ""},
        {"entry that is no dictionary", QString("Office"), std::nullopt, false, ""},
    };
    for (const Case &c : cases) {
        const MultipleComputerState state(QVariantMap{{"ann@x.com", c.entry}});
        EXPECT_EQ(state.storedName("ann@x.com"), c.stored) << c.what;
        EXPECT_EQ(state.nameOr("ann@x.com", "Machine"), c.stored.value_or("Machine")) << c.what;
        EXPECT_EQ(state.isEnabled("ann@x.com"), c.enabled) << c.what;
        EXPECT_EQ(state.enabledFolder("ann@x.com"), c.folder) << c.what;
        EXPECT_EQ(state.nameOr("bob", "Machine"), QString("Machine")) << c.what;
    }
}

TEST(MultipleComputerState, TheOwnFileIsTheUsersAndAMissingFileReadsEmpty)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString own = MultipleComputerState::ownPath();
    EXPECT_TRUE(own.startsWith(bundle.home() + "/")) << own.toStdString();
    EXPECT_TRUE(MultipleComputerState::readOwn().root().isEmpty());
    EXPECT_FALSE(MultipleComputerState::readFile(QString()).hasEntry("ann@x.com"));
}

TEST(MultipleComputerState, AnUpdateChangesOnlyItsEntryAndWritesAnOwnerOnlyFile)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString path = MultipleComputerState::ownPath();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::write(
        path, QVariantMap{{"ann@x.com", QVariantMap{{"LocalBackupPath", "/media/ann/Disk"},
                                                    {"MultipleMacFolderName", "Old"}}},
                          {"bob", QVariantMap{{"MultipleMacFolderName", "Lab"}}}},
        PropertyList::Format::Xml, nullptr, 0644));

    ASSERT_TRUE(MultipleComputerState::updateOwnEntry("ann@x.com", [](QVariantMap &entry) {
        entry.insert(MultipleComputerState::kFolderName, "Studio");
        entry.insert(MultipleComputerState::kEnabled, "1");
        return true;
    }));
    const MultipleComputerState state = MultipleComputerState::readOwn();
    EXPECT_EQ(state.enabledFolder("ann@x.com"), QString("Studio"));
    EXPECT_EQ(state.entry("ann@x.com").value("LocalBackupPath"), QVariant("/media/ann/Disk"));
    EXPECT_EQ(state.storedName("bob"), QString("Lab"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A change that declines writes nothing; a new account gets an entry of its own.
    const QByteArray before = bytesOf(path);
    EXPECT_FALSE(MultipleComputerState::updateOwnEntry("ann@x.com", [](QVariantMap &) { return false; }));
    EXPECT_EQ(bytesOf(path), before);
    ASSERT_TRUE(MultipleComputerState::updateOwnEntry("carol", [](QVariantMap &entry) {
        entry.insert(MultipleComputerState::kFolderName, "Den");
        return true;
    }));
    EXPECT_EQ(MultipleComputerState::readOwn().storedName("carol"), QString("Den"));
    EXPECT_EQ(MultipleComputerState::readOwn().enabledFolder("ann@x.com"), QString("Studio"));
}

TEST(MultipleComputerState, AFileThatIsNoDictionaryOrALinkIsLeftAlone)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString path = MultipleComputerState::ownPath();
    QDir().mkpath(QFileInfo(path).path());
    const auto rename = [](QVariantMap &entry) {
        entry.insert(MultipleComputerState::kFolderName, "Studio");
        return true;
    };

    for (const QByteArray &content : {QByteArray("not a property list"),
                                      PropertyList::toData(QVariantList{"a", "b"}, PropertyList::Format::Xml)}) {
        ASSERT_TRUE(writeBytes(path, content));
        EXPECT_FALSE(MultipleComputerState::updateEntry(path, "ann@x.com", rename));
        EXPECT_EQ(bytesOf(path), content);
    }

    // A link is never followed, neither to read another file's entries nor to write over it.
    QFile::remove(path);
    const QString target = bundle.root() + "/elsewhere.plist";
    ASSERT_TRUE(PropertyList::write(target, QVariantMap{{"bob", QVariantMap{{"MultipleMacFolderName", "Lab"}}}}));
    const QByteArray targetBytes = bytesOf(target);
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(MultipleComputerState::updateOwnEntry("ann@x.com", rename));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(bytesOf(target), targetBytes);
}
