#pragma once

#include "core/Crypto.h"
#include "core/Fetcher.h"
#include "core/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>

// Where a staged part stands, for asking the server for the rest of it.
struct StagedPart {
    qint64 from = 0; // ask from this byte on; 0: the whole file
    qint64 total = -1;
    QByteArray validator;
};

// The staging folder: a numbered folder per entry of the run holding its downloaded copy, and beside each
// a record of the server's version of the file and of how much of the copy has reached the disk
// ("<n>.part"), so that a later run that lists the same address again can ask for just the rest, even
// after a power cut that lost the copy's last bytes.
class Staging {
public:
    Staging(FileSystem& files, QByteArray folder)
        : m_files(files)
        , m_folder(std::move(folder))
    {
    }

    // How many entries the run has, numbered from 1: their patches are staged above them all.
    void setEntryCount(int count) { m_entryCount = count; }
    // The number under which entry number's patch is staged.
    int patchNumber(int entry) const { return std::max(100, m_entryCount) + entry; }
    // The numbers the entries 1 to count stage under, their patches' included.
    QList<int> numbersFor(int count) const;

    const QByteArray& folder() const { return m_folder; }
    // The folder itself, made when missing.
    void make();
    // The copy of entry index, its file name given as the entry's 8-bit text.
    QByteArray copyOf(int index, const QString& name) const;
    // The same, its folder made: never a folder itself.
    QByteArray placeFor(int index, const QString& name);
    // What the apply of entry's patch writes, beside the patch: a name no run takes for a download.
    QByteArray patchOutput(int entry) const;
    // Removes what is staged for number, its record included, so that no later run continues it.
    void drop(int index);

    // Keeps what is staged for the addresses urls names again (urls[i] for number i, urls[0] unused), each
    // moved to its number, and removes everything else. A part whose address begins with prefixes[i] (when
    // not empty) is kept as number i too, unless an exact address took it.
    void keepFor(const QList<QByteArray>& urls, const QList<QByteArray>& prefixes = {});
    // What of entry index is staged already, as a copy named name.
    StagedPart partOf(int index, const QString& name) const;
    // Records the server's version of the copy of index, of which the first kept bytes are on the disk;
    // nothing when start names no version.
    SystemError writeRecord(int index, const QByteArray& url, const BodyStart& start, qint64 kept);
    // Whether a record can name the server's version: a validator, a total, and no line break.
    static bool recordable(const QByteArray& url, const BodyStart& start);
    // The address the record of number index names; empty without one.
    QByteArray recordedUrl(int index) const;
    void removeRecord(int index);
    // Removes the copies of the numbers given that no record lets a later run continue; the whole folder
    // when none is left.
    void removeUnresumable(const QList<int>& indexes);
    void remove();

private:
    QByteArray entry(int index) const;
    QByteArray record(int index) const;
    struct Record {
        QByteArray url;
        QByteArray validator;
        qint64 total = -1;
        qint64 kept = 0;
        QByteArray systemStart;
    };
    bool readRecord(const QByteArray& path, Record& record) const;

    FileSystem& m_files;
    QByteArray m_folder;
    int m_entryCount = 0;
};

// A download's staged copy, written as the body arrives. The record of the server's version is written
// as soon as the head names it, so that a cut, a kill or a Quit leaves a part the next run continues; it
// is written again, with the bytes flushed, every few dozen megabytes and when the copy is closed.
// With crypto, the copy is hashed as it is written: a part continued is hashed from its first byte.
class StagedCopy : public BodySink {
public:
    StagedCopy(FileSystem& files, Staging& staging, int index, QByteArray path, QByteArray url,
        const Crypto* crypto = nullptr);
    ~StagedCopy() override;
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    // Opens the copy: the part staged earlier when there is one, else a new empty file.
    SystemError open(bool resuming);
    bool begin(const BodyStart& start) override;
    bool write(QByteArrayView bytes) override;
    bool flush() override { return !writeOut().failed(); }
    QString error() const override { return m_failure.reason; }
    const SystemError& failure() const { return m_failure; }
    const QByteArray& path() const { return m_path; }
    // The body has begun: the response was one that counts.
    bool begun() const { return m_begun; }
    // Flushes the copy to the disk and closes it.
    SystemError finish();
    // The SHA-256 of the whole copy as written; empty without crypto or when it could not be read.
    QByteArray digest();
    // Closes it as it stands.
    void close();

private:
    SystemError writeOut();
    SystemError keep();

    FileSystem& m_files;
    Staging& m_staging;
    int m_index;
    QByteArray m_path;
    QByteArray m_url;
    FileSystem::Handle m_handle = FileSystem::noHandle;
    qint64 m_size = 0;
    qint64 m_writtenBack = 0;
    qint64 m_kept = 0;
    bool m_begun = false;
    BodyStart m_start;
    // The body arrives in small pieces: those of one go reach the file in one write.
    QByteArray m_buffer;
    const Crypto* m_crypto;
    std::unique_ptr<GrowingFileHash> m_hash;
    SystemError m_failure;
};
