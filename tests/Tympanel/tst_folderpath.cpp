#include "FolderPath.h"

#include <QtTest>

class TestFolderPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentFolder_data()
    {
        QTest::addColumn<QString>("folderListPath");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root keeps one separator") << "/"
                                                  << "/"
                                                  << "/";
        QTest::newRow("subfolder gains one") << "/home/sounds"
                                             << "/"
                                             << "/home/sounds/";
        QTest::newRow("two at the start lose one") << "//sounds"
                                                   << "/"
                                                   << "/sounds/";
        QTest::newRow("three at the start keep two") << "///sounds"
                                                     << "/"
                                                     << "//sounds/";
        QTest::newRow("four at the start keep two") << "////sounds"
                                                    << "/"
                                                    << "//sounds/";
        QTest::newRow("pair inside the path") << "/home//sounds"
                                              << "/"
                                              << "/home/sounds/";
        QTest::newRow("trailing separator meets the added one") << "/home/sounds/"
                                                                << "/"
                                                                << "/home/sounds/";
        QTest::newRow("drive root with backslash") << "C:\\"
                                                   << "\\"
                                                   << "C:\\";
        QTest::newRow("drive folder with backslash") << "C:\\Sounds"
                                                     << "\\"
                                                     << "C:\\Sounds\\";
        QTest::newRow("network share start") << "\\\\server\\share"
                                             << "\\"
                                             << "\\server\\share\\";
        QTest::newRow("other separator untouched") << "a//b"
                                                   << "\\"
                                                   << "a//b\\";
        QTest::newRow("empty path") << ""
                                    << "/"
                                    << "/";
    }

    void currentFolder()
    {
        QFETCH(QString, folderListPath);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        const auto folder = currentFolderFrom(folderListPath, separator.at(0));
        QVERIFY(std::holds_alternative<QString>(folder));
        QCOMPARE(std::get<QString>(folder), expected);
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
        const QString path = QString(pathLength - 1, QLatin1Char('a')) + QLatin1Char('/');
        const auto folder = currentFolderFrom(path, QLatin1Char('/'));
        QCOMPARE(std::holds_alternative<PlatformError>(folder), overflows);
        if (!overflows)
            QCOMPARE(std::get<QString>(folder), path);
        else
            QCOMPARE(std::get<PlatformError>(folder).kind, QStringLiteral("Overflow"));
    }
};

QTEST_APPLESS_MAIN(TestFolderPath)
#include "tst_folderpath.moc"
