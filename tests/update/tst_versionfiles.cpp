#include "VersionFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray line(const QByteArray& version, int paths, const QByteArray& path)
{
    QByteArray text = version;
    for (int i = 0; i < paths; ++i)
        text += ' ' + path;
    return text;
}

QByteArray distinctPaths(int count)
{
    QByteArray text = "v2";
    for (int i = 1; i <= count; ++i)
        text += " data\\file" + QByteArray::number(i) + ".pak";
    return text + "\r\nv1\r\n";
}

QStringList distinctList(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("data\\file%1.pak").arg(i);
    return list;
}

}

class VersionFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void lineReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF ends a line") << QByteArray("a\r\nb\r\n") << QStringList { "a", "b" };
        QTest::newRow("CR alone ends a line") << QByteArray("a\rb") << QStringList { "a", "b" };
        QTest::newRow("LF alone is text") << QByteArray("a\nb\n") << QStringList { "a\nb\n" };
        QTest::newRow("LF before CR stays") << QByteArray("a\n\r\nb") << QStringList { "a\n", "b" };
        QTest::newRow("only one LF skipped") << QByteArray("a\r\n\nb") << QStringList { "a", "\nb" };
        QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QStringList { "", "" };
        QTest::newRow("last line without end") << QByteArray("a\r\nlast") << QStringList { "a", "last" };
        QTest::newRow("bytes above 127")
            << QByteArray("\xe9\xff\r\n") << QStringList { QString::fromLatin1("\xe9\xff") };
    }

    void lineReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        LineReader reader(bytes);
        QStringList read;
        while (!reader.atEnd())
            read << reader.readLine();
        QCOMPARE(read, lines);
        try {
            reader.readLine();
            QFAIL("read past the end did not fail");
        } catch (const RunError& error) {
            QCOMPARE(error.number(), 62);
        }
    }

    void readVerTxt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("error");
        QTest::newRow("as written") << QByteArray("Please do not remove this line......\r\n1.0\r\n") << "1.0"
                                    << 0;
        QTest::newRow("first line ignored") << QByteArray("anything 123 \r\n2.5\r\n") << "2.5" << 0;
        QTest::newRow("spaces kept") << QByteArray("x\r\n  1.0 \r\n") << "  1.0 " << 0;
        QTest::newRow("empty second line") << QByteArray("x\r\n\r\n") << "" << 0;
        QTest::newRow("later lines never read") << QByteArray("x\r\n3\r\n\r\n\r\nmore") << "3" << 0;
        QTest::newRow("second line without end") << QByteArray("x\r\n3.1") << "3.1" << 0;
        QTest::newRow("one line") << QByteArray("x\r\n") << "" << 62;
        QTest::newRow("one line without end") << QByteArray("x") << "" << 62;
        QTest::newRow("LF alone: one line") << QByteArray("x\n1.0\n") << "" << 62;
        QTest::newRow("empty file") << QByteArray() << "" << 62;
        QTest::newRow("missing") << QByteArray("missing") << "" << 53;
    }

    void readVerTxt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(int, error);
        if (bytes != "missing")
            writeFile(QStringLiteral("ver.txt"), bytes);
        try {
            QCOMPARE(::readVerTxt(), version);
            QCOMPARE(error, 0);
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
        }
    }

    void rewriteVerTxtReplacesTheFileWhole()
    {
        writeFile(QStringLiteral("ver.txt"), "Please do not remove this line......\r\n1.0\r\n");
        QFile old(QStringLiteral("ver.txt"));
        QVERIFY(old.open(QIODevice::ReadOnly));

        UpdaterState state;
        state.newestVersion = QStringLiteral(" 2.0 beta");
        ::rewriteVerTxt(state);

        QFile now(QStringLiteral("ver.txt"));
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), QByteArray("Please do not remove this line......\r\n 2.0 beta\r\n"));
        QCOMPARE(state.lineText, state.newestVersion);
        // The new file was renamed into place: a reader of the old one still sees all of it.
        QCOMPARE(old.readAll(), QByteArray("Please do not remove this line......\r\n1.0\r\n"));
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList { "ver.txt" });
        QCOMPARE(::readVerTxt(), state.newestVersion);
    }

    void rewriteVerTxtGoneIsFileNotFound()
    {
        UpdaterState state;
        state.newestVersion = QStringLiteral("2.0");
        try {
            ::rewriteVerTxt(state);
            QFAIL("no error");
        } catch (const RunError& e) {
            QCOMPARE(e.number(), 53);
        }
        QVERIFY(!QFile::exists(QStringLiteral("ver.txt")));
    }

    void parseInfoFile_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QStringList>("fetchList");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<int>("error");

        QTest::newRow("first line installed")
            << QByteArray("v3 a b\r\nv2 c\r\n") << "v3" << QStringList() << "before" << 0;
        QTest::newRow("lines above installed")
            << QByteArray("v3 a b\r\nv2 c\r\nv1 d\r\n") << "v1" << QStringList { "a", "b", "c" } << "v3" << 0;
        QTest::newRow("installed not listed: all lines")
            << QByteArray("v3 a\r\nv2 b\r\nv1 c") << "v0" << QStringList { "a", "b", "c" } << "v3" << 0;
        QTest::newRow("path under two versions once, newest place")
            << QByteArray("v3 a b\r\nv2 c b a\r\nv1") << "v1" << QStringList { "a", "b", "c" } << "v3" << 0;
        QTest::newRow("version line without paths")
            << QByteArray("v3\r\nv2 a\r\nv1 x") << "v1" << QStringList { "a" } << "v3" << 0;
        QTest::newRow("no paths above installed")
            << QByteArray("v3\r\nv2\r\nv1 x") << "v1" << QStringList() << "v3" << 0;
        QTest::newRow("two spaces: an empty path")
            << QByteArray("v2 a  b\r\nv1") << "v1" << QStringList { "a", "", "b" } << "v2" << 0;
        QTest::newRow("trailing spaces: one empty path")
            << QByteArray("v3 a \r\nv2 b \r\nv1") << "v1" << QStringList { "a", "", "b" } << "v3" << 0;
        QTest::newRow("leading space: empty version")
            << QByteArray(" a\r\nv1") << "v1" << QStringList { "a" } << "" << 0;
        QTest::newRow("case and separator differ") << QByteArray("v2 A a x/y x\\y\r\nv1") << "v1"
                                                   << QStringList { "A", "a", "x/y", "x\\y" } << "v2" << 0;
        QTest::newRow("versions compared exactly") << QByteArray("V1 a\r\nv1x b\r\n v1 c\r\nv1 d\r\n") << "v1"
                                                   << QStringList { "a", "b", "v1", "c" } << "V1" << 0;
        QTest::newRow("tab is part of a path")
            << QByteArray("v2 a\tb\r\nv1") << "v1" << QStringList { "a\tb" } << "v2" << 0;
        QTest::newRow("LF alone: one line") << QByteArray("v3 a\nv2 b\nv1 c\n") << "v2"
                                            << QStringList { "a\nv2", "b\nv1", "c\n" } << "v3" << 0;
        QTest::newRow("20 different paths") << distinctPaths(20) << "v1" << distinctList(20) << "v2" << 0;
        QTest::newRow("254 paths on a line")
            << line("v2", 254, "a") << "v1" << QStringList { "a" } << "v2" << 0;
        QTest::newRow("21st different path") << distinctPaths(21) << "v1" << QStringList() << "" << 9;
        QTest::newRow("256 pieces: counter overflows")
            << line("v2", 255, "a") << "v1" << QStringList() << "" << 6;
        QTest::newRow("257 pieces") << line("v2", 256, "a") << "v1" << QStringList() << "" << 6;
        QTest::newRow("257 pieces on installed line")
            << line("v1", 256, "a") << "v1" << QStringList() << "" << 6;
        QTest::newRow("empty line before installed")
            << QByteArray("v3 a\r\n\r\nv1") << "v1" << QStringList() << "" << 6;
        QTest::newRow("ends in two line ends")
            << QByteArray("v2 a\r\n\r\n") << "v0" << QStringList() << "" << 6;
        QTest::newRow("empty installed, empty line")
            << QByteArray("\r\nv1") << "" << QStringList() << "" << 6;
        QTest::newRow("installed first, empty line after")
            << QByteArray("v2 a\r\n\r\n") << "v2" << QStringList() << "before" << 0;
        QTest::newRow("empty file") << QByteArray() << "v1" << QStringList() << "" << 62;
        QTest::newRow("missing file") << QByteArray("missing") << "v1" << QStringList() << "" << 53;
    }

    void parseInfoFile()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, installed);
        QFETCH(QStringList, fetchList);
        QFETCH(QString, newest);
        QFETCH(int, error);
        if (info != "missing")
            writeFile(m_dir->filePath(QStringLiteral("info.ver")), info);

        UpdaterState state;
        state.installedVersion = installed;
        state.newestVersion = QStringLiteral("before");
        state.fetchCount = Byte::fromInt(7); // left from an earlier parse
        state.fetchList[1] = QStringLiteral("stale");
        try {
            ::parseInfoFile(state, m_dir->path());
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
            return;
        }
        QCOMPARE(0, error);
        QCOMPARE(state.newestVersion, newest);
        QStringList got;
        for (int i = 1; i <= state.fetchCount.value(); ++i)
            got << state.fetchList[i];
        QCOMPARE(got, fetchList);
        QVERIFY(state.fetchList[0].isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(VersionFilesTest)
#include "tst_versionfiles.moc"
