#include "core/FolderPath.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestFolderPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentFolder_data()
    {
        QTest::addColumn<QString>("folderListPath");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root keeps one separator") << u"/"_s << u"/"_s << u"/"_s;
        QTest::newRow("subfolder gains one") << u"/home/sounds"_s << u"/"_s << u"/home/sounds/"_s;
        QTest::newRow("two at the start lose one") << u"//sounds"_s << u"/"_s << u"/sounds/"_s;
        QTest::newRow("three at the start keep two") << u"///sounds"_s << u"/"_s << u"//sounds/"_s;
        QTest::newRow("four at the start keep two") << u"////sounds"_s << u"/"_s << u"//sounds/"_s;
        QTest::newRow("pair inside the path") << u"/home//sounds"_s << u"/"_s << u"/home/sounds/"_s;
        QTest::newRow("trailing separator meets the added one")
            << u"/home/sounds/"_s << u"/"_s << u"/home/sounds/"_s;
        QTest::newRow("drive root with backslash") << u"C:\\"_s << u"\\"_s << u"C:\\"_s;
        QTest::newRow("drive folder with backslash") << u"C:\\Sounds"_s << u"\\"_s << u"C:\\Sounds\\"_s;
        QTest::newRow("network share start") << u"\\\\server\\share"_s << u"\\"_s << u"\\server\\share\\"_s;
        QTest::newRow("other separator untouched") << u"a//b"_s << u"\\"_s << u"a//b\\"_s;
        QTest::newRow("empty path") << u""_s << u"/"_s << u"/"_s;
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
        const QString path = QString(pathLength - 1, u'a') + u'/';
        const auto folder = currentFolderFrom(path, u'/');
        QCOMPARE(std::holds_alternative<PlatformError>(folder), overflows);
        if (!overflows)
            QCOMPARE(std::get<QString>(folder), path);
        else
            QCOMPARE(std::get<PlatformError>(folder).kind, u"Overflow"_s);
    }
};

QTEST_APPLESS_MAIN(TestFolderPath)
#include "tst_folderpath.moc"
