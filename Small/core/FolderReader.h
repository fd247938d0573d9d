#pragma once

#include "core/FileSystem.h"
#include "core/SortedNames.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

// Reads folders on a thread of its own, so that the window answers while a folder of a million files is
// read: one listing per read, whose files are sorted in parts on other threads as they are read and come
// back in batches, all read so far in each, and whose subfolders come with the last batch. A new read
// drops the one in progress: a stale read is never reported.
class FolderReader : public QObject {
    Q_OBJECT
public:
    // Whether a file of the folder is listed; every file when empty. Runs on the sorting threads, several
    // at once.
    using Filter = std::function<bool(const QByteArray& folder, QByteArrayView name)>;

    struct Batch {
        quint64 read = 0;
        QByteArray folder;
        SortedNames files;
        bool complete = false;
        QList<QByteArray> subfolders; // with the complete batch
        std::optional<PlatformError> error; // with the complete batch; the read failed
    };

    explicit FolderReader(const FileSystem& fileSystem, QObject* parent = nullptr);
    ~FolderReader() override;

    // Starts reading the folder (the path ending in its separator) and returns the read's number. With
    // `partly`, what is read so far is sent as it grows; else the whole list only, which needs less memory.
    quint64 read(const QByteArray& folder, Filter filter = {}, bool partly = true);
    // The number of the latest read.
    quint64 latest() const { return m_latest.load(); }

Q_SIGNALS:
    // A batch of the latest read, on the owner's thread.
    void listed(const FolderReader::Batch& batch);

private:
    struct Read;
    void readOnThread(quint64 read, const QByteArray& folder, const Filter& filter, bool partly);
    void sort(const std::shared_ptr<Read>& read, QByteArray names, qsizetype count);
    // Runs the parts of the merge at once, this thread among them.
    SortedNames merged(QList<SortedNames> lists, int parts);
    void send(Batch batch);
    // The buffers names are read into, used again so that their memory is not new each time.
    QByteArray spareNames(qsizetype bytes);
    void giveBack(QByteArray names);

    const FileSystem& m_fileSystem;
    std::atomic<quint64> m_latest = 0;
    std::atomic<quint64> m_sent = 0; // the batches sent
    QThread m_thread;
    QObject* m_onThread; // the reading thread's context for the reads it is given
    QMutex m_spareMutex;
    QList<QByteArray> m_spare;
    QThreadPool m_sorting; // sorts and merges the parts of a read
};
