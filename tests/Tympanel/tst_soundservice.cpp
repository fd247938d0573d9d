#include "platform/SdlSoundService.h"
#include "support/SoundFiles.h"
#include "support/Tones.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using tones::BytesPerFrame;

// The sound service against SDL's disk audio driver, which writes what it mixes to a file in real time.
class TestSoundService : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SdlSoundService> m_sound;
    std::unique_ptr<tones::DiskOutput> m_output;
    int m_run = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    static void verifyTone(const QByteArray& output, double frequency)
    {
        QVERIFY2(tones::peakOf(output) > 1000, "the output is silent");
        const double heard = tones::frequencyOf(output);
        QVERIFY2(std::abs(heard - frequency) < frequency * 0.05,
            qPrintable(u"heard %1 Hz, expected %2 Hz"_s.arg(heard).arg(frequency)));
    }

    // A play's failure, told at once or, when the play found the output closed, once it opened.
    QString failureOf(const QString& path)
    {
        const PlayResult played = m_sound->play(QFile::encodeName(path));
        if (!played)
            return played.failure;
        QString late;
        static_cast<void>(QTest::qWaitFor([&] { return !(late = m_sound->lateFailure()).isEmpty(); }, 10000));
        return late;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        const QString path = file(u"output-%1.raw"_s.arg(++m_run));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path));
        m_sound = std::make_unique<SdlSoundService>();
        m_output = std::make_unique<tones::DiskOutput>(path);
    }

    void cleanup()
    {
        m_sound.reset();
        QFile::remove(m_output->path());
    }

    void playsEachFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("frequency");
        QTest::newRow("wav") << u"tone.wav"_s << 440.0;
        QTest::newRow("flac") << u"tone.flac"_s << 523.0;
        QTest::newRow("ogg") << u"tone.ogg"_s << 660.0;
        QTest::newRow("mp3") << u"tone.mp3"_s << 784.0;
        QTest::newRow("wav under a name without suffix") << u"tone"_s << 300.0;
    }

    void playsEachFormat()
    {
        QFETCH(QString, name);
        QFETCH(double, frequency);
        const QString path = file(name);
        if (name.endsWith(u".wav"_s) || !name.contains(u'.')) {
            QVERIFY(tones::writeWav(path, frequency, 3));
        } else {
            if (!tones::soxAvailable())
                QSKIP("sox is not installed");
            QVERIFY(tones::writeWithSox(path, frequency, 3));
        }
        QVERIFY(m_sound->play(QFile::encodeName(path)));
        verifyTone(m_output->next(), frequency);
    }

    void secondSoundCutsOffTheFirst()
    {
        QVERIFY(tones::writeWav(file(u"low.wav"_s), 440, 10));
        QVERIFY(tones::writeWav(file(u"high.wav"_s), 1000, 10));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"low.wav"_s))));
        verifyTone(m_output->next(), 440);
        QVERIFY(m_sound->play(QFile::encodeName(file(u"high.wav"_s))));
        verifyTone(m_output->next(), 1000);
    }

    void stopGivesSilence()
    {
        QVERIFY(tones::writeWav(file(u"long.wav"_s), 440, 10));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"long.wav"_s))));
        verifyTone(m_output->next(), 440);
        m_sound->stop();
        const QByteArray silence = m_output->next();
        QVERIFY2(!silence.isEmpty(), "the audio output wrote nothing");
        QCOMPARE(tones::peakOf(silence), 0);
        // Stopping when nothing plays is harmless, and a new sound plays afterwards.
        m_sound->stop();
        QVERIFY(m_sound->play(QFile::encodeName(file(u"long.wav"_s))));
        verifyTone(m_output->next(), 440);
    }

    void refusesWhatIsNoSound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        const QString noSound = u"The file is not a sound file"_s;
        QTest::newRow("text file") << u"notes.txt"_s << QByteArray("just some words\n") << noSound;
        QTest::newRow("text file named as a sound") << u"fake.wav"_s << QByteArray("RIFF? no.\n") << noSound;
        QTest::newRow("empty file") << u"empty.ogg"_s << QByteArray() << noSound;
        QTest::newRow("FIFO") << u"queue.wav"_s << QByteArray() << noSound;
        QTest::newRow("missing file") << u"missing.wav"_s << QByteArray() << u"No such file or directory"_s;
        QTest::newRow("a file taken for a folder")
            << u"missing.txt/x.wav"_s << QByteArray() << u"Not a directory"_s;
        QTest::newRow("the folder itself") << QString() << QByteArray() << u"That is a folder, not a file"_s;
    }

    // Each refusal says why: the system's words when the file cannot be opened.
    void refusesWhatIsNoSound()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        const QString path = name.isEmpty() ? m_dir.path() + u'/' : file(name);
        if (name == u"queue.wav"_s) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (name.startsWith(u"missing.txt"_s)) {
            QFile out(file(u"missing.txt"_s));
            QVERIFY(out.open(QIODevice::WriteOnly));
        } else if (!name.isEmpty() && !name.startsWith(u"missing"_s)) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(contents);
        }
        const PlayResult played = m_sound->play(QFile::encodeName(path));
        QVERIFY(!played);
        QCOMPARE(played.failure, reason);
    }

    void refusesHostileSounds_data()
    {
        QTest::addColumn<int>("index");
        const QList<soundfiles::Hostile> hostile = soundfiles::hostileSounds();
        for (int i = 0; i < hostile.size(); ++i)
            QTest::newRow(hostile[i].name) << i;
    }

    // Each once crashed the program, froze it or took gigabytes; now the service refuses it and goes on.
    void refusesHostileSounds()
    {
        QFETCH(int, index);
        const soundfiles::Hostile hostile = soundfiles::hostileSounds().at(index);
        const QString path = file(hostile.file);
        switch (hostile.make(path)) {
        case soundfiles::Made::Yes:
            break;
        case soundfiles::Made::No:
            QFAIL("the file could not be made");
        case soundfiles::Made::WithoutSox:
            QSKIP("sox is not installed");
        case soundfiles::Made::WithoutRoot:
            QSKIP("making a device node needs root");
        }
        QVERIFY(!failureOf(path).isEmpty());
        QVERIFY(tones::writeWav(file(u"after.wav"_s), 440, 3));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"after.wav"_s))));
        verifyTone(m_output->next(), 440);
        QVERIFY(QFile::remove(path));
    }

    void playsPastHostileParts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("sox"); // the sound's format when sox makes it, else a WAV
        const QByteArray noLoops = QByteArray(28, '\0') + "\x00\xe1\xf5\x05"_ba + QByteArray(4, '\0');
        QTest::newRow("WAV with a sampler chunk claiming a hundred million loops")
            << u"loops.wav"_s << soundfiles::chunk("smpl", noLoops) << QByteArray() << QString();
        QTest::newRow("WAV with an ID3 chunk claiming 4 GiB after its samples")
            << u"id3chunk.wav"_s << QByteArray() << "id3 \xff\xff\xff\xff"_ba + QByteArray(100, 'x')
            << QString();
        QTest::newRow("FLAC behind an ID3v2 tag of 300 kB")
            << u"tagged.flac"_s << soundfiles::id3v2Tag(300000) << QByteArray() << u"flac"_s;
        QTest::newRow("MP3 behind an ID3v2 tag")
            << u"tagged.mp3"_s << soundfiles::id3v2Tag(5000) << QByteArray() << u"mp3"_s;
    }

    // What the mixer's own parsers once crashed or choked on never reaches them.
    void playsPastHostileParts()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, after);
        QFETCH(QString, sox);
        QByteArray contents;
        if (sox.isEmpty()) {
            contents = soundfiles::wav({}, soundfiles::toneSamples(440, 5), start, after);
        } else {
            const QByteArray tone = soundfiles::withSox(file(u"plain."_s + sox), {}, 440, 5);
            if (tone.isEmpty())
                QSKIP("sox is not installed");
            contents = start + tone + after;
        }
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(contents), contents.size());
        out.close();
        QVERIFY(m_sound->play(QFile::encodeName(file(name))));
        verifyTone(m_output->next(), 440);
    }

    void oddLengthChunksAsTheCheckSays_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("plays");
        // A format chunk with an extension of one byte: 19 bytes, then its pad byte.
        const QByteArray samples = soundfiles::toneSamples(440, 5);
        const QByteArray oddFormat = soundfiles::formatBody({}, "\x01\0x"_ba);
        const QByteArray data = soundfiles::chunk("data", samples);
        QTest::newRow("odd format chunk")
            << soundfiles::riffWave(soundfiles::chunk("fmt ", oddFormat) + data) << true;
        QTest::newRow("odd chunk before the format chunk") << soundfiles::riffWave(
            soundfiles::chunk("JUNK", "odd") + soundfiles::chunk("fmt ", soundfiles::formatBody({})) + data)
                                                           << true;
        // Without its pad byte the data chunk lies where a reader of RIFF never looks.
        QTest::newRow("odd format chunk without its pad byte")
            << soundfiles::riffWave("fmt \x13\0\0\0"_ba + oddFormat + data) << false;
        QTest::newRow("odd format chunk of 0 channels") << soundfiles::riffWave(
            soundfiles::chunk("fmt ", soundfiles::formatBody({ 1, 0, 44100, 4, 16 }, "\x01\0x"_ba)) + data)
                                                        << false;
    }

    // The mixer's reader of RIFF looks for each chunk behind the pad byte of an odd-length one: the header
    // the check rebuilds has it, so that the samples it names are what plays.
    void oddLengthChunksAsTheCheckSays()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, plays);
        const QString path = file(u"odd.wav"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(contents), contents.size());
        out.close();
        if (!plays) {
            QVERIFY(!m_sound->play(QFile::encodeName(path)));
            return;
        }
        QVERIFY(m_sound->play(QFile::encodeName(path)));
        verifyTone(m_output->next(), 440);
        m_sound->stop();
    }

    // A decoder that hunts for its next frame through gigabytes of junk once held the mixer for half a
    // minute, so that the output stalled and a stop waited; now the sound ends where the junk begins.
    void junkAfterTheSoundEndsIt()
    {
        const QByteArray flac = soundfiles::withSox(file(u"short.flac"_s), {}, 440, 0.5);
        if (flac.isEmpty())
            QSKIP("sox is not installed");
        const QString path = file(u"junk-after.flac"_s);
        QVERIFY(soundfiles::writeSparse(path, flac, qint64(2) << 30));
        QVERIFY(m_sound->play(QFile::encodeName(path)));
        verifyTone(m_output->next(), 440);
        bool silent = false;
        for (int i = 0; i < 10 && !silent; ++i) {
            const QByteArray output = m_output->next();
            QVERIFY2(!output.isEmpty(), "the audio output stalled");
            silent = tones::peakOf(output) == 0;
        }
        QVERIFY(silent);
        m_sound->stop();
        QVERIFY(QFile::remove(path));
    }

    // The mixer reads the file the check read, through its descriptor: a file renamed over the path since
    // plays only when it is played anew.
    void playsTheFileTheCheckRead()
    {
        QVERIFY(tones::writeWav(file(u"first.wav"_s), 440, 10));
        QVERIFY(tones::writeWav(file(u"second.wav"_s), 1000, 10));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"first.wav"_s))));
        QVERIFY(::rename(QFile::encodeName(file(u"second.wav"_s)).constData(),
                    QFile::encodeName(file(u"first.wav"_s)).constData())
            == 0);
        verifyTone(m_output->next(), 440);
        QVERIFY(m_sound->play(QFile::encodeName(file(u"first.wav"_s))));
        verifyTone(m_output->next(), 1000);
    }

    // Every descriptor the service opens is closed again: after a sound played, after a file the check
    // refused and after one the check passed but no decoder took (ADPCM, which this mixer cannot decode).
    void closesWhatItOpens()
    {
        QVERIFY(tones::writeWav(file(u"tone.wav"_s), 440, 1));
        QVERIFY(soundfiles::writeSparse(
            file(u"zero.wav"_s), soundfiles::wav({ 1, 0, 44100, 4, 16 }, "xxxx"), 100));
        const QByteArray adpcm = soundfiles::wav({ 0x11, 2, 44100, 1024, 4 }, QByteArray(1024 * 4, '\x11'));
        QVERIFY(soundfiles::writeSparse(file(u"adpcm.wav"_s), adpcm, adpcm.size()));
        const auto open = [] {
            return QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
        };
        // The output's own descriptors stay open for a while after a sound.
        QVERIFY(m_sound->play(QFile::encodeName(file(u"tone.wav"_s))));
        QTRY_VERIFY(m_sound->position() > 0);
        m_sound->stop();
        const qsizetype before = open();
        for (int i = 0; i < 20; ++i) {
            QVERIFY(m_sound->play(QFile::encodeName(file(u"tone.wav"_s))));
            QVERIFY(!m_sound->play(QFile::encodeName(file(u"zero.wav"_s))));
            QVERIFY(!m_sound->play(QFile::encodeName(file(u"adpcm.wav"_s))));
        }
        // The last sound's descriptor stays open while it plays.
        QCOMPARE(open(), before + 1);
        m_sound->stop();
        QCOMPARE(open(), before);
    }

    // With the output closed, a play returns before it opens: a sound that no decoder takes then is told
    // after, once, and the next play starts at once on the open output.
    void aFailureAfterTheOutputOpenedIsToldLate()
    {
        const QByteArray adpcm = soundfiles::wav({ 0x11, 2, 44100, 1024, 4 }, QByteArray(1024 * 4, '\x11'));
        QVERIFY(soundfiles::writeSparse(file(u"adpcm.wav"_s), adpcm, adpcm.size()));
        QVERIFY(tones::writeWav(file(u"tone.wav"_s), 440, 3));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"adpcm.wav"_s))));
        QTRY_VERIFY(m_sound->position() < 0);
        const QString late = m_sound->lateFailure();
        QVERIFY2(late.startsWith(u"The sound cannot be decoded: "_s), qPrintable(late));
        QCOMPARE(m_sound->lateFailure(), QString());
        QVERIFY(m_sound->play(QFile::encodeName(file(u"tone.wav"_s))));
        QCOMPARE(m_sound->position() >= 0, true);
        verifyTone(m_output->next(), 440);
        QCOMPARE(m_sound->lateFailure(), QString());
    }

    void noAudioOutputPlaysNothing()
    {
        m_sound.reset();
        qputenv("SDL_AUDIODRIVER", "no-such-audio-driver");
        m_sound = std::make_unique<SdlSoundService>();
        QVERIFY(tones::writeWav(file(u"tone.wav"_s), 440, 1));
        const PlayResult played = m_sound->play(QFile::encodeName(file(u"tone.wav"_s)));
        QVERIFY(!played);
        // The output's own words follow.
        QVERIFY2(played.failure.startsWith(u"The sound output cannot be opened: "_s)
                && played.failure.contains(u"no-such-audio-driver"_s),
            qPrintable(played.failure));
        m_sound->stop();
    }
};

QTEST_GUILESS_MAIN(TestSoundService)
#include "tst_soundservice.moc"
