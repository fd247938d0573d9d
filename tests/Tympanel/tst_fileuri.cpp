/*
 * Tests fileUri and uriList, which turn raw path bytes into file URIs. Each row pairs a path with
 * its exact expected URI. The test then parses that URI strictly with QUrl and percent-decodes its
 * path, to show that the original bytes come back unchanged, including bytes that are not UTF-8
 * and line breaks.
 */
#include "core/FileUri.h"

#include <QUrl>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestFileUri : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileUri_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << "/snd/a.wav"_ba
                               << "file:///snd/a.wav"_ba;
        QTest::newRow("unreserved kept") << "/a-b_c.d~e/Z9"_ba
                                         << "file:///a-b_c.d~e/Z9"_ba;
        QTest::newRow("space, percent, hash, question mark") << "/x y%#?.wav"_ba
                                                             << "file:///x%20y%25%23%3F.wav"_ba;
        QTest::newRow("UTF-8 as its bytes") << "/caf\xc3\xa9.wav"_ba
                                            << "file:///caf%C3%A9.wav"_ba;
        QTest::newRow("not UTF-8 as its bytes") << "/\xff\xfe/caf\xe9.wav"_ba
                                                << "file:///%FF%FE/caf%E9.wav"_ba;
        QTest::newRow("line break cannot end the line") << "/a\r\nb"_ba
                                                        << "file:///a%0D%0Ab"_ba;
    }

    void fileUri()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);
        QCOMPARE(::fileUri(path), uri);
        // What a receiver decodes is the path's own bytes.
        const QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), u"file"_s);
        // Taking the fully encoded path and decoding it by hand avoids QUrl's own decoding to
        // text, which could alter bytes that are not UTF-8.
        QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), path);
    }

    void uriListEndsEachLine()
    {
        // Every URI, the last included, ends in CR LF, and an empty list gives an empty array.
        QCOMPARE(uriList({ "/a b"_ba, "/\xff"_ba }), "file:///a%20b\r\nfile:///%FF\r\n"_ba);
        QCOMPARE(uriList({}), QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestFileUri)
#include "tst_fileuri.moc"
