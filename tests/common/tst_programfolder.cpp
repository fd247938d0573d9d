#include "platform/LinuxProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

using Folder = std::optional<QByteArray>;
Q_DECLARE_METATYPE(Folder)

// The folder of the running program, once for each program's build of it.
class TestProgramFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ofThisProgram()
    {
        const std::optional<QByteArray> folder = programFolder();
        QVERIFY(folder);
        QCOMPARE(*folder, QFile::encodeName(QCoreApplication::applicationDirPath()));
    }

    void folderOfExecutable_data()
    {
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<Folder>("folder");
        QTest::newRow("plain") << "/games/Kelvaro/program"_ba << Folder("/games/Kelvaro");
        QTest::newRow("bytes that are not UTF-8 kept")
            << "/games/\xff\xfe \xe9t\xe9/program"_ba << Folder("/games/\xff\xfe \xe9t\xe9");
        QTest::newRow("a deleted executable's folder")
            << "/games/Kelvaro/program (deleted)"_ba << Folder("/games/Kelvaro");
        // A folder of its own, which the program may start a game in or write beside: never the current
        // folder that an empty name would stand for.
        QTest::newRow("at the root") << "/program"_ba << Folder("/");
        QTest::newRow("deleted at the root") << "/program (deleted)"_ba << Folder("/");
        QTest::newRow("not absolute") << "program"_ba << Folder();
        QTest::newRow("empty") << QByteArray() << Folder();
    }

    void folderOfExecutable()
    {
        QFETCH(QByteArray, executable);
        QFETCH(Folder, folder);
        QCOMPARE(::folderOfExecutable(executable), folder);
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
