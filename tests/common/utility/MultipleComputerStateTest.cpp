#include "tests/support/TestBundle.h"

#include "common/account/MultipleComputerState.h"
#include "common/platform/PropertyList.h"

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
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeState(const QString &path, const QVariantMap &state)
{
    QDir().mkpath(QFileInfo(path).path());
    return PropertyList::write(path, state, PropertyList::Format::Xml, nullptr, 0644);
}

const auto kRename = [](QVariantMap &entry) {
    entry.insert(MultipleComputerState::kFolderName, "Studio");
    entry.insert(MultipleComputerState::kEnabled, "1");
    return true;
};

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
        {"root folder in use", QVariantMap{{"MultipleMacFolderName", "Office"}, {"EnableMultipleMacBackupKey", "2"}},
         QString("Office"), false, ""},
        {"empty name kept as stored", QVariantMap{{"MultipleMacFolderName", ""}, {"EnableMultipleMacBackupKey", "1"}},
         QString(""), true, ""},
        {"name of another type", QVariantMap{{"MultipleMacFolderName", 7}, {"EnableMultipleMacBackupKey", "1"}},
         std::nullopt, true, "7"},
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

// The user's own file answers for the accounts it holds; the machine-wide file for the others.
TEST(MultipleComputerState, TheOwnFileComesFirstAndTheMachineWideFileIsTheFallback)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString own = MultipleComputerState::ownPath();
    const QString machineWide = MultipleComputerState::machineWidePath();
    EXPECT_TRUE(own.startsWith(bundle.home() + "/")) << own.toStdString();
    EXPECT_FALSE(machineWide.startsWith(bundle.home() + "/")) << machineWide.toStdString();
    EXPECT_TRUE(MultipleComputerState::readOwn().root().isEmpty());

    ASSERT_TRUE(writeState(machineWide, {{"ann@x.com", QVariantMap{{"MultipleMacFolderName", "Office"}}},
                                         {"bob", QVariantMap{{"MultipleMacFolderName", "Lab"},
                                                             {"EnableMultipleMacBackupKey", "1"},
                                                             {"LocalBackupPath", "STICK"}}}}));
    EXPECT_EQ(MultipleComputerState::readOwn().storedName("ann@x.com"), QString("Office"));
    ASSERT_TRUE(writeState(own, {{"ann@x.com", QVariantMap{{"MultipleMacFolderName", "Studio"}}}}));
    const MultipleComputerState state = MultipleComputerState::readOwn();
    EXPECT_EQ(state.storedName("ann@x.com"), QString("Studio"));
    EXPECT_EQ(state.enabledFolder("bob"), QString("Lab"));

    // An account new to the own file starts from its machine-wide entry; that file stays as it was.
    const QByteArray machineWideBefore = bytesOf(machineWide);
    ASSERT_TRUE(MultipleComputerState::updateOwnEntry("bob", [](QVariantMap &entry) {
        entry.insert(MultipleComputerState::kLocalBackupPath, "DISK");
        return true;
    }));
    EXPECT_EQ(bytesOf(machineWide), machineWideBefore);
    const QVariantMap bob = MultipleComputerState::readFile(own).entry("bob");
    EXPECT_EQ(bob.value("MultipleMacFolderName"), QVariant("Lab"));
    EXPECT_EQ(bob.value("LocalBackupPath"), QVariant("DISK"));
}

TEST(MultipleComputerState, AnUpdateChangesOnlyItsEntryAndWritesAnOwnerOnlyFile)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString path = MultipleComputerState::ownPath();
    ASSERT_TRUE(writeState(path, {{"ann@x.com", QVariantMap{{"LocalBackupPath", "/media/ann/Disk"},
                                                            {"MultipleMacFolderName", "Old"}}},
                                  {"bob", QVariantMap{{"MultipleMacFolderName", "Lab"}}}}));

    ASSERT_TRUE(MultipleComputerState::updateOwnEntry("ann@x.com", kRename));
    const MultipleComputerState state = MultipleComputerState::readOwn();
    EXPECT_EQ(state.enabledFolder("ann@x.com"), QString("Studio"));
    EXPECT_EQ(state.entry("ann@x.com").value("LocalBackupPath"), QVariant("/media/ann/Disk"));
    EXPECT_EQ(state.storedName("bob"), QString("Lab"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A change that declines writes nothing.
    const QByteArray before = bytesOf(path);
    EXPECT_FALSE(MultipleComputerState::updateOwnEntry("ann@x.com", [](QVariantMap &) { return false; }));
    EXPECT_EQ(bytesOf(path), before);
}

TEST(MultipleComputerState, AFileThatIsNoDictionaryOrALinkIsLeftAlone)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString path = MultipleComputerState::ownPath();
    for (const QByteArray &content : {QByteArray("not a property list"),
                                      PropertyList::toData(QVariantList{"a", "b"}, PropertyList::Format::Xml)}) {
        ASSERT_TRUE(writeBytes(path, content));
        EXPECT_FALSE(MultipleComputerState::updateEntry(path, "ann@x.com", kRename));
        EXPECT_EQ(bytesOf(path), content);
    }

    // An update never goes through a link: neither merging another file's entries nor writing over it.
    QFile::remove(path);
    const QString target = bundle.root() + "/elsewhere.plist";
    ASSERT_TRUE(PropertyList::write(target, QVariantMap{{"bob", QVariantMap{{"MultipleMacFolderName", "Lab"}}}}));
    const QByteArray targetBytes = bytesOf(target);
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(MultipleComputerState::updateOwnEntry("ann@x.com", kRename));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(bytesOf(target), targetBytes);
}
