/*
 * Reads a sound's facts and peaks on one worker thread. Each read replaces any waiting job and
 * drops the running one. The worker decodes through libsndfile's virtual I/O over the checked
 * file, and results are queued back to the reader's thread, where only the newest job's reports
 * are emitted. The decoder's reads pass through a read-ahead buffer and a byte allowance that is
 * reset before each block, so a decoder that reads too far meets an early end of file. A job
 * reports either failed alone, or factsRead, then peaks in batches, then finished.
 */
#include "platform/SndfileSoundReader.h"

#include "core/SoundStreamRead.h"
#include "platform/CheckedSoundFile.h"

#include <QElapsedTimer>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// As for playing, a decoder that hunts through a long run of junk may read only so much while it opens the
// file and for each block of frames, far more than any sound needs; past that the file ends for it.
constexpr qint64 BytesToOpen = 32 * 1024 * 1024;
// At 256 KiB per refill, opening may refill 128 times and each block of frames 32 times before the
// allowance runs out.
constexpr qint64 BytesPerRead = 8 * 1024 * 1024;

// The decoders ask for a few kilobytes at a time: the file is read in larger pieces.
constexpr qint64 ReadAhead = 256 * 1024;

// The callbacks' state for one open file. The buffer holds the bytes [aheadAt, aheadAt +
// aheadLength) of the file, and position is the decoder's offset, which may lie outside it.
struct Source {
    const CheckedSoundFile& file;
    const std::atomic<bool>& dropped;
    qint64 position = 0;
    // A refill happens only if the whole refill fits in what is left, and it is charged at the
    // bytes it actually got.
    qint64 allowed = BytesToOpen; // what the decoder may still read before its next block
    std::vector<char> ahead = std::vector<char>(ReadAhead);
    qint64 aheadAt = 0; // the stream's position of ahead's first byte
    qint64 aheadLength = 0;
};

Source& sourceOf(void* data)
{
    return *static_cast<Source*>(data);
}

sf_count_t sourceLength(void* data)
{
    return sourceOf(data).file.size();
}

// Returns -1, leaving the position unchanged, for an unknown whence or for any target that
// seekedPosition rejects.
sf_count_t sourceSeek(sf_count_t offset, int whence, void* data)
{
    Source& source = sourceOf(data);
    const SeekFrom from = whence == SEEK_SET ? SeekFrom::Start
        : whence == SEEK_CUR                 ? SeekFrom::Current
                                             : SeekFrom::End;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    const std::optional<qint64> position = seekedPosition(source.position, source.file.size(), offset, from);
    if (!position)
        return -1;
    source.position = *position;
    return source.position;
}

// Copies from the buffer and refills it at the current position whenever the position falls
// outside it. For example, a first read at 0 fills bytes 0 to 262144, and a later read at 262144
// refills from there. A refill is clipped to the file's end, so a 100 KiB file is read in one
// piece.
sf_count_t sourceRead(void* out, sf_count_t count, void* data)
{
    Source& source = sourceOf(data);
    // A dropped read ends where it stands, as at the end of the file. The whole count is given, as the
    // library takes a short read for the end.
    sf_count_t given = 0;
    while (given < count && !source.dropped) {
        if (source.position < source.aheadAt || source.position >= source.aheadAt + source.aheadLength) {
            const qint64 length = std::min<qint64>(ReadAhead, source.file.size() - source.position);
            // Nothing is left to read, or the allowance is spent: the decoder sees a short read,
            // which it takes as the end of the file.
            if (length <= 0 || length > source.allowed)
                break;
            const qint64 got = source.file.read(source.ahead.data(), length, source.position);
            if (got <= 0)
                break;
            source.allowed -= got;
            source.aheadAt = source.position;
            source.aheadLength = got;
        }
        const qint64 from = source.position - source.aheadAt;
        const qint64 part = std::min<qint64>(count - given, source.aheadLength - from);
        std::memcpy(static_cast<char*>(out) + given, source.ahead.data() + from, static_cast<size_t>(part));
        source.position += part;
        given += part;
    }
    return given;
}

// The file is opened for reading only, so this reports that no bytes were written.
sf_count_t sourceWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t sourceTell(void* data)
{
    return sourceOf(data).position;
}

// SF_FORMAT_SUBMASK keeps only the sample-encoding bits. Encodings not listed, such as those of
// compressed formats, give an empty name.
QString encodingName(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return QStringLiteral("8-bit");
    case SF_FORMAT_PCM_16:
        return QStringLiteral("16-bit");
    case SF_FORMAT_PCM_24:
        return QStringLiteral("24-bit");
    case SF_FORMAT_PCM_32:
        return QStringLiteral("32-bit");
    case SF_FORMAT_FLOAT:
        return QStringLiteral("32-bit float");
    case SF_FORMAT_DOUBLE:
        return QStringLiteral("64-bit float");
    case SF_FORMAT_ULAW:
        return QStringLiteral("\u00b5-law");
    case SF_FORMAT_ALAW:
        return QStringLiteral("A-law");
    case SF_FORMAT_IMA_ADPCM:
        return QStringLiteral("IMA ADPCM");
    case SF_FORMAT_MS_ADPCM:
        return QStringLiteral("MS ADPCM");
    default:
        return {};
    }
}

// WAV and FLAC gain their encoding, as in "WAV, 16-bit", when it has a name. Any other format has
// a fixed name, and None gives an empty string.
QString formatName(SoundFormat format, int sndfileFormat)
{
    const QString encoding = encodingName(sndfileFormat);
    switch (format) {
    case SoundFormat::Wav:
        return encoding.isEmpty() ? QStringLiteral("WAV") : QStringLiteral("WAV, ") + encoding;
    case SoundFormat::Flac:
        return encoding.isEmpty() ? QStringLiteral("FLAC") : QStringLiteral("FLAC, ") + encoding;
    case SoundFormat::Vorbis:
        return QStringLiteral("Ogg Vorbis");
    case SoundFormat::Opus:
        return QStringLiteral("Opus");
    case SoundFormat::Mp3:
        return QStringLiteral("MP3");
    case SoundFormat::None:
        break;
    }
    return {};
}

constexpr int MaxChannels = 8;
// The sample buffer holds FramesPerRead frames for each channel, so at most 4096 × 8 = 32768
// floats.
constexpr sf_count_t FramesPerRead = 4096;

} // namespace

// m_worker is declared last, so the mutex, condition and job slots exist before the thread starts
// running work().
SndfileSoundReader::SndfileSoundReader(QObject* parent)
    : SoundReader(parent)
    , m_worker([this] { work(); })
{
}

// Clearing m_current discards any reports still queued. Dropping the running job makes its reads
// stop, so join does not wait for a whole file.
SndfileSoundReader::~SndfileSoundReader()
{
    {
        const std::lock_guard lock(m_lock);
        m_quit = true;
        m_current = 0;
        if (m_running)
            m_running->dropped = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

// Only the newest request waits: a job that was waiting and had not started is replaced. Raising
// m_current at once means reports already queued for earlier jobs are ignored when they arrive.
void SndfileSoundReader::read(const QByteArray& path)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_running)
            m_running->dropped = true;
        m_next = std::make_shared<Job>();
        m_next->path = path;
        m_next->id = ++m_lastId;
        m_current = m_next->id;
    }
    m_wake.notify_all();
}

// Nothing new needs running, so the worker is not woken. A running job stops at its next read or
// block.
void SndfileSoundReader::cancel()
{
    const std::lock_guard lock(m_lock);
    m_current = 0;
    m_next.reset();
    if (m_running)
        m_running->dropped = true;
}

// The job is moved into m_running under the lock so that read, cancel and the destructor can mark
// it dropped while it runs unlocked. The loop rechecks for work after every wake.
void SndfileSoundReader::work()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        if (!m_next) {
            m_wake.wait(lock);
            continue;
        }
        m_running = std::move(m_next);
        const std::shared_ptr<Job> job = m_running;
        lock.unlock();
        run(job);
        lock.lock();
        m_running.reset();
    }
}

// A dropped job sends nothing. A job dropped after its report was queued is filtered on arrival by
// comparing its id with m_current, on the thread the reader belongs to.
template <typename Report> void SndfileSoundReader::report(const Job& job, Report&& emitReport)
{
    if (job.dropped)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, id = job.id, emitReport = std::forward<Report>(emitReport)] {
            if (m_current == id)
                emitReport();
        },
        Qt::QueuedConnection);
}

void SndfileSoundReader::run(const std::shared_ptr<Job>& job)
{
    const std::unique_ptr<CheckedSoundFile> file = CheckedSoundFile::open(job->path);
    if (!file) {
        report(*job, [this] { Q_EMIT failed(); });
        return;
    }
    // Reads see job->dropped directly, so dropping a job ends the decoder's reads as if the file
    // had ended.
    Source source { *file, job->dropped };
    SF_VIRTUAL_IO io { sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell };
    SF_INFO info {};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!sound) {
        report(*job, [this] { Q_EMIT failed(); });
        return;
    }
    // Only 1 to MaxChannels channels and a positive rate are accepted, which also bounds the size
    // of the sample buffer.
    if (info.channels < 1 || info.channels > MaxChannels || info.samplerate <= 0) {
        static_cast<void>(sf_close(sound));
        report(*job, [this] { Q_EMIT failed(); });
        return;
    }
    const SoundFacts facts { formatName(file->stream().format, info.format), info.samplerate, info.channels,
        // A length the decoder cannot tell it gives as the largest count.
        info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0 };
    report(*job, [this, facts] { Q_EMIT factsRead(facts); });

    // facts.frames is 0 when the length is unknown.
    PeakFolder folder(facts.frames, info.channels, PeakCount);
    std::vector<float> samples(static_cast<size_t>(FramesPerRead * info.channels));
    int sent = 0;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    // Sends only the peaks completed since the last batch, with first set to the index of the
    // first one sent.
    const auto send = [&] {
        const int complete = folder.complete();
        if (complete <= sent)
            return;
        QList<Peak> batch = folder.peaks().sliced(sent, complete - sent);
        report(*job, [this, first = sent, batch = std::move(batch)] { Q_EMIT peaksRead(first, batch); });
        sent = complete;
        sinceBatch.restart();
    };
    while (!job->dropped) {
        // Each block gets a fresh allowance. A read error or a spent allowance ends the loop as
        // the end of the file does.
        source.allowed = BytesPerRead;
        const sf_count_t got = sf_readf_float(sound, samples.data(), FramesPerRead);
        if (got <= 0)
            break;
        folder.add(samples.data(), got);
        // The first peak goes at once, the rest in batches.
        if (sent == 0 || sinceBatch.elapsed() >= BatchMilliseconds)
            send();
    }
    // Read only: a failed close loses nothing.
    static_cast<void>(sf_close(sound));
    // A dropped job ends without a final batch or finished.
    if (job->dropped)
        return;
    // finish completes the last peaks before the final batch is sent, and finished always comes
    // after every peaks report.
    folder.finish();
    send();
    report(*job, [this] { Q_EMIT finished(); });
}
