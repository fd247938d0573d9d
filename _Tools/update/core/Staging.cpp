/*
 * Manages the staging folder's numbered copies and their .part records. Staging maps entry numbers
 * to paths and decides at a run's start which old parts to keep and renumber. It tells a new
 * download where to resume and writes the records. StagedCopy is the body sink that fills one
 * copy: it buffers writes, hashes them, and has Staging rewrite the record as more bytes are
 * flushed. A record with a positive count is only written after a data sync, and it replaces the
 * old one by rename.
 */
#include "core/Staging.h"

#include "core/RunError.h"
#include "core/SafeFiles.h"
#include "core/Text.h"

#include <QMap>

namespace {

// The write-behind step: the flush at a download's end finds little left to write.
constexpr qint64 writeBackStep = 8 << 20;
// The most of a part a power cut may cost the next run.
constexpr qint64 keepStep = 64 << 20;
constexpr qsizetype writeStep = 512 << 10;
constexpr qint64 recordLimit = 64 << 10;

// Accepts one to three digits, so names from "0" to "999"; longer or signed names are never taken
// for numbers.
bool isNumber(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > 3)
        return false;
    for (const char c : name) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}

QByteArray Staging::entry(int index) const
{
    return m_folder + '/' + QByteArray::number(index);
}

QByteArray Staging::record(int index) const
{
    return entry(index) + ".part";
}

QByteArray Staging::copyOf(int index, const QString& name) const
{
    return entry(index) + '/' + name.toLatin1();
}

QList<int> Staging::numbersFor(int count) const
{
    QList<int> numbers;
    // Each entry is followed by its patch's number. With at most 100 entries, count 2 gives 1,
    // 101, 2, 102.
    for (int i = 1; i <= count; ++i)
        numbers << i << patchNumber(i);
    return numbers;
}

void Staging::make()
{
    if (m_files.status(m_folder, FileSystem::Links::Kept).type == FileStatus::Type::Missing)
        check(m_files.makeFolder(m_folder), m_folder);
}

QByteArray Staging::placeFor(int index, const QString& name)
{
    const QByteArray staged = copyOf(index, name);
    const QByteArray folder = folderOf(staged);
    // The entry's folder is made on demand. A folder already at the copy's own name cannot be
    // written over and ends the run.
    if (m_files.status(folder, FileSystem::Links::Kept).type == FileStatus::Type::Missing)
        check(m_files.makeFolder(folder), folder);
    if (m_files.status(staged, FileSystem::Links::Kept).type == FileStatus::Type::Folder)
        throw RunError::fileAccess();
    return staged;
}

QByteArray Staging::patchOutput(int entry) const
{
    return this->entry(patchNumber(entry)) + "/.applied";
}

void Staging::drop(int index)
{
    removeRecord(index);
    check(m_files.removeTree(entry(index)), entry(index));
}

bool Staging::readRecord(const QByteArray& path, Record& record) const
{
    QByteArray bytes;
    // Nothing here is followed through a link.
    if (m_files.status(path, FileSystem::Links::Kept).type != FileStatus::Type::File
        || m_files.readFile(path, recordLimit, bytes).failed())
        return false;
    // A record is five lines, each ended by LF: url, validator, total, kept bytes and system
    // start. split therefore gives six pieces with the last one empty, and a missing final LF
    // fails.
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 6 || !lines[5].isEmpty() || lines[0].isEmpty() || lines[1].isEmpty())
        return false;
    record = { lines[0], lines[1], decimalNumber(lines[2]), decimalNumber(lines[3]), lines[4] };
    return record.total > 0 && record.kept >= 0;
}

void Staging::keepFor(const QList<QByteArray>& urls, const QList<QByteArray>& prefixes)
{
    const FileStatus::Type type = m_files.status(m_folder, FileSystem::Links::Kept).type;
    if (type == FileStatus::Type::Missing)
        return;
    // Anything other than a folder at the staging path (a file, or a link, since nothing is
    // followed) is removed whole.
    if (type != FileStatus::Type::Folder) {
        remove();
        return;
    }
    SystemError error;
    const QList<QByteArray> names = m_files.listFolder(m_folder, error);
    check(error, m_folder);

    // New number -> old number, each old part kept for at most one entry.
    QMap<int, int> kept;
    QList<int> taken;
    for (const QByteArray& name : names) {
        // The only candidates are "<n>.part" names whose "<n>" also exists and whose record reads.
        if (!name.endsWith(".part") || !isNumber(name.chopped(5)))
            continue;
        const int old = name.chopped(5).toInt();
        Record found;
        if (!names.contains(name.chopped(5)) || !readRecord(m_folder + '/' + name, found))
            continue;
        bool matched = false;
        // Index 0 is unused. The first free number whose exact address matches takes the part. A
        // prefix match is tried only when none does, so an old part goes to at most one new
        // number.
        for (int i = 1; i < urls.size() && !matched; ++i) {
            if (urls[i] == found.url && !kept.contains(i)) {
                kept.insert(i, old);
                taken << old;
                matched = true;
            }
        }
        for (int i = 1; i < prefixes.size() && !matched; ++i) {
            if (!prefixes[i].isEmpty() && found.url.startsWith(prefixes[i]) && !kept.contains(i)) {
                kept.insert(i, old);
                taken << old;
                matched = true;
            }
        }
    }
    // Everything not kept is removed. This includes stray names, leftover .moving- names, and a
    // copy or record whose pair was not found.
    for (const QByteArray& name : names) {
        const QByteArray number = name.endsWith(".part") ? name.chopped(5) : name;
        if (isNumber(number) && taken.contains(number.toInt()))
            continue;
        const QByteArray path = m_folder + '/' + name;
        check(m_files.removeTree(path), path);
    }
    // Two steps, so that no part lands on one that has yet to move.
    const auto moving = [this](int index) { return m_folder + "/.moving-" + QByteArray::number(index); };
    // Example: old 2 goes to new 1 and old 1 goes to new 2. Renaming 2 straight to 1 would land on
    // a part still to move, so both first go to .moving-1 and .moving-2, then to 1 and 2. A part
    // already at its number stays.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (it.key() == it.value())
            continue;
        check(m_files.rename(entry(it.value()), moving(it.key())), entry(it.value()));
        check(m_files.rename(record(it.value()), moving(it.key()) + ".part"), record(it.value()));
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (it.key() == it.value())
            continue;
        check(m_files.rename(moving(it.key()), entry(it.key())), entry(it.key()));
        check(m_files.rename(moving(it.key()) + ".part", record(it.key())), record(it.key()));
    }
}

StagedPart Staging::partOf(int index, const QString& name) const
{
    Record found;
    if (!readRecord(record(index), found))
        return {};
    const FileStatus copy = m_files.status(copyOf(index, name), FileSystem::Links::Kept);
    const qint64 size = copy.type == FileStatus::Type::File ? copy.size : 0;
    if (size <= 0 || size > found.total)
        return {};
    // Past the bytes known to be on the disk, a power cut since may have left zeros.
    const QByteArray start = m_files.systemStart();
    // When the current system start matches the recorded one, every byte in the file is trusted.
    // Otherwise only the synced count is: a 90 MB copy with kept 64 MB resumes from 64 MB.
    const qint64 kept = !start.isEmpty() && start == found.systemStart ? size : std::min(size, found.kept);
    // With total 1000 and all 1000 bytes kept, from becomes 999, so the server is asked for just
    // the last byte.
    if (kept <= 0)
        return {};
    // A copy staged whole still asks for its last byte: the answer says whether it is the server's file.
    return { std::min(kept, found.total - 1), found.total, found.validator };
}

SystemError Staging::writeRecord(int index, const QByteArray& url, const BodyStart& start, qint64 kept)
{
    const QByteArray path = record(index);
    // A response with no usable version removes any old record instead, and that removal's result
    // is returned.
    if (!recordable(url, start))
        return m_files.removeFile(path);
    const QByteArray systemStart = m_files.systemStart();
    // A system start holding LF would shift the lines, so it is written empty. partOf then never
    // matches it.
    const QByteArray bytes = url + '\n' + start.validator + '\n' + QByteArray::number(start.total) + '\n'
        + QByteArray::number(kept) + '\n' + (systemStart.contains('\n') ? QByteArray() : systemStart) + '\n';
    // A record that counts bytes replaces the one before in one step, flushed: a power cut leaves either,
    // and each is true. One that counts none need not outlive a power cut.
    const QByteArray written = kept > 0 ? path + ".new" : path;
    SystemError error = m_files.removeFile(written);
    if (error.failed())
        return error;
    const FileSystem::Handle handle = m_files.createFile(written, error);
    if (error.failed())
        return error;
    error = m_files.write(handle, bytes.constData(), bytes.size());
    const SystemError closed = kept > 0 ? m_files.syncAndClose(handle) : m_files.close(handle);
    if (!error.failed())
        error = closed;
    if (!error.failed() && written != path)
        error = m_files.rename(written, path);
    // A failed write leaves no half record. With kept 0, the file removed here is the record
    // itself.
    if (error.failed())
        m_files.removeFile(written);
    return error;
}

bool Staging::recordable(const QByteArray& url, const BodyStart& start)
{
    return !start.validator.isEmpty() && start.total > 0 && !start.validator.contains('\n')
        && !url.contains('\n');
}

QByteArray Staging::recordedUrl(int index) const
{
    Record found;
    return readRecord(record(index), found) ? found.url : QByteArray();
}

void Staging::removeRecord(int index)
{
    check(m_files.removeFile(record(index)), record(index));
}

void Staging::removeUnresumable(const QList<int>& indexes)
{
    if (m_files.status(m_folder, FileSystem::Links::Kept).type != FileStatus::Type::Folder)
        return;
    // Only the given numbers are checked. When none of them has a record, the whole folder goes,
    // other numbers in it too.
    bool anyLeft = false;
    for (const int i : indexes) {
        Record found;
        if (readRecord(record(i), found)) {
            anyLeft = true;
            continue;
        }
        check(m_files.removeTree(entry(i)), entry(i));
        check(m_files.removeFile(record(i)), record(i));
    }
    if (!anyLeft)
        remove();
}

void Staging::remove()
{
    check(m_files.removeTree(m_folder), m_folder);
}

StagedCopy::StagedCopy(
    FileSystem& files, Staging& staging, int index, QByteArray path, QByteArray url, const Crypto* crypto)
    : m_files(files)
    , m_staging(staging)
    , m_index(index)
    , m_path(std::move(path))
    , m_url(std::move(url))
    , m_crypto(crypto)
{
}

StagedCopy::~StagedCopy()
{
    close();
}

SystemError StagedCopy::open(bool resuming)
{
    SystemError error;
    if (resuming) {
        m_handle = m_files.openToAppend(m_path, m_size, error);
        if (!error.failed())
            return {};
    }
    // Whatever is at the path, even a folder, is removed first. A failure there throws, while a
    // failure creating the file is returned.
    check(m_files.removeTree(m_path), m_path);
    m_size = 0;
    m_handle = m_files.createFile(m_path, error);
    return error;
}

bool StagedCopy::begin(const BodyStart& start)
{
    m_begun = true;
    if (writeOut().failed())
        return false;
    // The server decides where the body starts. A part of 5000 bytes answered from 4096 is cut to
    // 4096, and one answered whole is cut to 0.
    if (start.offset != m_size) {
        m_failure = m_files.truncate(m_handle, start.offset);
        if (m_failure.failed())
            return false;
        m_size = start.offset;
        m_writtenBack = std::min(m_writtenBack, m_size);
    }
    m_start = start;
    // Only the bytes before the server's offset count as kept; those sent from now on are not yet
    // on the disk.
    m_kept = start.offset;
    // A part continued in the same system start may hold bytes still only in memory.
    if (m_kept > 0 && Staging::recordable(m_url, start)) {
        m_failure = m_files.syncData(m_handle);
        if (m_failure.failed())
            return false;
    }
    m_failure = m_staging.writeRecord(m_index, m_url, start, m_kept);
    if (m_failure.failed())
        return false;
    if (m_crypto) {
        m_hash = m_crypto->hashGrowingFile(m_path);
        m_hash->written(m_size);
    }
    return true;
}

QByteArray StagedCopy::digest()
{
    if (!m_hash || writeOut().failed())
        return {};
    return m_hash->finish(m_size);
}

bool StagedCopy::write(QByteArrayView bytes)
{
    if (m_buffer.capacity() < writeStep)
        m_buffer.reserve(writeStep);
    m_buffer.append(bytes);
    m_size += bytes.size();
    // Below writeStep this returns true without writing, so a failure shows only at the next
    // writeOut.
    return m_buffer.size() < writeStep || !writeOut().failed();
}

SystemError StagedCopy::writeOut()
{
    // m_failure is sticky: after one failed write, later buffers are dropped unwritten and the
    // same failure is returned.
    if (!m_buffer.isEmpty() && !m_failure.failed())
        m_failure = m_files.write(m_handle, m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    if (m_hash && !m_failure.failed())
        m_hash->written(m_size);
    if (!m_failure.failed() && m_size - m_writtenBack >= writeBackStep) {
        m_files.startWriteBack(m_handle, m_writtenBack, m_size - m_writtenBack);
        m_writtenBack = m_size;
    }
    // Every 64 MiB past the last kept count, the bytes are synced and the record is rewritten.
    if (!m_failure.failed() && m_size - m_kept >= keepStep)
        m_failure = keep();
    return m_failure;
}

// The bytes written so far reach the disk, and only then does the record count them.
SystemError StagedCopy::keep()
{
    if (!m_begun || !Staging::recordable(m_url, m_start) || m_kept == m_size)
        return {};
    // Syncing first means the record never counts bytes a power cut could lose.
    SystemError error = m_files.syncData(m_handle);
    if (!error.failed())
        error = m_staging.writeRecord(m_index, m_url, m_start, m_size);
    if (!error.failed())
        m_kept = m_size;
    return error;
}

SystemError StagedCopy::finish()
{
    SystemError error = writeOut();
    const SystemError synced = m_files.syncAndClose(m_handle);
    // Cleared here so that the destructor's close does nothing more.
    m_handle = FileSystem::noHandle;
    if (!error.failed())
        error = synced;
    if (!error.failed() && m_begun && Staging::recordable(m_url, m_start)) {
        error = m_staging.writeRecord(m_index, m_url, m_start, m_size);
        m_kept = m_size;
    }
    return error;
}

// What has arrived stays on the disk, for a later run to continue.
void StagedCopy::close()
{
    if (m_handle == FileSystem::noHandle)
        return;
    // Buffered bytes are written and counted in the record before the handle goes; a failing close
    // is ignored.
    if (!writeOut().failed())
        keep();
    m_files.close(m_handle);
    m_handle = FileSystem::noHandle;
}
