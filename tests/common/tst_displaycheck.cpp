/*
 * Tests the check the program runs when it cannot show a window: the one line it writes for each
 * mix of DISPLAY and WAYLAND_DISPLAY and for the plugin loader's messages, what it does to logging
 * while it lives, and the real built program started without a display. ScopedVariable sets the
 * display variables for one test row, record gathers each message that reaches the handler into
 * recorded for comparison, and withoutDisplay builds the environment for the started program. The
 * program's name and executable come from KELVARO_PROGRAM_NAME and KELVARO_PROGRAM, which
 * initTestCase requires before any test runs.
 */
#include "platform/DisplayCheck.h"
#include "shared/BrokenPlugin.h"
#include "shared/Xvfb.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Two categories for the tests: qt.qpa.test carries a toolkit message the check holds back, and
// qt.core.library is the one whose debug output the check turns on for its lifetime.
Q_LOGGING_CATEGORY(qpaTest, "qt.qpa.test")
Q_LOGGING_CATEGORY(libraryTest, "qt.core.library")

namespace {

// Sets an environment variable for one scope, or clears it for an empty value.
class ScopedVariable {
public:
    // Whether the variable was set and its old value are taken before any change, so the
    // destructor can restore it exactly, including a variable that was set but empty.
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // An empty value unsets the variable, so a data row with an empty column means "not set"
        // rather than "set to nothing".
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable()
    {
        // Restores the old value, or removes the variable if it had none before.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copying is deleted so that two destructors never restore the same variable twice.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept; every caller here passes a string literal, which outlives the
    // object.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Every message routed through record, in order, as "category: message"; each test clears it
// before installing the handler.
QList<QString> recorded;

// The program under test: its name in its lines, and its built executable.
QByteArray programName()
{
    // Both values come from the environment the test runner sets; initTestCase fails at once when
    // either is missing.
    return qgetenv("KELVARO_PROGRAM_NAME");
}

QString program()
{
    return qEnvironmentVariable("KELVARO_PROGRAM");
}

// The environment of the program started without a display. A library that comes before the sanitizer
// runtime (the launcher's Vulkan loader) would otherwise stop a sanitizer build.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these leaves the started program with no display and no forced platform, and
    // without plugin debugging or logging rules that would add lines to its standard error, which
    // the tests compare exactly.
    for (const QString& name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s,
             u"QT_DEBUG_PLUGINS"_s, u"QT_LOGGING_RULES"_s })
        environment.remove(name);
    // Appends to any existing options with a colon: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0"; an empty value becomes just the new option.
    const QString asan = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(
        u"ASAN_OPTIONS"_s, asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
    // SDL's dummy audio driver keeps the program from needing a real sound device.
    environment.insert(u"SDL_AUDIODRIVER"_s, u"dummy"_s);
    return environment;
}

// The message type is ignored; only the category and text are kept, so a warning and an info
// message record alike.
void record(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    recorded.append(QString::fromLatin1(context.category) + u": "_s + message);
}

} // namespace

// The start without a display, once for each program's build of it: the check's lines, and the real
// program started as a user without a desktop would start it.
class TestDisplayCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!programName().isEmpty(), "KELVARO_PROGRAM_NAME is not set");
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void failureLine_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("line");
        // Each row sets or clears both variables through ScopedVariable; with both set, the line
        // names DISPLAY first, then WAYLAND_DISPLAY.
        QTest::newRow("nothing set")
            << ""_ba
            << ""_ba
            << "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set"_ba;
        QTest::newRow("X display") << ":7"_ba
                                   << ""_ba
                                   << "cannot connect to the display DISPLAY=:7"_ba;
        QTest::newRow("Wayland display") << ""_ba
                                         << "wayland-3"_ba
                                         << "cannot connect to the display WAYLAND_DISPLAY=wayland-3"_ba;
        QTest::newRow("both")
            << "host:1.0"_ba
            << "wayland-3"_ba
            << "cannot connect to the display DISPLAY=host:1.0 WAYLAND_DISPLAY=wayland-3"_ba;
    }

    void failureLine()
    {
        QFETCH(QByteArray, x11);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, line);
        const ScopedVariable display("DISPLAY", x11);
        const ScopedVariable waylandDisplay("WAYLAND_DISPLAY", wayland);
        // The expected line is the program's name, ": ", then the reason.
        QCOMPARE(DisplayCheck::failureLine(programName()), programName() + ": " + line);
    }

    void failureLineAfterMessages_data()
    {
        QTest::addColumn<QList<QString>>("messages");
        QTest::addColumn<QByteArray>("line");
        const QString gaveUp
            = u"Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."_s;
        // The plugin's name is taken from its file, libqxcb.so giving xcb, and the reason from the
        // parentheses of the loader's message.
        QTest::newRow("the X11 plugin lacks a library")
            << QList<QString> { u"\"/g/plugins/platforms/libqxcb.so\" cannot load: Cannot load library "
                                "/g/plugins/platforms/libqxcb.so: (libICE.so.6: cannot open shared object "
                                "file: No such file or directory)"_s,
                   gaveUp }
            << "the display plugin xcb cannot load: libICE.so.6: cannot open shared object file: No such "
               "file "
               "or directory"_ba;
        // Without the "even though it was found" message the plugin is still named:
        // libqwayland-egl.so gives wayland-egl.
        QTest::newRow("a Wayland plugin lacks a library")
            << QList<QString> { u"\"/q/libqwayland-egl.so\" cannot load: Cannot load library "
                                "/q/libqwayland-egl.so: (libwayland-egl.so.1: cannot open shared object "
                                "file: No such file or directory)"_s }
            << "the display plugin wayland-egl cannot load: libwayland-egl.so.1: cannot open shared object "
               "file: No such file or directory"_ba;
        QTest::newRow("the plugin loaded, the display did not answer")
            << QList<QString> { u"could not connect to display :7"_s, gaveUp }
            << "cannot connect to the display DISPLAY=:7"_ba;
        // A library that is no platform plugin is not blamed; the line falls back to the display,
        // as in the row before.
        QTest::newRow("another library failed to load") << QList<QString> {
            u"\"/q/libfoo.so\" cannot load: Cannot load library /q/libfoo.so: (x)"_s, gaveUp
        } << "cannot connect to the display DISPLAY=:7"_ba;
    }

    void failureLineAfterMessages()
    {
        QFETCH(QList<QString>, messages);
        QFETCH(QByteArray, line);
        // DISPLAY is fixed at :7 and WAYLAND_DISPLAY cleared, so every fallback line reads
        // DISPLAY=:7.
        const ScopedVariable display("DISPLAY", ":7");
        const ScopedVariable waylandDisplay("WAYLAND_DISPLAY", {});
        QCOMPARE(DisplayCheck::failureLine(programName(), messages), programName() + ": " + line);
    }

    // The loader's reasons are asked for only while the check lives, and are not passed on after it
    // unless the settings asked for them too.
    void loaderReasonsOnlyDuringTheCheck()
    {
        // The category must be off before the check, so that its being on inside shows the check
        // turned it on.
        QVERIFY(!libraryTest().isDebugEnabled());
        recorded.clear();
        const QtMessageHandler before = qInstallMessageHandler(&record);
        {
            const DisplayCheck check(programName());
            QVERIFY(libraryTest().isDebugEnabled());
            // The debug line is dropped and the warning passes, as the comparison below requires.
            qCDebug(libraryTest) << "loaded";
            qCWarning(libraryTest) << "kept";
        }
        qInstallMessageHandler(before);
        QVERIFY(!libraryTest().isDebugEnabled());
        QCOMPARE(recorded, QList<QString> { u"qt.core.library: kept"_s });
    }

    // The toolkit's other messages wait for the end of the check, then reach the handler before it.
    void heldMessagesPassOnAtTheEnd()
    {
        recorded.clear();
        const QtMessageHandler before = qInstallMessageHandler(&record);
        {
            const DisplayCheck check(programName());
            qCWarning(qpaTest) << "first";
            qCInfo(qpaTest) << "second";
            // Nothing reaches the handler while the check lives.
            QCOMPARE(recorded, QList<QString>());
        }
        qInstallMessageHandler(before);
        // Held messages pass on in the order they were logged.
        QCOMPARE(recorded, (QList<QString> { u"qt.qpa.test: first"_s, u"qt.qpa.test: second"_s }));
    }

    // The program, its X11 plugin lacking a library, names the library, not the display; with or without
    // a display named, and with Qt's own plugin messages off.
    void realProgramWhosePluginCannotLoad_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("DISPLAY set") << deadDisplay();
        QTest::newRow("DISPLAY not set") << QString();
    }

    void realProgramWhosePluginCannotLoad()
    {
        QFETCH(QString, display);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString why;
        // A copy of the program whose X11 plugin needs a library that does not exist; on failure
        // the reason is left in why.
        const QString copy
            = copyWithBrokenX11Plugin(program(), folder.path(), u"libkelvaro-absent.so.6"_s, why);
        QVERIFY2(!copy.isEmpty(), qPrintable(why));
        QProcessEnvironment environment = withoutDisplay();
        if (!display.isEmpty())
            environment.insert(u"DISPLAY"_s, display);
        // xcb is forced so that the broken plugin is the one the program tries to load.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(folder.path());
        run.start(copy, {});
        // A normal exit with status 1 means the program ended on its own, not by a signal such as
        // an abort.
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        // Standard error must hold this one line and nothing else.
        QCOMPARE(run.readAllStandardError(),
            programName()
                + ": the display plugin xcb cannot load: libkelvaro-absent.so.6: cannot open shared object "
                  "file: No such file or directory\n");
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
    }

    void realProgramWithoutADisplay_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display"); // empty: not set
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QByteArray>("line"); // after the program's name
        const QByteArray notSet = "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set";
        QTest::newRow("no platform named") << QString() << QString() << QString() << notSet;
        QTest::newRow("xcb named") << u"xcb"_s << QString() << QString() << notSet;
        // With xcb forced but only WAYLAND_DISPLAY set, the line still names the Wayland display.
        QTest::newRow("xcb without DISPLAY") << u"xcb"_s << QString() << u"wayland-0"_s
                                             << "cannot connect to the display WAYLAND_DISPLAY=wayland-0"_ba;
        // A list of platforms in which neither one finds a display gives the same line as none
        // named.
        QTest::newRow("a list with none that works") << u"wayland;xcb"_s << QString() << QString() << notSet;
        QTest::newRow("WAYLAND_DISPLAY naming no socket")
            << QString() << QString() << u"nowhere-0"_s
            << "cannot connect to the display WAYLAND_DISPLAY=nowhere-0"_ba;
        const QString dead = deadDisplay();
        const QByteArray deadLine = "cannot connect to the display DISPLAY=" + dead.toUtf8();
        QTest::newRow("DISPLAY naming a display nobody answers")
            << QString() << dead << QString() << deadLine;
        QTest::newRow("xcb on a display nobody answers") << u"xcb"_s << dead << QString() << deadLine;
        QTest::newRow("both naming nothing")
            << QString() << dead << u"nowhere-0"_s << deadLine + " WAYLAND_DISPLAY=nowhere-0";
    }

    // The program, started as a user without a desktop would: one line, status 1, no abort.
    void realProgramWithoutADisplay()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QByteArray, line);
        // When deadDisplay() gave an empty name, the expected line ends in "DISPLAY=" or has
        // "DISPLAY= " before the Wayland part, so the row is skipped rather than run.
        if (line.endsWith("DISPLAY=") || line.contains("DISPLAY= "))
            QSKIP("no free display number between 90 and 189");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment environment = withoutDisplay();
        if (!platform.isEmpty())
            environment.insert(u"QT_QPA_PLATFORM"_s, platform);
        if (!display.isEmpty())
            environment.insert(u"DISPLAY"_s, display);
        if (!wayland.isEmpty())
            environment.insert(u"WAYLAND_DISPLAY"_s, wayland);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(folder.path());
        run.start(program(), {});
        QVERIFY(run.waitForFinished(30000));
        const QByteArray error = run.readAllStandardError();
        // The program's standard error is the message, so a crash shows what it printed.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit, error.constData());
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(error, programName() + ": " + line + '\n');
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"
