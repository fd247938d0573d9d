#include "platform/SdlSoundService.h"
#include "support/Tones.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
        QVERIFY(m_sound->play(QFile::encodeName(path)) != 0);
        verifyTone(m_output->next(), frequency);
    }

    void secondSoundCutsOffTheFirst()
    {
        QVERIFY(tones::writeWav(file(u"low.wav"_s), 440, 10));
        QVERIFY(tones::writeWav(file(u"high.wav"_s), 1000, 10));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"low.wav"_s))) != 0);
        verifyTone(m_output->next(), 440);
        QVERIFY(m_sound->play(QFile::encodeName(file(u"high.wav"_s))) != 0);
        verifyTone(m_output->next(), 1000);
    }

    void stopGivesSilence()
    {
        QVERIFY(tones::writeWav(file(u"long.wav"_s), 440, 10));
        QVERIFY(m_sound->play(QFile::encodeName(file(u"long.wav"_s))) != 0);
        verifyTone(m_output->next(), 440);
        m_sound->stop();
        const QByteArray silence = m_output->next();
        QVERIFY2(!silence.isEmpty(), "the audio output wrote nothing");
        QCOMPARE(tones::peakOf(silence), 0);
        // Stopping when nothing plays is harmless, and a new sound plays afterwards.
        m_sound->stop();
        QVERIFY(m_sound->play(QFile::encodeName(file(u"long.wav"_s))) != 0);
        verifyTone(m_output->next(), 440);
    }

    void refusesWhatIsNoSound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text file") << u"notes.txt"_s << QByteArray("just some words\n");
        QTest::newRow("text file named as a sound") << u"fake.wav"_s << QByteArray("RIFF? no.\n");
        QTest::newRow("empty file") << u"empty.ogg"_s << QByteArray();
        QTest::newRow("missing file") << u"missing.wav"_s << QByteArray();
        QTest::newRow("the folder itself") << QString() << QByteArray();
    }

    void refusesWhatIsNoSound()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        const QString path = name.isEmpty() ? m_dir.path() + u'/' : file(name);
        if (!name.isEmpty() && !name.startsWith(u"missing"_s)) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(contents);
        }
        QCOMPARE(m_sound->play(QFile::encodeName(path)), 0);
    }

    void noAudioOutputPlaysNothing()
    {
        m_sound.reset();
        qputenv("SDL_AUDIODRIVER", "no-such-audio-driver");
        m_sound = std::make_unique<SdlSoundService>();
        QVERIFY(tones::writeWav(file(u"tone.wav"_s), 440, 1));
        QCOMPARE(m_sound->play(QFile::encodeName(file(u"tone.wav"_s))), 0);
        m_sound->stop();
    }
};

QTEST_GUILESS_MAIN(TestSoundService)
#include "tst_soundservice.moc"
