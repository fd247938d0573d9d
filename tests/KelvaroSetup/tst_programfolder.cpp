/*
 * Checks how the launcher finds its own folder. programFolder() for the running test must match
 * Qt's application directory, and folderOfExecutable() maps an executable's path to its folder.
 * The table sets the rules: bytes that are not UTF-8 are kept, a trailing " (deleted)" is dropped,
 * an executable at the root gives an empty but present folder, and a relative or empty path gives
 * no folder.
 */
#include "platform/LinuxProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

using Folder = std::optional<QByteArray>;
// Registers the optional so the table can hold it; an empty optional means no folder was found.
Q_DECLARE_METATYPE(Folder)

class TestProgramFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ofThisProgram();
    void folderOfExecutable_data();
    void folderOfExecutable();
};

void TestProgramFolder::ofThisProgram()
{
    const std::optional<QByteArray> folder = programFolder();
    QVERIFY(folder);
    QCOMPARE(*folder, QFile::encodeName(QCoreApplication::applicationDirPath()));
}

void TestProgramFolder::folderOfExecutable_data()
{
    QTest::addColumn<QByteArray>("executable");
    QTest::addColumn<Folder>("folder");
    QTest::newRow("plain") << QByteArray("/games/Kelvaro/KelvaroSetup") << Folder("/games/Kelvaro");
    QTest::newRow("bytes that are not UTF-8 kept")
        << QByteArray("/games/\xff\xfe \xe9t\xe9/KelvaroSetup") << Folder("/games/\xff\xfe \xe9t\xe9");
    QTest::newRow("a deleted executable's folder")
        << QByteArray("/games/Kelvaro/KelvaroSetup (deleted)") << Folder("/games/Kelvaro");
    QTest::newRow("at the root: an empty folder before the separator")
        << QByteArray("/KelvaroSetup") << Folder(QByteArray(""));
    QTest::newRow("not absolute") << QByteArray("KelvaroSetup") << Folder();
    QTest::newRow("empty") << QByteArray() << Folder();
}

void TestProgramFolder::folderOfExecutable()
{
    QFETCH(QByteArray, executable);
    QFETCH(Folder, folder);
    QCOMPARE(::folderOfExecutable(executable), folder);
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
