// Test support: a temporary data folder that the program runs in.
//
//   ZpTestDataFolder folder({"preferences", "ui/style.dat"});   // copies from the repository's resources
//   ... the working directory and ZP_APPDATA are now the folder ...
//
// Entries are paths relative to resources/ (files or whole folders), copied from ZP_SOURCE_RESOURCES.
// The constructor enters the folder (working directory, ZP_APPDATA, ZEPHRAN_DATA_DIR); the destructor
// goes back to the previous working directory and removes the folder. With no entries the folder is empty.
// Use write() to put a test's own files in it.
//
// ZpDataFolderTest is a GoogleTest fixture holding one, with a default set of entries; override
// entries() in a subclass to change it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

class ZpTestDataFolder
{
public:
    explicit ZpTestDataFolder(const QStringList& entries = QStringList());
    ~ZpTestDataFolder();
    ZpTestDataFolder(const ZpTestDataFolder&) = delete;
    ZpTestDataFolder& operator=(const ZpTestDataFolder&) = delete;

    // Absolute path of the folder, without a trailing slash.
    QString path() const { return dir.path(); }
    QString filePath(const QString& relative) const { return dir.filePath(relative); }
    // Writes a file (creating its folders); returns false when it could not be written.
    bool write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;
    bool exists(const QString& relative) const;
    // Copies one more entry from the repository's resources folder.
    bool copyFromResources(const QString& relative) const;

private:
    QTemporaryDir dir;
    QString previousDirectory;
    QString previousAppData;
    QByteArray previousEnv;
    bool hadEnv = false;
};

// The build's program folder (where the zephran executable lies), absolute.
QString zpTestBinaryDir();

class ZpDataFolderTest : public ::testing::Test
{
protected:
    // What the fixture's folder gets from resources/.
    virtual QStringList entries() const { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override { folder.reset(new ZpTestDataFolder(entries())); }
    void TearDown() override { folder.reset(); }

    std::unique_ptr<ZpTestDataFolder> folder;
};
