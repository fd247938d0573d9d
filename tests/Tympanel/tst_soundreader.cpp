/*
 * Tests SndfileSoundReader end to end. Each test starts a read with read() and gathers the
 * reader's signals in a Reports value until finished or failed arrives. Files come from sox, from
 * libsndfile for Opus, from espeak-ng for speech, from the soundfiles hostile-file helpers, and
 * from a corpus folder named by TYMPANEL_SOUND_CORPUS. init makes a fresh reader before each test
 * function and cleanup destroys it afterwards. The checks cover the reported facts, the count,
 * order and height of peaks, the dropping of a read that is replaced or cancelled, and that every
 * hostile input ends in exactly one report.
 */
#include "core/SoundHeader.h"
#include "platform/SndfileSoundReader.h"
#include "support/SoundFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Qt::StringLiterals;

// Registers SoundFacts with the meta-type system.
Q_DECLARE_METATYPE(SoundFacts)

namespace {

// What one read reported, in order.
struct Reports {
    QList<SoundFacts> facts;
    QList<int> firsts; // of each peaks batch
    QList<Peak> peaks;
    // Counters rather than flags, so a read that ended twice shows up as a count above 1.
    int finished = 0;
    int failed = 0;

    // A read has ended once either counter is non-zero. readAll waits on this.
    bool ended() const { return finished + failed > 0; }
};

// A tone at 48 kHz, stereo, at four tenths of full scale, encoded as Opus by libsndfile (sox writes no
// Opus); false when that fails.
bool writeOpus(const QString& path, double frequency, double seconds)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* out = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!out)
        return false;
    // For example, 10 seconds at 48,000 Hz gives 480,000 frames, or 960,000 interleaved floats.
    const auto frames = static_cast<sf_count_t>(seconds * info.samplerate);
    std::vector<float> samples(static_cast<size_t>(frames * 2));
    // Left and right get the same sample, so both channels peak at 0.4.
    for (sf_count_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1]
            = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * frequency * i / info.samplerate));
    const bool written = sf_writef_float(out, samples.data(), frames) == frames;
    // sf_close runs even when the write fell short, and both must succeed for true.
    return sf_close(out) == 0 && written;
}

} // namespace

// The facts and peaks of real sounds, read through the checked stream on the reader's worker, and hostile
// files through the same path.
class TestSoundReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Made afresh in init for each test function and destroyed in cleanup.
    std::unique_ptr<SndfileSoundReader> m_reader;
    Reports m_reports;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    bool readAll(const QString& path)
    {
        // Cleared first, so ended() and the later checks see only this read's reports.
        m_reports = {};
        m_reader->read(QFile::encodeName(path));
        // Runs the event loop for up to 20 seconds until finished or failed has arrived. Returns
        // false on a timeout.
        return QTest::qWaitFor([&] { return m_reports.ended(); }, 20000);
    }

    static QByteArray speech(const QString& path)
    {
        QProcess espeak;
        espeak.start(u"espeak-ng"_s, { u"-w"_s, path, u"A door slams in the hall."_s });
        // Empty after a 30-second timeout or a non-zero exit, which readsSpeech treats as a
        // failure.
        if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        m_reader = std::make_unique<SndfileSoundReader>();
        // Connected with this test object as context, so each report is appended by the test's own
        // event loop.
        connect(m_reader.get(), &SoundReader::factsRead, this,
            [this](const SoundFacts& facts) { m_reports.facts << facts; });
        connect(m_reader.get(), &SoundReader::peaksRead, this, [this](int first, const QList<Peak>& peaks) {
            m_reports.firsts << first;
            m_reports.peaks << peaks;
        });
        connect(m_reader.get(), &SoundReader::finished, this, [this] { ++m_reports.finished; });
        connect(m_reader.get(), &SoundReader::failed, this, [this] { ++m_reports.failed; });
    }

    void cleanup() { m_reader.reset(); }

    void readsFactsAndPeaks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("rate");
        QTest::newRow("WAV") << u"tone.wav"_s << QStringList { u"-b"_s, u"16"_s } << u"WAV, 16-bit"_s
                             << 44100;
        QTest::newRow("WAV, A-law") << u"alaw.wav"_s << QStringList { u"-e"_s, u"a-law"_s } << u"WAV, A-law"_s
                                    << 44100;
        QTest::newRow("WAV, IMA ADPCM")
            << u"ima.wav"_s << QStringList { u"-e"_s, u"ima-adpcm"_s } << u"WAV, IMA ADPCM"_s << 44100;
        QTest::newRow("FLAC, 24-bit")
            << u"tone.flac"_s << QStringList { u"-b"_s, u"24"_s } << u"FLAC, 24-bit"_s << 44100;
        QTest::newRow("Ogg Vorbis") << u"tone.ogg"_s << QStringList {} << u"Ogg Vorbis"_s << 44100;
        QTest::newRow("Opus") << u"tone.opus"_s << QStringList {} << u"Opus"_s << 48000;
        QTest::newRow("MP3") << u"tone.mp3"_s << QStringList {} << u"MP3"_s << 44100;
    }

    // A tone at four tenths of full scale: the facts of its file, and peaks that reach the tone's height
    // all along, each peak sent once and in order.
    void readsFactsAndPeaks()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(QString, format);
        QFETCH(int, rate);
        constexpr double Seconds = 10;
        // Opus is made with libsndfile because sox writes none. The other formats skip when sox
        // cannot make them.
        if (name.endsWith(u".opus"_s))
            QVERIFY(writeOpus(file(name), 440, Seconds));
        else if (soundfiles::withSox(file(name), options, 440, Seconds).isEmpty())
            QSKIP("sox cannot make the file");
        QVERIFY(readAll(file(name)));
        QCOMPARE(m_reports.failed, 0);
        QCOMPARE(m_reports.facts.size(), 1);
        const SoundFacts& facts = m_reports.facts.first();
        QCOMPARE(facts.format, format);
        QCOMPARE(facts.rate, rate);
        QCOMPARE(facts.channels, 2);
        // Frames divided by the rate must come within a tenth of a second of the 10 seconds
        // written.
        QVERIFY2(std::abs(static_cast<double>(facts.frames) / facts.rate - Seconds) < 0.1,
            qPrintable(QString::number(facts.frames)));

        // All batches together must hold exactly PeakCount peaks.
        QCOMPARE(m_reports.peaks.size(), SoundReader::PeakCount);
        // The first batch must begin at peak 0.
        int expected = 0;
        for (qsizetype i = 0; i < m_reports.firsts.size(); ++i) {
            QCOMPARE(m_reports.firsts[i], expected);
            expected = i + 1 < m_reports.firsts.size() ? m_reports.firsts[i + 1] : expected;
        }
        // The middle half: an encoder's start and end may fade.
        for (int i = SoundReader::PeakCount / 4; i < SoundReader::PeakCount * 3 / 4; ++i) {
            const Peak& peak = m_reports.peaks[i];
            QVERIFY2(peak.high > 0.3 && peak.high < 0.5 && peak.low < -0.3 && peak.low > -0.5,
                qPrintable(u"peak %1: %2 to %3"_s.arg(i).arg(peak.low).arg(peak.high)));
        }
    }

    void readsSpeech()
    {
        if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty())
            QSKIP("espeak-ng is not installed");
        QVERIFY(!speech(file(u"speech.wav"_s)).isEmpty());
        QVERIFY(readAll(file(u"speech.wav"_s)));
        QCOMPARE(m_reports.facts.size(), 1);
        QCOMPARE(m_reports.facts.first().channels, 1);
        QCOMPARE(m_reports.facts.first().rate, 22050);
        QCOMPARE(m_reports.peaks.size(), SoundReader::PeakCount);
        // Words and the pauses between them: loud peaks and quiet ones.
        const auto loud = std::count_if(m_reports.peaks.begin(), m_reports.peaks.end(),
            [](const Peak& peak) { return peak.high - peak.low > 0.2; });
        const auto quiet = std::count_if(m_reports.peaks.begin(), m_reports.peaks.end(),
            [](const Peak& peak) { return peak.high - peak.low < 0.02; });
        // A peak counts as loud when its span exceeds 0.2 of full scale and as quiet when it is
        // under 0.02. Speech is expected to give over a hundred of each.
        QVERIFY2(loud > 100 && quiet > 100, qPrintable(u"%1 loud, %2 quiet"_s.arg(loud).arg(quiet)));
    }

    // A new read or a cancel drops the read in progress: nothing more of it is reported.
    void newReadDropsTheOld_data()
    {
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("new read") << false;
        QTest::newRow("cancel, then new read") << true;
    }

    void newReadDropsTheOld()
    {
        QFETCH(bool, cancelFirst);
        // Half an hour of silence, in a hole that takes no disk.
        QByteArray longWav = soundfiles::wav({}, QByteArray(4, '\0'));
        // Thirty minutes of 44,100 Hz frames at 4 bytes each: 1,800 × 44,100 × 4 = 317,520,000
        // bytes.
        constexpr qint64 Bytes = 30LL * 60 * 44100 * 4;
        // In a WAV holding 4 sample bytes, the data chunk's length sits 8 bytes from the end. It
        // is overwritten to claim the whole half hour.
        qToLittleEndian(static_cast<quint32>(Bytes), longWav.data() + longWav.size() - 8);
        // Writes the header without its 4 sample bytes, at the full length the header claims, with
        // the samples left as a hole.
        QVERIFY(soundfiles::writeSparse(
            file(u"long.wav"_s), longWav.first(longWav.size() - 4), longWav.size() - 4 + Bytes));
        if (soundfiles::withSox(file(u"short.wav"_s), { u"-r"_s, u"8000"_s }, 440, 0.5).isEmpty())
            QSKIP("sox cannot make the file");
        m_reports = {};
        m_reader->read(QFile::encodeName(file(u"long.wav"_s)));
        // Let the long read get under way and report.
        QTRY_VERIFY(!m_reports.facts.isEmpty());
        // With cancelFirst, the long read is cancelled before the next one starts. Without it,
        // starting the new read alone must drop the old one.
        if (cancelFirst)
            m_reader->cancel();
        // Any later report from the long read would show up as a second finished, extra facts, or
        // a first batch that does not start at 0.
        m_reports = {};
        QVERIFY(readAll(file(u"short.wav"_s)));
        QCOMPARE(m_reports.finished, 1);
        QCOMPARE(m_reports.facts.size(), 1);
        QCOMPARE(m_reports.facts.first().rate, 8000);
        QCOMPARE(m_reports.peaks.size(), SoundReader::PeakCount);
        QCOMPARE(m_reports.firsts.first(), 0);
    }

    void hostileFiles_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("corpusFile");
        // Helper-made rows carry their index and no path. Corpus rows carry -1 and the file's
        // path.
        const QList<soundfiles::Hostile> hostile = soundfiles::hostileSounds();
        for (int i = 0; i < hostile.size(); ++i)
            QTest::newRow(hostile[i].name) << i << QString();
        const QString corpusFolder = qEnvironmentVariable("TYMPANEL_SOUND_CORPUS");
        const QDir corpus(corpusFolder);
        // Fails the data function when the corpus variable is unset or names no existing folder.
        QVERIFY2(!corpusFolder.isEmpty() && corpus.exists(), "TYMPANEL_SOUND_CORPUS names no folder");
        for (const QString& name : corpus.entryList(QDir::Files))
            QTest::newRow(qPrintable(u"corpus: "_s + name)) << -1 << corpus.filePath(name);
    }

    // Each ends in a report, and what passes gives facts in the check's bounds.
    void hostileFiles()
    {
        QFETCH(int, index);
        QFETCH(QString, corpusFile);
        QString path;
        // Helper-made files are written into the temporary folder. Any result other than Yes fails
        // or skips the row.
        if (index >= 0) {
            const soundfiles::Hostile hostile = soundfiles::hostileSounds().at(index);
            path = file(hostile.file);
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
        } else {
            // The fuzz target's input: a control byte, then the file; 0xff makes it long, as the target does.
            QFile input(corpusFile);
            QVERIFY(input.open(QIODevice::ReadOnly));
            const QByteArray bytes = input.readAll();
            // The first byte is the control byte, not part of the file.
            QByteArray contents = bytes.mid(1);
            // For example, a control byte of 0xff, then 3, then 20 bytes gives split = min(12, 20)
            // = 12. The file is those 12 bytes, then SoundHeadLength + 1024 zeros, then the last 8
            // bytes.
            if (bytes.size() >= 2 && static_cast<quint8>(bytes[0]) == 0xff) {
                const QByteArray rest = bytes.mid(2);
                const qsizetype split = std::min<qsizetype>(4 * static_cast<quint8>(bytes[1]), rest.size());
                contents = rest.first(split) + QByteArray(SoundHeadLength + 1024, '\0') + rest.mid(split);
            }
            path = file(u"corpus.bin"_s);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(contents), contents.size());
            QVERIFY(out.flush());
        }
        QVERIFY(readAll(path));
        // Exactly one of finished or failed, whatever the input.
        QCOMPARE(m_reports.finished + m_reports.failed, 1);
        for (const SoundFacts& facts : m_reports.facts)
            QVERIFY(facts.channels >= 1 && facts.channels <= 8 && facts.rate >= 1000 && facts.rate <= 384000);
        QVERIFY(m_reports.peaks.size() <= SoundReader::PeakCount);
        // Removed so hostile and corpus files do not pile up in the shared temporary folder.
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestSoundReader)
#include "tst_soundreader.moc"
