#include "SoundService.h"
#include "support/Tones.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using tones::BytesPerFrame;

// The sound service against SDL's disk audio driver, which writes what it mixes to a file in real time.
class TestSoundService : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SoundService> m_sound;
    std::unique_ptr<tones::DiskOutput> m_output;
    int m_run = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    static void verifyTone(const QByteArray& output, double frequency)
    {
        QVERIFY2(tones::peakOf(output) > 1000, "the output is silent");
        const double heard = tones::frequencyOf(output);
        QVERIFY2(std::abs(heard - frequency) < frequency * 0.05,
            qPrintable(QStringLiteral("heard %1 Hz, expected %2 Hz").arg(heard).arg(frequency)));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        const QString path = file(QStringLiteral("output-%1.raw").arg(++m_run));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path));
        m_sound = createSoundService();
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
        QTest::newRow("wav") << QStringLiteral("tone.wav") << 440.0;
        QTest::newRow("flac") << QStringLiteral("tone.flac") << 523.0;
        QTest::newRow("ogg") << QStringLiteral("tone.ogg") << 660.0;
        QTest::newRow("mp3") << QStringLiteral("tone.mp3") << 784.0;
        QTest::newRow("wav under a name without suffix") << QStringLiteral("tone") << 300.0;
    }

    void playsEachFormat()
    {
        QFETCH(QString, name);
        QFETCH(double, frequency);
        const QString path = file(name);
        if (name.endsWith(QLatin1String(".wav")) || !name.contains(QLatin1Char('.'))) {
            QVERIFY(tones::writeWav(path, frequency, 3));
        } else {
            if (!tones::soxAvailable())
                QSKIP("sox is not installed");
            QVERIFY(tones::writeWithSox(path, frequency, 3));
        }
        QVERIFY(m_sound->play(path) != 0);
        verifyTone(m_output->next(), frequency);
    }

    void secondSoundCutsOffTheFirst()
    {
        QVERIFY(tones::writeWav(file(QStringLiteral("low.wav")), 440, 10));
        QVERIFY(tones::writeWav(file(QStringLiteral("high.wav")), 1000, 10));
        QVERIFY(m_sound->play(file(QStringLiteral("low.wav"))) != 0);
        verifyTone(m_output->next(), 440);
        QVERIFY(m_sound->play(file(QStringLiteral("high.wav"))) != 0);
        verifyTone(m_output->next(), 1000);
    }

    void stopGivesSilence()
    {
        QVERIFY(tones::writeWav(file(QStringLiteral("long.wav")), 440, 10));
        QVERIFY(m_sound->play(file(QStringLiteral("long.wav"))) != 0);
        verifyTone(m_output->next(), 440);
        m_sound->stop();
        const QByteArray silence = m_output->next();
        QVERIFY2(!silence.isEmpty(), "the audio output wrote nothing");
        QCOMPARE(tones::peakOf(silence), 0);
        // Stopping when nothing plays is harmless, and a new sound plays afterwards.
        m_sound->stop();
        QVERIFY(m_sound->play(file(QStringLiteral("long.wav"))) != 0);
        verifyTone(m_output->next(), 440);
    }

    void refusesWhatIsNoSound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text file") << QStringLiteral("notes.txt") << QByteArray("just some words\n");
        QTest::newRow("text file named as a sound")
            << QStringLiteral("fake.wav") << QByteArray("RIFF? no.\n");
        QTest::newRow("empty file") << QStringLiteral("empty.ogg") << QByteArray();
        QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray();
        QTest::newRow("the folder itself") << QString() << QByteArray();
    }

    void refusesWhatIsNoSound()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        const QString path = name.isEmpty() ? m_dir.path() + QLatin1Char('/') : file(name);
        if (!name.isEmpty() && !name.startsWith(QLatin1String("missing"))) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(contents);
        }
        QCOMPARE(m_sound->play(path), 0);
    }

    void noAudioOutputPlaysNothing()
    {
        m_sound.reset();
        qputenv("SDL_AUDIODRIVER", "no-such-audio-driver");
        m_sound = createSoundService();
        QVERIFY(tones::writeWav(file(QStringLiteral("tone.wav")), 440, 1));
        QCOMPARE(m_sound->play(file(QStringLiteral("tone.wav"))), 0);
        m_sound->stop();
    }
};

QTEST_GUILESS_MAIN(TestSoundService)
#include "tst_soundservice.moc"
