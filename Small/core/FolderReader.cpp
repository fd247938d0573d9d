#include "core/FolderReader.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>

#include <algorithm>
#include <numeric>

namespace {

// Names sorted at a time on a sorting thread: a small first part, sent as soon as it is sorted so that a big
// folder shows something soon, then larger ones. A part is also cut when the listing has run this long
// since the last, so that a slow file system's names show at this pace.
constexpr qsizetype FirstPartNames = 8192;
constexpr qsizetype PartNames = 16384;
constexpr qsizetype PieceNames = 1024;
constexpr qint64 SendEveryMs = 250;
// Merged in one part below this many names; above it, in as many parts as there are threads.
constexpr qsizetype MergeInOneBelow = 32768;

} // namespace

// What the parts of one read share.
struct FolderReader::Read {
    quint64 number = 0;
    QByteArray folder;
    Filter filter;
    bool partly = true;

    QMutex mutex;
    QList<SortedNames> sorted; // the parts sorted so far, and what was sent last merged into one
    bool sentAny = false;
    bool sending = false; // a sorting thread merges what is sorted so far to send it
    std::atomic<bool> finished = false; // the listing is over and every part sorted
    QElapsedTimer sinceSent;
    qint64 paceMs = SendEveryMs; // longer for lists whose merge takes long
    QSemaphore partsDone;
};

FolderReader::FolderReader(const FileSystem& fileSystem, QObject* parent)
    : QObject(parent)
    , m_fileSystem(fileSystem)
    , m_onThread(new QObject)
{
    m_onThread->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_onThread, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("folder reader"));
    m_thread.start();
}

FolderReader::~FolderReader()
{
    // The read in progress stops at its next name, its parts at their start.
    ++m_latest;
    m_thread.quit();
    m_thread.wait();
    m_sorting.waitForDone();
}

quint64 FolderReader::read(const QByteArray& folder, Filter filter, bool partly)
{
    const quint64 number = ++m_latest;
    QMetaObject::invokeMethod(
        m_onThread,
        [this, number, folder, filter = std::move(filter), partly] {
            readOnThread(number, folder, filter, partly);
        },
        Qt::QueuedConnection);
    return number;
}

void FolderReader::readOnThread(quint64 number, const QByteArray& folder, const Filter& filter, bool partly)
{
    if (m_latest.load() != number)
        return;
    auto read = std::make_shared<Read>();
    read->number = number;
    read->folder = folder;
    read->filter = filter;
    read->partly = partly;
    read->sinceSent.start();

    // Names apart by a 0 byte, which no name holds.
    QByteArray names;
    qsizetype count = 0;
    QList<qsizetype> marks; // where every PieceNames-th name of the part begins
    int parts = 0;
    const auto cut = [&] {
        sort(read, std::exchange(names, {}), std::exchange(count, 0));
        marks.clear();
        ++parts;
    };
    // The last part is sorted in pieces at once: nothing else is left to do.
    const auto cutInPieces = [&] {
        const qsizetype marksEach
            = (marks.size() + m_sorting.maxThreadCount() - 1) / m_sorting.maxThreadCount();
        for (qsizetype first = 0; first < marks.size(); first += marksEach) {
            const qsizetype end = first + marksEach;
            const qsizetype from = marks.at(first);
            if (end < marks.size())
                sort(read, names.mid(from, marks.at(end) - from), marksEach * PieceNames);
            else
                sort(read, names.sliced(from), count - first * PieceNames);
            ++parts;
        }
    };
    // The whole list only: sorted here at once, without a second copy of its rows for a merge.
    SortedNames::Builder building;
    QElapsedTimer sinceCut;
    sinceCut.start();
    bool stale = false;
    QList<QByteArray> subfolders;
    const std::optional<PlatformError> error
        = m_fileSystem.list(folder, [&](QByteArrayView name, FileSystem::Kind kind) {
              if (m_latest.load(std::memory_order_relaxed) != number) {
                  stale = true;
                  return false;
              }
              if (kind == FileSystem::Kind::Folder) {
                  subfolders.push_back(name.toByteArray());
                  return true;
              }
              if (!partly) {
                  if (!filter || filter(folder, name))
                      building.add(name);
                  return true;
              }
              if (names.isEmpty())
                  names = spareNames((parts == 0 ? FirstPartNames : PartNames) * 32);
              if (count % PieceNames == 0)
                  marks.push_back(names.size());
              names.append(name.data(), name.size());
              names.append('\0');
              ++count;
              if (count >= (parts == 0 ? FirstPartNames : PartNames)
                  || (count % 256 == 0 && sinceCut.elapsed() >= SendEveryMs)) {
                  cut();
                  sinceCut.restart();
              }
              return true;
          });
    if (count > 0)
        cutInPieces();
    read->partsDone.acquire(parts);
    if (stale || m_latest.load() != number)
        return;
    QList<SortedNames> sorted;
    {
        const QMutexLocker lock(&read->mutex);
        read->finished = true;
        sorted = read->sorted;
    }
    if (!partly)
        sorted.push_back(std::move(building).sorted());
    Batch batch;
    batch.read = number;
    batch.folder = folder;
    batch.subfolders = std::move(subfolders);
    batch.error = error;
    const qsizetype total = std::accumulate(sorted.begin(), sorted.end(), qsizetype(0),
        [](qsizetype sum, const SortedNames& part) { return sum + part.size(); });
    batch.files = merged(
        std::move(sorted), total < MergeInOneBelow ? 1 : std::max(1, m_sorting.maxThreadCount()) + 1);
    batch.complete = true;
    send(std::move(batch));
}

void FolderReader::sort(const std::shared_ptr<Read>& read, QByteArray names, qsizetype count)
{
    m_sorting.start([this, read, names = std::move(names), count]() mutable {
        if (m_latest.load() != read->number) {
            read->partsDone.release();
            return;
        }
        SortedNames::Builder building;
        building.reserve(count, names.size());
        for (qsizetype at = 0; at < names.size();) {
            const qsizetype end = names.indexOf('\0', at);
            const QByteArrayView name(names.constData() + at, end - at);
            if (!read->filter || read->filter(read->folder, name))
                building.add(name);
            at = end + 1;
        }
        SortedNames part = std::move(building).sorted();
        giveBack(std::move(names));

        QList<SortedNames> toSend;
        {
            const QMutexLocker lock(&read->mutex);
            read->sorted.push_back(std::move(part));
            if (read->partly && !read->sending && !read->finished
                && (!read->sentAny || read->sinceSent.elapsed() >= read->paceMs)) {
                read->sending = true;
                toSend = read->sorted;
            }
        }
        // The end of the read need not wait for what is sent on the way.
        read->partsDone.release();
        if (toSend.isEmpty())
            return;
        QElapsedTimer merging;
        merging.start();
        const qsizetype merged = toSend.size();
        SortedNames::Merge merge(std::move(toSend), 1);
        const bool filled = merge.fill(0, &read->finished);
        Batch partial;
        partial.read = read->number;
        partial.folder = read->folder;
        if (filled)
            partial.files = std::move(merge).merged();
        const QMutexLocker lock(&read->mutex);
        read->sending = false;
        // The whole list is on its way: a part of it is no longer worth sending.
        if (!filled || read->finished)
            return;
        read->sorted.remove(0, merged);
        read->sorted.push_front(partial.files);
        read->sentAny = true;
        read->sinceSent.restart();
        // A merge that takes long is done less often, so that it never takes most of a thread.
        read->paceMs = std::max(SendEveryMs, 4 * merging.elapsed());
        send(std::move(partial));
    });
}

QByteArray FolderReader::spareNames(qsizetype bytes)
{
    {
        const QMutexLocker lock(&m_spareMutex);
        if (!m_spare.isEmpty())
            return m_spare.takeLast();
    }
    QByteArray names;
    names.reserve(bytes);
    return names;
}

void FolderReader::giveBack(QByteArray names)
{
    names.resize(0);
    const QMutexLocker lock(&m_spareMutex);
    if (m_spare.size() < m_sorting.maxThreadCount())
        m_spare.push_back(std::move(names));
}

SortedNames FolderReader::merged(QList<SortedNames> lists, int parts)
{
    if (lists.size() == 1)
        return lists.takeFirst();
    SortedNames::Merge merge(std::move(lists), parts);
    QSemaphore filled;
    for (int part = 1; part < merge.parts(); ++part) {
        m_sorting.start([&merge, &filled, part] {
            merge.fill(part);
            filled.release();
        });
    }
    merge.fill(0);
    filled.acquire(merge.parts() - 1);
    return std::move(merge).merged();
}

void FolderReader::send(Batch batch)
{
    const quint64 sent = ++m_sent;
    QMetaObject::invokeMethod(
        this,
        [this, sent, batch = std::move(batch)] {
            // A read started since makes this one stale; a part is not shown once a later batch is on its
            // way, which would replace it at once.
            if (batch.read == m_latest.load() && (batch.complete || sent == m_sent.load()))
                Q_EMIT listed(batch);
        },
        Qt::QueuedConnection);
}
