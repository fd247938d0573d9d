/*
 * Checks missingDisplay against combinations of platform name, X display and Wayland display,
 * where an empty result means the window can show and otherwise a message naming DISPLAY. It then
 * starts the program named by TYMPANEL_PROGRAM with every display setting removed and expects one
 * error line on standard error and exit status 1.
 */
#include "core/DisplayCheck.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestDisplayCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decision_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<bool>("shows");
        // Each row gives the platform name, the X display, the Wayland display and whether the
        // window can show.
        QTest::newRow("nothing set") << ""_ba
                                     << ""_ba
                                     << ""_ba << false;
        QTest::newRow("X display") << ""_ba
                                   << ":0"_ba
                                   << ""_ba << true;
        QTest::newRow("Wayland display") << ""_ba
                                         << ""_ba
                                         << "wayland-0"_ba << true;
        // Platforms that draw nowhere need no display at all.
        QTest::newRow("offscreen needs none") << "offscreen"_ba
                                              << ""_ba
                                              << ""_ba << true;
        QTest::newRow("minimal needs none") << "minimal"_ba
                                            << ""_ba
                                            << ""_ba << true;
        // Options after the colon must not hide the platform's name.
        QTest::newRow("offscreen with options") << "offscreen:fontengine=freetype"_ba
                                                << ""_ba
                                                << ""_ba << true;
        // A named platform is judged alone: xcb with only a Wayland display set cannot show.
        QTest::newRow("xcb without DISPLAY") << "xcb"_ba
                                             << ""_ba
                                             << "wayland-0"_ba << false;
        QTest::newRow("xcb with DISPLAY") << "xcb"_ba
                                          << ":1"_ba
                                          << ""_ba << true;
        QTest::newRow("wayland without its display") << "wayland"_ba
                                                     << ":0"_ba
                                                     << ""_ba << false;
        // A semicolon list shows when any platform in it has its display.
        QTest::newRow("a list with one that works") << "wayland;xcb"_ba
                                                    << ":0"_ba
                                                    << ""_ba << true;
        QTest::newRow("a list with none that works") << "wayland;xcb"_ba
                                                     << ""_ba
                                                     << ""_ba << false;
    }

    void decision()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, x11);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, shows);
        const QString missing = missingDisplay(platform, x11, wayland);
        QCOMPARE(missing.isEmpty(), shows);
        if (!shows) {
            // The message must be one line that names DISPLAY.
            QVERIFY(!missing.contains(u'\n'));
            QVERIFY(missing.contains(u"DISPLAY"_s));
        }
    }

    void realProgramWithoutADisplay_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("no platform named") << QString();
        QTest::newRow("xcb named") << u"xcb"_s;
    }

    // The installed program, started as a user without a desktop would: one line, status 1, no abort.
    void realProgramWithoutADisplay()
    {
        QFETCH(QString, platform);
        const QString program = qEnvironmentVariable("TYMPANEL_PROGRAM");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All three are removed so the test's own desktop settings cannot reach the program; the
        // platform is set again only for the row that names one.
        for (const QString& name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s })
            environment.remove(name);
        if (!platform.isEmpty())
            environment.insert(u"QT_QPA_PLATFORM"_s, platform);
        // The dummy SDL driver keeps the run from needing a sound device.
        environment.insert(u"SDL_AUDIODRIVER"_s, u"dummy"_s);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(folder.path());
        run.start(program, {});
        QVERIFY(run.waitForFinished(30000));
        // A crash or abort would show as an abnormal exit rather than status 1.
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        // Nothing on standard output; the error is exactly one line, ending with its newline.
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
        const QByteArray error = run.readAllStandardError();
        QCOMPARE(error.count('\n'), 1);
        QVERIFY(error.endsWith('\n'));
        QVERIFY2(error.contains("DISPLAY"), error.constData());
    }
};

QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"
