#include "core/Paths.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"
#include "support/UpdaterWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

using Then = HostileHttpServer::Then;

const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";
const QByteArray info = "2.0 data\\big.bin\r\n1.0\r\n";
const QByteArray infoPath = "/projects/kelvaro/info.ver";
const QByteArray bigPath = "/projects/kelvaro/data/big.bin";

QByteArray fileOf(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

QByteArray okWith(const QList<QByteArray>& headers, const QByteArray& body)
{
    return responseHead("HTTP/1.1 200 OK", headers) + body;
}

QByteArray rest(const QByteArray& file, qint64 from, const QByteArray& etag)
{
    return responseHead("HTTP/1.1 206 Partial Content",
               { "ETag: " + etag,
                   "Content-Range: bytes " + QByteArray::number(from) + '-'
                       + QByteArray::number(file.size() - 1) + '/' + QByteArray::number(file.size()),
                   "Content-Length: " + QByteArray::number(file.size() - from) })
        + file.mid(from);
}

}

// A download cut off keeps its part and the server's version of the file; the next run asks only for the
// rest, and takes the file whole again when the server's file changed or it cannot give the rest.
class TestResume : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name :
            { "http_proxy", "HTTP_PROXY", "https_proxy", "no_proxy", "NO_PROXY", "all_proxy" })
            qunsetenv(name);
    }

    void init()
    {
        m_window.reset(new UpdaterWindow(verTxt10));
        QDir().mkpath(m_window->game().game() + u"/data"_s);
        m_window->game().write(u"game/data/big.bin"_s, "old big");
    }

    void cleanup() { m_window.reset(); }

    // The first run is cut at 400 of 1000 bytes; what the server answers the second decides. An answer that
    // does not continue the part (another version of the file, whatever If-Range said; another range; a
    // refused range) drops the part, and the same run fetches the file whole.
    void secondRunAfterACut_data()
    {
        QTest::addColumn<QByteArray>("answer"); // to the second run's request for the rest
        QTest::addColumn<QByteArray>("whole"); // to a request without a range; empty: none is made
        QTest::addColumn<QString>("outcome"); // "Completed" or the end of the error line
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<QString>("notContinued"); // why the part was dropped; empty: it was not

        const QByteArray file = fileOf(1000, 'a');
        const QByteArray changed = fileOf(1000, 'z');
        const QByteArray grown = fileOf(1500, 'z');
        const QByteArray changedWhole = okWith({ "ETag: \"v2\"", "Content-Length: 1000" }, changed);
        const QByteArray fileWhole = okWith({ "ETag: \"v1\"", "Content-Length: 1000" }, file);
        QTest::newRow("the rest") << rest(file, 400, "\"v1\"") << QByteArray() << u"Completed"_s << file
                                  << QString();
        QTest::newRow("a 200 to the range: a new file from its first byte")
            << okWith({ "ETag: \"v2\"", "Content-Length: 1500" }, grown) << QByteArray() << u"Completed"_s
            << grown << QString();
        QTest::newRow("a 200 to the range: a new file of the same size")
            << changedWhole << QByteArray() << u"Completed"_s << changed << QString();
        QTest::newRow("a 206 of a new file of the same size, If-Range ignored")
            << rest(changed, 400, "\"v2\"") << changedWhole << u"Completed"_s << changed
            << u"status 206 for another version of the file than the part's"_s;
        QTest::newRow("a rest from the wrong byte")
            << rest(file, 300, "\"v1\"") << fileWhole << u"Completed"_s << file
            << u"status 206 for bytes 300-999 of 1000, not the rest from byte 400 of 1000"_s;
        QTest::newRow("range not satisfiable")
            << responseHead("HTTP/1.1 416 Range Not Satisfiable", { "Content-Length: 0" }) << fileWhole
            << u"Completed"_s << file << u"status 416"_s;
        QTest::newRow("the rest cut again") << rest(file, 400, "\"v1\"").chopped(100) << QByteArray()
                                            << u"(cut short at 500 of 600 bytes); nothing was installed."_s
                                            << QByteArray("old big") << QString();
    }

    void secondRunAfterACut()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, whole);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, installed);
        QFETCH(QString, notContinued);
        const QByteArray file = fileOf(1000, 'a');
        HostileHttpServer server;
        QVERIFY(runCutAt400(server, file));
        QCOMPARE(m_window->log().last(),
            u"Error. Download of data\\big.bin failed (cut short at 400 of 1000 bytes); nothing was installed."_s);
        const QString part = m_window->game().staging() + u"/1/big.bin"_s;
        QCOMPARE(m_window->game().read(u"game/update/.staging/1/big.bin"_s), file.left(400));
        QVERIFY(QFileInfo::exists(part));
        QVERIFY(!QFileInfo::exists(m_window->game().app() + u"/info.ver"_s));

        const qsizetype before = server.requests().size();
        server.answerRange(bigPath, answer, Then::Close);
        if (!whole.isEmpty())
            server.answer(bigPath, whole, Then::Close);
        QVERIFY(m_window->runDirect());
        QList<QByteArray> asked;
        for (qsizetype i = before; i < server.requests().size(); ++i) {
            if (server.requests()[i] == bigPath)
                asked << server.requestHeads()[i] + "\r\n";
        }
        QCOMPARE(asked.size(), whole.isEmpty() ? 1 : 2);
        QVERIFY2(asked[0].contains("\r\nRange: bytes=400-\r\n"), asked[0].constData());
        QVERIFY2(asked[0].contains("\r\nIf-Range: \"v1\"\r\n"), asked[0].constData());
        if (!whole.isEmpty())
            QVERIFY2(!asked[1].contains("\r\nRange: "), asked[1].constData());
        const QStringList log = m_window->log();
        QVERIFY2(log.last().endsWith(outcome), qPrintable(m_window->form().statusText()));
        const QStringList dropped = log.filter(u"did not continue"_s);
        if (notContinued.isEmpty()) {
            QVERIFY2(dropped.isEmpty(), qPrintable(m_window->form().statusText()));
        } else {
            QCOMPARE(dropped,
                QStringList(u"data\\big.bin: the server did not continue the part staged earlier (%1); the "
                            "whole file is downloaded."_s.arg(notContinued)));
        }
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), installed);
        QCOMPARE(
            m_window->game().read(u"game/update/ver.txt"_s), outcome == u"Completed"_s ? verTxt20 : verTxt10);
        if (outcome == u"Completed"_s) {
            QVERIFY(!QFileInfo::exists(m_window->game().staging()));
            return;
        }

        // What was cut again is continued again.
        server.answerRange(bigPath, rest(file, 900, "\"v1\""), Then::Close);
        QVERIFY(m_window->runDirect());
        QVERIFY((server.requestHeads().last() + "\r\n").contains("\r\nRange: bytes=900-\r\n"));
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), file);
    }

    // The record of a part counts the bytes that reached the disk. After a restart of the system (another
    // start than the record names) the part is trusted only that far: a power cut may have left zeros past.
    void partAfterARestart_data()
    {
        QTest::addColumn<QByteArray>("recordedStart"); // empty: the start the cut left
        QTest::addColumn<qint64>("recordedKept");
        QTest::addColumn<qint64>("askedFrom"); // -1: the whole file
        QTest::newRow("the same start: all of the part") << QByteArray() << qint64(100) << qint64(400);
        QTest::newRow("after a restart: the flushed bytes")
            << QByteArray("another-start") << qint64(100) << qint64(100);
        QTest::newRow("after a restart, none flushed")
            << QByteArray("another-start") << qint64(0) << qint64(-1);
    }

    void partAfterARestart()
    {
        QFETCH(QByteArray, recordedStart);
        QFETCH(qint64, recordedKept);
        QFETCH(qint64, askedFrom);
        const QByteArray file = fileOf(1000, 'a');
        HostileHttpServer server;
        QVERIFY(runCutAt400(server, file));

        QFile record(m_window->game().staging() + u"/1.part"_s);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QList<QByteArray> fields = record.readAll().split('\n');
        record.close();
        QCOMPARE(fields.size(), 6);
        // The run's end flushed the part before counting it.
        QCOMPARE(fields[3], "400");
        QCOMPARE(fields[4], LinuxFileSystem().systemStart());
        fields[3] = QByteArray::number(recordedKept);
        if (!recordedStart.isEmpty()) {
            fields[4] = recordedStart;
            m_window->game().write(u"game/update/.staging/1/big.bin"_s,
                file.left(recordedKept) + QByteArray(400 - recordedKept, '\0'));
        }
        m_window->game().write(u"game/update/.staging/1.part"_s, fields.join('\n'));

        server.answer(bigPath,
            askedFrom < 0 ? okWith({ "ETag: \"v1\"", "Content-Length: 1000" }, file)
                          : rest(file, askedFrom, "\"v1\""),
            Then::Close);
        QVERIFY(m_window->runDirect());

        const QByteArray asked = server.requestHeads().last() + "\r\n";
        if (askedFrom < 0)
            QVERIFY2(!asked.contains("\r\nRange: "), asked.constData());
        else
            QVERIFY2(asked.contains("\r\nRange: bytes=" + QByteArray::number(askedFrom) + "-\r\n"),
                asked.constData());
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), file);
    }

    // A part whose entry the new info.ver no longer lists goes; one listed at another place moves with it.
    void partsFollowTheirEntries()
    {
        const QByteArray file = fileOf(1000, 'a');
        HostileHttpServer server;
        server.answer(infoPath, lengthResponse("2.0 data\\gone.bin data\\big.bin\r\n1.0\r\n"), Then::Hold);
        server.answer("/projects/kelvaro/data/gone.bin",
            okWith({ "ETag: \"g\"", "Content-Length: 100" }, fileOf(100, 'g')), Then::Hold);
        server.answer(
            bigPath, okWith({ "ETag: \"v1\"", "Content-Length: 1000" }, file.left(600)), Then::Close);
        QVERIFY(m_window->open(server.address()));
        QVERIFY(m_window->runDirect());
        QCOMPARE(m_window->game().read(u"game/update/.staging/2/big.bin"_s), file.left(600));
        QCOMPARE(m_window->game().read(u"game/update/.staging/1/gone.bin"_s), fileOf(100, 'g'));

        server.answer(infoPath, lengthResponse("2.1 data\\big.bin\r\n1.0\r\n"), Then::Hold);
        server.answer(bigPath, rest(file, 600, "\"v1\""), Then::Hold);
        m_window->game().write(u"game/update/.staging/1/stray.bin"_s, "left by hand");
        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QVERIFY((server.requestHeads().last() + "\r\n").contains("\r\nRange: bytes=600-\r\n"));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), file);
        QVERIFY(!QFileInfo::exists(m_window->game().game() + u"/data/gone.bin"_s));
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    // Without a version of the file named by the server, nothing can be continued and nothing is kept.
    void noValidatorNothingKept()
    {
        HostileHttpServer server;
        server.answer(infoPath, lengthResponse(info), Then::Hold);
        server.answer(bigPath, okWith({ "Content-Length: 1000" }, fileOf(400, 'a')), Then::Close);
        QVERIFY(m_window->open(server.address()));
        QVERIFY(m_window->runDirect());
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    // Quit while nginx sends a file slowly: the part stays; the next start asks nginx for the rest, which it
    // answers from the file itself (its ETag and ranges), and the file arrives whole.
    void quitThenTheRestFromNginx_data()
    {
        QTest::addColumn<bool>("changedBetween");
        QTest::newRow("the same file") << false;
        QTest::newRow("the file changed on the server between the runs") << true;
    }

    void quitThenTheRestFromNginx()
    {
        QFETCH(bool, changedBetween);
        NginxServer nginx;
        const QByteArray file = fileOf(4 << 20, 'n');
        writeFileAt(nginx.root() + QString::fromLatin1(infoPath), info);
        writeFileAt(nginx.root() + QString::fromLatin1(bigPath), file);
        QVERIFY(nginx.start("location /projects/kelvaro/data/ { limit_rate 2m; }"));
        QVERIFY(m_window->open(nginx.address()));
        const QString part = m_window->game().staging() + u"/1/big.bin"_s;
        QVERIFY(quitOnceStaged(m_window->form(), m_window->ui(), part, 1 << 20));
        const qint64 staged = QFileInfo(part).size();
        QVERIFY(staged >= (1 << 20) && staged < file.size());
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), "old big");
        QVERIFY(!QFileInfo::exists(m_window->game().app() + u"/info.ver"_s));

        QByteArray expected = file;
        if (changedBetween) {
            expected = fileOf(3 << 20, 'c');
            writeFileAt(nginx.root() + QString::fromLatin1(bigPath), expected);
        }
        m_window->renewPrompts();
        QVERIFY(m_window->open(nginx.address()));
        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), expected);
        QTRY_COMPARE(requestsFor(nginx.accessRecords(), bigPath).size(), 2);
        const AccessRecord second = requestsFor(nginx.accessRecords(), bigPath).last();
        QCOMPARE(second.range, "bytes=" + QByteArray::number(staged) + '-');
        QCOMPARE(second.status, changedBetween ? 200 : 206);
        QCOMPARE(second.bodyBytesSent, changedBetween ? expected.size() : file.size() - staged);
    }

private:
    // A run whose download of file, with its ETag "v1", is cut at 400 of its 1000 bytes.
    bool runCutAt400(HostileHttpServer& server, const QByteArray& file)
    {
        server.answer(infoPath, lengthResponse(info), Then::Hold);
        server.answer(
            bigPath, okWith({ "ETag: \"v1\"", "Content-Length: 1000" }, file.left(400)), Then::Close);
        return m_window->open(server.address()) && m_window->runDirect();
    }

    std::unique_ptr<UpdaterWindow> m_window;
};

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
