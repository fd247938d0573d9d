/*
 * Tests two functions that work on raw path bytes. currentFolderFrom returns either the folder
 * ending in one separator or a PlatformError when the path is too long. Its rows show that
 * repeated separators collapse to one, except at the start, where exactly two become one and three
 * or more become two. Only the given separator byte is touched. cleanFolderPath resolves . and ..
 * steps and relative paths against a base, and never climbs above the root. Each test runs on raw
 * bytes, so names that are not UTF-8 must pass through unchanged.
 */
#include "core/FolderPath.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestFolderPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentFolder_data()
    {
        QTest::addColumn<QByteArray>("folderListPath");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("root keeps one separator") << "/"_ba
                                                  << "/"_ba
                                                  << "/"_ba;
        QTest::newRow("subfolder gains one") << "/home/sounds"_ba
                                             << "/"_ba
                                             << "/home/sounds/"_ba;
        QTest::newRow("two at the start lose one") << "//sounds"_ba
                                                   << "/"_ba
                                                   << "/sounds/"_ba;
        QTest::newRow("three at the start keep two") << "///sounds"_ba
                                                     << "/"_ba
                                                     << "//sounds/"_ba;
        QTest::newRow("four at the start keep two") << "////sounds"_ba
                                                    << "/"_ba
                                                    << "//sounds/"_ba;
        QTest::newRow("pair inside the path") << "/home//sounds"_ba
                                              << "/"_ba
                                              << "/home/sounds/"_ba;
        QTest::newRow("trailing separator meets the added one") << "/home/sounds/"_ba
                                                                << "/"_ba
                                                                << "/home/sounds/"_ba;
        QTest::newRow("drive root with backslash") << "C:\\"_ba
                                                   << "\\"_ba
                                                   << "C:\\"_ba;
        QTest::newRow("drive folder with backslash") << "C:\\Sounds"_ba
                                                     << "\\"_ba
                                                     << "C:\\Sounds\\"_ba;
        QTest::newRow("network share start") << "\\\\server\\share"_ba
                                             << "\\"_ba
                                             << "\\server\\share\\"_ba;
        QTest::newRow("other separator untouched") << "a//b"_ba
                                                   << "\\"_ba
                                                   << "a//b\\"_ba;
        QTest::newRow("empty path") << ""_ba
                                    << "/"_ba
                                    << "/"_ba;
        QTest::newRow("a folder name that is not UTF-8 keeps its bytes") << "/home/caf\xe9//\xff\xfe"_ba
                                                                         << "/"_ba
                                                                         << "/home/caf\xe9/\xff\xfe/"_ba;
    }

    void currentFolder()
    {
        QFETCH(QByteArray, folderListPath);
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, expected);
        // Each row gives a separator of one byte.
        const auto folder = currentFolderFrom(folderListPath, separator.at(0));
        // Checking the alternative first turns an unexpected PlatformError into a test failure
        // instead of a thrown bad_variant_access.
        QVERIFY(std::holds_alternative<QByteArray>(folder));
        QCOMPARE(std::get<QByteArray>(folder), expected);
    }

    void lengthIsASixteenBitCount_data()
    {
        QTest::addColumn<int>("pathLength");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("32766 characters and the separator fit") << 32766 << false;
        QTest::newRow("32767 characters and the separator overflow") << 32767 << true;
    }

    void lengthIsASixteenBitCount()
    {
        QFETCH(int, pathLength);
        QFETCH(bool, overflows);
        // Doubled separators at the very end are reached only when the whole length was counted.
        const QByteArray path = QByteArray(pathLength - 1, 'a') + '/';
        const auto folder = currentFolderFrom(path, '/');
        QCOMPARE(std::holds_alternative<PlatformError>(folder), overflows);
        if (!overflows)
            QCOMPARE(std::get<QByteArray>(folder), path);
        else
            QCOMPARE(std::get<PlatformError>(folder).kind, u"Overflow"_s);
    }

    void lengthCountsBytes()
    {
        // Two bytes to each "é": 16383 of them and the separator fit, one more overflows.
        const QByteArray fits = QByteArray("\xc3\xa9").repeated(16383);
        QVERIFY(std::holds_alternative<QByteArray>(currentFolderFrom(fits, '/')));
        // 16384 pairs make 32768 bytes, past the limit.
        const auto over = currentFolderFrom(fits + "\xc3\xa9", '/');
        QVERIFY(std::holds_alternative<PlatformError>(over));
        // The report shows the path as the lists do.
        QCOMPARE(std::get<PlatformError>(over).path, QString(16384, u'\u00e9'));
    }

    // Cleaned paths keep no trailing separator except the root. An empty path yields the base, and
    // a relative path with an empty base yields an empty result.
    void cleanFolderPath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("cleaned");
        QTest::newRow("root") << "/"_ba
                              << "/base"_ba
                              << "/"_ba;
        QTest::newRow("plain folder") << "/a/b"_ba
                                      << "/base"_ba
                                      << "/a/b"_ba;
        QTest::newRow("trailing separator") << "/a/b/"_ba
                                            << "/base"_ba
                                            << "/a/b"_ba;
        QTest::newRow("doubled separators and dots") << "//a/./b//c/."_ba
                                                     << "/base"_ba
                                                     << "/a/b/c"_ba;
        QTest::newRow("parent steps") << "/a/b/../c/.."_ba
                                      << "/base"_ba
                                      << "/a"_ba;
        QTest::newRow("no step above the root") << "/../../a"_ba
                                                << "/base"_ba
                                                << "/a"_ba;
        QTest::newRow("relative, from the base") << "x/../y"_ba
                                                 << "/base/dir"_ba
                                                 << "/base/dir/y"_ba;
        QTest::newRow("empty is the base") << ""_ba
                                           << "/base"_ba
                                           << "/base"_ba;
        QTest::newRow("relative without a base names nothing") << "x"_ba
                                                               << ""_ba
                                                               << ""_ba;
        QTest::newRow("bytes that are not UTF-8 stay") << "/\xff\xfe/./caf\xe9/"_ba
                                                       << "/base"_ba
                                                       << "/\xff\xfe/caf\xe9"_ba;
        // Only components that are exactly . or .. are steps; other names made of dots stay as
        // they are.
        QTest::newRow("dots inside names stay") << "/a/..b/.c./..."_ba
                                                << "/base"_ba
                                                << "/a/..b/.c./..."_ba;
    }

    void cleanFolderPath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, cleaned);
        QCOMPARE(::cleanFolderPath(path, base), cleaned);
    }
};

// Only free functions on bytes are tested, so no application object is created.
QTEST_APPLESS_MAIN(TestFolderPath)
#include "tst_folderpath.moc"
