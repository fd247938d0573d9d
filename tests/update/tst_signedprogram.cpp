#include "support/MinisignCli.h"
#include "support/TestSupport.h"
#include "support/XSession.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QStringList entries { u"a.txt"_s, u"data/b.bin"_s };

QByteArray bytesOf(const QString& name)
{
    return (name.toLatin1() + " of the signed release\n").repeated(2000);
}

}

// The updater built with a public key of the tests' own, in a real X session: UPDATE! clicked as a player
// would, against nginx standing in for the build's update server (http_proxy), the release signed with
// the key's secret half by the project's signing script.
class TestSignedProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("UPDATE_PROGRAM");
        m_primaryHost = qEnvironmentVariable("UPDATE_PRIMARY_HOST").toLatin1();
        QVERIFY(!m_program.isEmpty() && !m_primaryHost.isEmpty());
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("UPDATE_SECRET_KEY")));
        if (const QString why = m_x.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void installsOnlyWhatItsKeySigned_data()
    {
        QTest::addColumn<QString>("spoil");
        QTest::newRow("the release as signed") << QString();
        QTest::newRow("a body swapped after signing") << u"swap"_s;
        QTest::newRow("signed by another key") << u"other key"_s;
    }

    void installsOnlyWhatItsKeySigned()
    {
        QFETCH(QString, spoil);
        GameFolder game;
        QVERIFY(QFile::copy(m_program, game.app() + u"/update"_s));
        for (const QString& name : entries)
            game.write(u"game/"_s + name, "old");
        NginxServer nginx;
        const QString site = nginx.root() + u"/projects/kelvaro"_s;
        writeFileAt(site + u"/info.ver"_s, "2.0 a.txt data\\b.bin\r\n1.0\r\n");
        for (const QString& name : entries)
            writeFileAt(site + u'/' + name, bytesOf(name));
        sign(site, qEnvironmentVariable("UPDATE_SECRET_KEY"));
        MinisignCli other;
        if (spoil == u"swap"_s)
            writeFileAt(site + u"/data/b.bin"_s, "an attacker's bytes");
        else if (spoil == u"other key"_s)
            other.signFile(site + u"/SHA256SUMS"_s);
        QVERIFY(nginx.start());
        const auto before = game.snapshot();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
            { u"no_proxy"_s, u"NO_PROXY"_s, u"HTTP_PROXY"_s, u"all_proxy"_s, u"QT_QPA_PLATFORM"_s })
            env.remove(name);
        env.insert(u"DISPLAY"_s, m_x.display());
        env.insert(u"http_proxy"_s, u"http://"_s + nginx.address());
        program.setProcessEnvironment(env);
        program.start(game.app() + u"/update"_s, {});
        QVERIFY(program.waitForStarted(5000));
        const QString window = m_x.window(u"Ostrevan Update"_s);
        QVERIFY2(!window.isEmpty(), "no updater window");
        m_x.click(window, 408, 36);

        // The run has ended once its signature was fetched and the game folder's lock is gone.
        const QByteArray signature = "http://" + m_primaryHost + "/projects/kelvaro/SHA256SUMS.minisig";
        QTRY_VERIFY_WITH_TIMEOUT(!requestsFor(nginx.accessRecords(), signature).isEmpty()
                && !QFileInfo::exists(game.app() + u"/.update.lock"_s),
            20000);
        if (spoil.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(game.read(u"game/update/ver.txt"_s),
                QByteArray("Please do not remove this line......\r\n2.0\r\n"), 20000);
            for (const QString& name : entries)
                QCOMPARE(game.read(u"game/"_s + name), bytesOf(name));
        } else {
            auto after = game.snapshot();
            after.removeIf([](auto it) { return it.key().startsWith(u"game/update/.staging/"_s); });
            QCOMPARE(after, before);
        }
        m_x.click(window, 456, 240);
        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(program.exitCode(), 0);
    }

private:
    static void sign(const QString& site, const QString& secretKey)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(qEnvironmentVariable("SIGN_UPDATE_SCRIPT"), { site, secretKey });
        if (!script.waitForFinished(30000) || script.exitCode() != 0)
            qFatal("sign-update.sh failed: %s", script.readAll().constData());
    }

    QString m_program;
    QByteArray m_primaryHost;
    XSession m_x;
};

QTEST_GUILESS_MAIN(TestSignedProgram)
#include "tst_signedprogram.moc"
