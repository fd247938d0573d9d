#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"
#include "platform/SndfileSoundReader.h"
#include "support/Tones.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 WindowBytes = tones::Rate / 5 * tones::BytesPerFrame;

double rmsOf(const QByteArray& samples)
{
    double sum = 0;
    const qsizetype count = samples.size() / 2;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = qFromLittleEndian<qint16>(samples.constData() + 2 * i);
        sum += value * value;
    }
    return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}

} // namespace

// The sound service, and the window's play on select, through a real sound server: a PulseAudio daemon of the
// test's own with a null sink, whose monitor parec records.
class TestPulseAudio : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_recorder;
    QString m_skip; // why the daemon could not start

    QString recording() const { return m_dir.filePath(u"recording.raw"_s); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"runtime"_s));
        environment.insert(u"HOME"_s, m_dir.filePath(u"home"_s));
        return environment;
    }

    bool serverAnswers() const
    {
        QProcess info;
        info.setProcessEnvironment(environment());
        info.start(u"pactl"_s, { u"info"_s });
        return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit
            && info.exitCode() == 0;
    }

    QString startDaemon()
    {
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
            || QStandardPaths::findExecutable(u"pactl"_s).isEmpty()
            || QStandardPaths::findExecutable(u"parec"_s).isEmpty())
            return u"pulseaudio, pactl or parec is not installed"_s;
        // The daemon's runtime folder must be private to it.
        if (!QDir().mkpath(m_dir.filePath(u"runtime"_s)) || !QDir().mkpath(m_dir.filePath(u"home"_s))
            || !QFile::setPermissions(
                m_dir.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return u"cannot make the daemon's folders"_s;
        m_daemon.setProcessEnvironment(environment());
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(u"pulseaudio"_s,
            { u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"-n"_s, u"--use-pid-file=no"_s,
                u"--load=module-null-sink sink_name=out"_s,
                u"--load=module-native-protocol-unix auth-anonymous=1"_s });
        if (!m_daemon.waitForStarted(10000))
            return u"pulseaudio does not start: "_s + m_daemon.errorString();
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (serverAnswers())
                return {};
            if (m_daemon.waitForFinished(200))
                return u"pulseaudio ended at once: "_s + QString::fromLocal8Bit(m_daemon.readAll());
        }
        return u"pulseaudio does not answer: "_s + QString::fromLocal8Bit(m_daemon.readAll());
    }

    static void stopProcess(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // QProcess signals its own child by the process id it started.
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // The last fifth of a second recorded, once the recording has grown by a fifth of a second more than
    // `after`; empty when it stops growing.
    QByteArray recordedAfter(qint64 after) const
    {
        const auto size = [&] { return QFileInfo(recording()).size(); };
        if (!QTest::qWaitFor([&] { return size() >= after + 2 * WindowBytes; }, 10000))
            return {};
        QFile file(recording());
        const qint64 end = size() / tones::BytesPerFrame * tones::BytesPerFrame;
        if (!file.open(QIODevice::ReadOnly) || !file.seek(end - WindowBytes))
            return {};
        return file.read(WindowBytes);
    }

    // Waits until a recorded moment meets the test, up to ten seconds.
    // Until the null sink's recording turns into a loud tone of the frequency.
    void verifyHearing(double frequency) const
    {
        QByteArray heard;
        const bool tone = recordingTurns(
            [frequency](const QByteArray& samples) {
                return rmsOf(samples) > 4000
                    && std::abs(tones::frequencyOf(samples) - frequency) < frequency * 0.05;
            },
            heard);
        QVERIFY2(
            tone, qPrintable(u"recorded RMS %1 at %2 Hz"_s.arg(rmsOf(heard)).arg(tones::frequencyOf(heard))));
    }

    bool recordingTurns(const std::function<bool(const QByteArray&)>& test, QByteArray& last) const
    {
        for (int i = 0; i < 50; ++i) {
            last = recordedAfter(QFileInfo(recording()).size());
            if (last.isEmpty())
                return false;
            if (test(last))
                return true;
        }
        return false;
    }

    // The streams the server has from clients, one line each.
    QStringList streams() const
    {
        QProcess list;
        list.setProcessEnvironment(environment());
        list.start(u"pactl"_s, { u"list"_s, u"short"_s, u"sink-inputs"_s });
        if (!list.waitForFinished(5000))
            return { u"pactl does not answer"_s };
        return QString::fromLocal8Bit(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_skip = startDaemon();
        if (!m_skip.isEmpty()) {
            stopProcess(m_daemon);
            QSKIP(qPrintable(m_skip));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(u"runtime"_s)));
        qputenv("HOME", QFile::encodeName(m_dir.filePath(u"home"_s)));
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
        m_recorder.setProcessEnvironment(environment());
        m_recorder.setStandardOutputFile(recording());
        m_recorder.start(u"parec"_s,
            { u"-d"_s, u"out.monitor"_s, u"--format=s16le"_s, u"--rate=44100"_s, u"--channels=2"_s,
                u"--latency-msec=20"_s });
        QVERIFY(m_recorder.waitForStarted(10000));
    }

    void cleanupTestCase()
    {
        stopProcess(m_recorder);
        stopProcess(m_daemon);
    }

    void playsAToneAndStopsIt()
    {
        SdlSoundService sound;
        QVERIFY(tones::writeWav(m_dir.filePath(u"tone.wav"_s), 660, 30));
        QVERIFY(sound.play(QFile::encodeName(m_dir.filePath(u"tone.wav"_s))));

        verifyHearing(660);
        if (QTest::currentTestFailed())
            return;

        sound.stop();
        QByteArray after;
        const bool silent
            = recordingTurns([](const QByteArray& samples) { return rmsOf(samples) < 20; }, after);
        QVERIFY2(silent, qPrintable(u"recorded RMS %1 after the stop"_s.arg(rmsOf(after))));
    }

    // Nothing playing, the service gives up its stream, which an open output feeds with silence all the
    // time; a prepare or a play opens it again, and the sound is heard.
    void idleOutputIsClosed_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("play") << false;
        QTest::newRow("prepare, then play") << true;
    }

    void idleOutputIsClosed()
    {
        QFETCH(bool, prepared);
        SdlSoundService sound;
        QVERIFY(tones::writeWav(m_dir.filePath(u"short.wav"_s), 440, 0.2));
        QVERIFY(tones::writeWav(m_dir.filePath(u"tone.wav"_s), 660, 30));
        QVERIFY(sound.play(QFile::encodeName(m_dir.filePath(u"short.wav"_s))));
        QTRY_COMPARE_WITH_TIMEOUT(streams().size(), 1, 5000);
        // Ended by itself, then stopped: both let the output go.
        QTRY_COMPARE_WITH_TIMEOUT(streams(), QStringList(), 10000);
        QVERIFY(sound.play(QFile::encodeName(m_dir.filePath(u"tone.wav"_s))));
        QTRY_COMPARE_WITH_TIMEOUT(streams().size(), 1, 5000);
        sound.stop();
        QTRY_COMPARE_WITH_TIMEOUT(streams(), QStringList(), 10000);

        if (prepared) {
            sound.prepare();
            QTRY_COMPARE_WITH_TIMEOUT(streams().size(), 1, 5000);
        }
        QVERIFY(sound.play(QFile::encodeName(m_dir.filePath(u"tone.wav"_s))));
        verifyHearing(660);
        if (QTest::currentTestFailed())
            return;
    }

    // With "Play on select", moving through the list with the keys plays the row moved to, not the one
    // passed on the way nor another.
    void playOnSelectPlaysTheRowMovedTo()
    {
        const QString folder = m_dir.filePath(u"rows"_s);
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(tones::writeWav(folder + u"/a.wav"_s, 440, 30));
        QVERIFY(tones::writeWav(folder + u"/b.wav"_s, 660, 30));
        QVERIFY(tones::writeWav(folder + u"/c.wav"_s, 880, 30));
        const LinuxFileSystem fileSystem;
        LinuxFileCommands fileCommands;
        SdlSoundService sound;
        FakePrompts prompts;
        SndfileSoundReader reader;
        Form1 form({ fileSystem, fileCommands, sound, prompts, reader }, QFile::encodeName(folder));
        form.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(!form.reading());
        auto* list = form.findChild<QListView*>(u"List1"_s);
        QCOMPARE(list->model()->rowCount(), 3);
        form.findChild<QCheckBox*>(u"chkPlayOnSelect"_s)->setChecked(true);
        QApplication::setActiveWindow(&form);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QVERIFY(prompts.messages.isEmpty());

        verifyHearing(660);
        if (QTest::currentTestFailed())
            return;
        // And it goes on as that row's sound.
        const QByteArray heard = recordedAfter(QFileInfo(recording()).size());
        QVERIFY2(std::abs(tones::frequencyOf(heard) - 660) < 660 * 0.05,
            qPrintable(u"then %1 Hz"_s.arg(tones::frequencyOf(heard))));
        sound.stop();
    }
};

QTEST_MAIN(TestPulseAudio)
#include "tst_pulseaudio.moc"
