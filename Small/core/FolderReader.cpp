#include "core/FolderReader.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// Names sorted at a time: a small first batch, so that a big folder shows something soon, then larger
// ones. The sorted batches are merged only when what is read so far is sent, at this pace, and at the end.
constexpr qsizetype FirstBatchNames = 8192;
constexpr qsizetype BatchNames = 65536;
constexpr qint64 SendEveryMs = 250;

// The runs merged in pairs, the shortest first, so that each name moves a few times only.
SortedNames mergedRuns(QList<SortedNames> runs)
{
    if (runs.isEmpty())
        return {};
    while (runs.size() > 1) {
        std::sort(runs.begin(), runs.end(),
            [](const SortedNames& a, const SortedNames& b) { return a.size() > b.size(); });
        SortedNames shortest = runs.takeLast();
        SortedNames next = runs.takeLast();
        runs.push_back(SortedNames::merged(next, shortest));
    }
    return runs.takeFirst();
}

} // namespace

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
    // The read in progress stops at its next name.
    ++m_latest;
    m_thread.quit();
    m_thread.wait();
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

void FolderReader::readOnThread(quint64 read, const QByteArray& folder, const Filter& filter, bool partly)
{
    if (m_latest.load() != read)
        return;
    Batch batch;
    batch.read = read;
    batch.folder = folder;
    QList<SortedNames> runs; // sorted, not merged yet; the first is what was sent last
    SortedNames::Builder building;
    QElapsedTimer sinceSent;
    sinceSent.start();
    bool stale = false;
    bool sentAny = false;
    batch.error = m_fileSystem.list(folder, [&](QByteArrayView name, FileSystem::Kind kind) {
        if (m_latest.load(std::memory_order_relaxed) != read) {
            stale = true;
            return false;
        }
        if (kind == FileSystem::Kind::Folder) {
            batch.subfolders.push_back(name.toByteArray());
            return true;
        }
        if (filter && !filter(folder, name))
            return true;
        building.add(name);
        if (!partly || building.size() < (sentAny ? BatchNames : FirstBatchNames))
            return true;
        runs.push_back(std::move(building).sorted());
        building = {};
        if (!sentAny || sinceSent.elapsed() >= SendEveryMs) {
            sentAny = true;
            const SortedNames soFar = mergedRuns(std::move(runs));
            runs = { soFar };
            Batch partial;
            partial.read = read;
            partial.folder = folder;
            partial.files = soFar;
            send(std::move(partial));
            sinceSent.restart();
        }
        return true;
    });
    if (stale)
        return;
    runs.push_back(std::move(building).sorted());
    batch.files = mergedRuns(std::move(runs));
    batch.complete = true;
    send(std::move(batch));
}

void FolderReader::send(Batch batch)
{
    QMetaObject::invokeMethod(
        this,
        [this, batch = std::move(batch)] {
            // A read started since makes this one stale.
            if (batch.read == m_latest.load())
                Q_EMIT listed(batch);
        },
        Qt::QueuedConnection);
}
