// How Run Game decides to start the game file: by itself, or through Wine found from WINE and PATH.
#include "core/GameCommand.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An empty optional, for rows where WINE or PATH is not set at all; a value set to the empty
// string is a different case with its own rows.
const std::optional<QByteArray> unset;

} // namespace

// Registering the optional types lets QTest store them in data columns and hand them back through
// QFETCH.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QByteArrayList>)

class TestGameCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsProgram_data();
    void windowsProgram();
    void wineCandidates_data();
    void wineCandidates();
    void command_data();
    void command();
    void reasons();
};

// Only a head whose first two bytes are exactly M then Z counts as a Windows program. Case, order
// and both bytes matter, and bytes after them are allowed. An empty head, as an unreadable file
// gives, is not one.
void TestGameCommand::windowsProgram_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("windows");
    QTest::newRow("MZ") << QByteArray("MZ") << true;
    QTest::newRow("MZ and more") << QByteArray("MZ\x90\x00", 4) << true;
    QTest::newRow("ELF program") << QByteArray("\x7f"
                                               "ELF")
                                 << false;
    QTest::newRow("script") << QByteArray("#!/bin/sh") << false;
    QTest::newRow("lower case") << QByteArray("mz") << false;
    QTest::newRow("the other order") << QByteArray("ZM") << false;
    QTest::newRow("one byte of it") << QByteArray("M") << false;
    QTest::newRow("empty or unreadable") << QByteArray() << false;
}

void TestGameCommand::windowsProgram()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, windows);
    QCOMPARE(isWindowsProgram(head), windows);
}

// Each row gives WINE and PATH as the environment has them, the working folder (empty when
// unknown), and the wine paths to try, in the order they are tried.
void TestGameCommand::wineCandidates_data()
{
    QTest::addColumn<std::optional<QByteArray>>("wine");
    QTest::addColumn<std::optional<QByteArray>>("path");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArrayList>("candidates");
    const QByteArray home = "/home/player";
    // Each PATH folder gets wine appended, kept in PATH order, so an earlier folder is tried
    // first.
    QTest::newRow("wine in each folder of PATH")
        << unset << std::optional<QByteArray>("/usr/local/bin:/usr/bin") << home
        << QByteArrayList { "/usr/local/bin/wine", "/usr/bin/wine" };
    // With PATH unset, the search uses /bin and then /usr/bin.
    QTest::newRow("PATH not set: the system's default")
        << unset << unset << home << QByteArrayList { "/bin/wine", "/usr/bin/wine" };
    // A folder that already ends in a slash gets no second one, so "/" gives "/wine".
    QTest::newRow("folders ending in a slash") << unset << std::optional<QByteArray>("/opt/wine/bin/:/")
                                               << home << QByteArrayList { "/opt/wine/bin/wine", "/wine" };
    // An empty entry between two colons stands for the working folder and keeps its place in the
    // order.
    QTest::newRow("empty entry is the working folder")
        << unset << std::optional<QByteArray>("/usr/bin::/bin") << home
        << QByteArrayList { "/usr/bin/wine", "/home/player/wine", "/bin/wine" };
    QTest::newRow("relative entry from the working folder")
        << unset << std::optional<QByteArray>("bin:/usr/bin") << home
        << QByteArrayList { "/home/player/bin/wine", "/usr/bin/wine" };
    // With no working folder, relative and empty entries are dropped rather than guessed, so only
    // absolute ones are left.
    QTest::newRow("relative entries left out without a working folder")
        << unset << std::optional<QByteArray>("bin::/usr/bin") << QByteArray()
        << QByteArrayList { "/usr/bin/wine" };
    // A PATH set to the empty string is one empty entry and gives the working folder, unlike an
    // unset PATH, which gives the default folders.
    QTest::newRow("empty PATH: the working folder")
        << unset << std::optional<QByteArray>("") << home << QByteArrayList { "/home/player/wine" };
    // A WINE value containing a slash is a path that is used alone; PATH is not searched even when
    // it holds a wine.
    QTest::newRow("WINE names a path: only that, never PATH's wine")
        << std::optional<QByteArray>("/opt/proton/files/bin/wine") << std::optional<QByteArray>("/usr/bin")
        << home << QByteArrayList { "/opt/proton/files/bin/wine" };
    QTest::newRow("WINE relative with a slash: from the working folder")
        << std::optional<QByteArray>("proton/bin/wine") << std::optional<QByteArray>("/usr/bin") << home
        << QByteArrayList { "/home/player/proton/bin/wine" };
    // A relative WINE path that cannot be resolved gives no candidate at all, with no fallback to
    // PATH.
    QTest::newRow("WINE relative without a working folder: nothing")
        << std::optional<QByteArray>("./wine") << std::optional<QByteArray>("/usr/bin") << QByteArray()
        << QByteArrayList {};
    // A WINE value with no slash is a program name, looked up in each PATH folder in place of
    // wine.
    QTest::newRow("WINE without a slash: looked up in PATH")
        << std::optional<QByteArray>("wine-staging") << std::optional<QByteArray>("/opt/bin:/usr/bin") << home
        << QByteArrayList { "/opt/bin/wine-staging", "/usr/bin/wine-staging" };
    QTest::newRow("WINE empty: as if not set")
        << std::optional<QByteArray>("") << std::optional<QByteArray>("/usr/bin") << home
        << QByteArrayList { "/usr/bin/wine" };
    // Paths are handled as raw bytes, so bytes that are not UTF-8 come back exactly as given.
    QTest::newRow("bytes that are not UTF-8 kept") << std::optional<QByteArray>(
        "/opt/\xe9t\xe9/wine") << unset << home << QByteArrayList { "/opt/\xe9t\xe9/wine" };
}

void TestGameCommand::wineCandidates()
{
    QFETCH(std::optional<QByteArray>, wine);
    QFETCH(std::optional<QByteArray>, path);
    QFETCH(QByteArray, current);
    QFETCH(QByteArrayList, candidates);
    // The leading :: picks the free function under test; unqualified, the name would find this
    // slot.
    QCOMPARE(::wineCandidates(WineSettings { wine, path, current }), candidates);
}

// Each row gives the head of the game file, WINE, the candidates the fake check accepts as
// programs, and the expected argument list, or no value when no wine can be used.
void TestGameCommand::command_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<std::optional<QByteArray>>("wine");
    QTest::addColumn<QByteArrayList>("programs"); // the candidates that are programs
    QTest::addColumn<std::optional<QByteArrayList>>("command");
    const QByteArray game = "/games/Kelvaro/kelvaro.exe";
    const QByteArray mz = "MZ\x90";
    const QByteArrayList both { "/opt/bin/wine", "/usr/bin/wine" };
    using Command = std::optional<QByteArrayList>;
    // A head without MZ starts the game directly, even though both wines would pass the check.
    QTest::newRow("native program by itself, although Wine is there") << QByteArray(
        "\x7f"
        "ELF") << unset << both << Command(QByteArrayList { game });
    QTest::newRow("script by itself")
        << QByteArray("#!") << unset << both << Command(QByteArrayList { game });
    // An empty head also starts the game by itself, so a failed start reports exec's own reason
    // rather than a missing wine.
    QTest::newRow("unreadable file by itself, for exec's reason")
        << QByteArray() << unset << QByteArrayList {} << Command(QByteArrayList { game });
    // With PATH fixed to /opt/bin:/usr/bin, the first candidate that passes the check wins and is
    // put before the game path.
    QTest::newRow("Windows program through the first wine in PATH")
        << mz << unset << both << Command(QByteArrayList { "/opt/bin/wine", game });
    // Here /opt/bin/wine fails the check, so the search moves on to /usr/bin/wine.
    QTest::newRow("a wine that is no program is passed over")
        << mz << unset << QByteArrayList { "/usr/bin/wine" }
        << Command(QByteArrayList { "/usr/bin/wine", game });
    QTest::newRow("Windows program through the wine WINE names")
        << mz << std::optional<QByteArray>("/opt/proton/bin/wine")
        << QByteArrayList { "/opt/proton/bin/wine", "/usr/bin/wine" }
        << Command(QByteArrayList { "/opt/proton/bin/wine", game });
    // When WINE names a path that is not a program, the result is no command, and PATH's wines are
    // not tried.
    QTest::newRow("WINE names nothing: no wine, though PATH has one")
        << mz << std::optional<QByteArray>("/opt/missing/wine") << both << Command();
    QTest::newRow("no wine anywhere") << mz << unset << QByteArrayList {} << Command();
}

void TestGameCommand::command()
{
    QFETCH(QByteArray, head);
    QFETCH(std::optional<QByteArray>, wine);
    QFETCH(QByteArrayList, programs);
    QFETCH(std::optional<QByteArrayList>, command);
    // PATH and the working folder stay the same for every row, so only the head and WINE change
    // the outcome.
    const WineSettings settings { wine, QByteArray("/opt/bin:/usr/bin"), "/home/player" };
    QByteArrayList asked;
    // The fake check records every path it is asked about and accepts only those in programs, so
    // the test can also see which lookups happened.
    const auto isProgram = [&](const QByteArray& path) {
        asked.append(path);
        return programs.contains(path);
    };
    QCOMPARE(gameCommand("/games/Kelvaro/kelvaro.exe", head, settings, isProgram), command);
    // A native game is started without looking for Wine at all.
    if (!isWindowsProgram(head))
        QCOMPARE(asked, QByteArrayList {});
}

// Both reason functions start with the same sentence about a Windows program: one explains a wine
// that was not found, the other a wine that could not start.
void TestGameCommand::reasons()
{
    const QString set
        = noWineReason(WineSettings { QByteArray("/opt/\xe9/wine"), QByteArray("/usr/bin"), {} });
    QVERIFY2(set.startsWith(u"It is a Windows program, and Wine was not found"_s), qPrintable(set));
    // Bytes of WINE that do not decode as UTF-8 show as the replacement character U+FFFD in the
    // message.
    QVERIFY2(set.contains(u"WINE is set to /opt/\ufffd/wine"_s), qPrintable(set));
    const QString unsetWine = noWineReason(WineSettings { std::nullopt, QByteArray("/usr/bin"), {} });
    QVERIFY2(
        unsetWine.startsWith(u"It is a Windows program, and Wine was not found"_s), qPrintable(unsetWine));
    QVERIFY2(unsetWine.contains(u"no wine in PATH"_s), qPrintable(unsetWine));
    // An empty WINE gives the same message as an unset one, and PATH being unset here instead of
    // /usr/bin does not change it.
    QCOMPARE(noWineReason(WineSettings { QByteArray(), std::nullopt, {} }), unsetWine);
    // The start failure names the wine path in parentheses and appends the given reason text after
    // a colon.
    QCOMPARE(wineStartReason("/usr/bin/wine", u"Permission denied"_s),
        u"It is a Windows program, and Wine (/usr/bin/wine) could not be started: Permission denied"_s);
}

// QTEST_APPLESS_MAIN builds no application object, because these free functions need no event loop
// or widgets.
QTEST_APPLESS_MAIN(TestGameCommand)
#include "tst_gamecommand.moc"
