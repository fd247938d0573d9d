/*
 * Applies a zstd patch whose single frame uses the installed file as its prefix, writing the new
 * file through a shared mapping sized in advance. Each apply runs on its own thread inside a
 * ZstdPatchJob. That thread checks a stop flag under a mutex between small decompression steps and
 * posts progress and the final result to the application's thread as queued calls. A process-wide
 * SIGBUS handler turns a fault on a mapped page during a step into a refusal or an I/O error for
 * that job alone. Destroying a job stops and joins its thread, and after that its done is never
 * called.
 */
#include "platform/ZstdPatchApplier.h"

// The stable output buffer is among the parameters libzstd marks experimental; the game folder bundles the
// library it was built against.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The most input handed to libzstd per step, so a stop request is seen within 4096 bytes of patch.
constexpr size_t stepSize = 4 << 10;
// The write-behind step: the flush at the end finds little left to write.
constexpr size_t writeBackStep = 8 << 20;

// Sorts an errno value: ENOSPC and EDQUOT become DiskFull; EACCES, EPERM and EROFS become
// PermissionDenied; any other code becomes Other. The reason is the strerror text.
SystemError systemError(int code)
{
    SystemError error;
    error.kind = code == ENOSPC || code == EDQUOT          ? SystemError::Kind::DiskFull
        : code == EACCES || code == EPERM || code == EROFS ? SystemError::Kind::PermissionDenied
                                                           : SystemError::Kind::Other;
    error.reason = QString::fromLocal8Bit(std::strerror(code));
    return error;
}

// A page of a mapped file that cannot be had (the file shortened under the apply, a disk that fails) is a
// SIGBUS; on an apply's thread it ends that apply's step instead of the program.
thread_local sigjmp_buf* busJump = nullptr;
// Written by the handler just before it jumps, and read by decompressStep once sigsetjmp returns
// nonzero.
thread_local const void* busAddress = nullptr;
struct sigaction busBefore { };

// It jumps only when the faulting thread is inside decompressStep, the one place busJump is set.
void onBusError(int signal, siginfo_t* info, void* context)
{
    if (busJump) {
        busAddress = info->si_addr;
        siglongjmp(*busJump, 1);
    }
    // Not ours: the handler before takes the fault again when the instruction is retried.
    ::sigaction(SIGBUS, &busBefore, nullptr);
    (void)signal;
    (void)context;
}

// The handler is installed once per process however many appliers are built, and the previous
// action is kept in busBefore.
void catchBusErrors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action { };
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &busBefore);
    });
}

// One step of the decompression, the address of a mapped page that faulted in fault.
size_t decompressStep(ZSTD_DCtx* context, ZSTD_outBuffer* output, ZSTD_inBuffer* input, const void*& fault)
{
    // The savemask argument of 1 restores the signal mask after the jump, so SIGBUS is unblocked
    // for the next step. A return of 0 also means the frame ended, so callers must test fault
    // before left.
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        busJump = nullptr;
        fault = busAddress;
        return 0;
    }
    // Armed only around the libzstd call, so a fault anywhere else goes to the earlier handler.
    busJump = &jump;
    const size_t left = ZSTD_decompressStream(context, output, input);
    busJump = nullptr;
    return left;
}

// For an absent mapping the answer is false. Example: a start of 0x1000 and a size of 0x2000
// accept 0x2fff but reject 0x3000.
bool within(const void* address, const void* start, size_t size)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    return start != MAP_FAILED && at >= from && at - from < size;
}

// A mapping of a whole file, unmapped when it goes.
struct Mapping {
    void* address = MAP_FAILED;
    size_t size = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            ::munmap(address, size);
    }
};

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The worker thread starts in the constructor. The destructor sets m_stopping, wakes any pause and
// joins.
class ZstdPatchJob : public PatchJob {
public:
    ZstdPatchJob(QByteArray old, QByteArray patch, QByteArray output, qint64 contentSize,
        PatchApplier::Progress progress, PatchApplier::Done done, ZstdPatchApplier::Pace pace)
        : m_old(std::move(old))
        , m_patch(std::move(patch))
        , m_output(std::move(output))
        , m_contentSize(contentSize)
        , m_progress(std::move(progress))
        , m_done(std::move(done))
        , m_pace(pace)
    {
        // m_thread is the last member, so every other member is initialised before work() can
        // touch it.
        m_thread = std::thread([this] { work(); });
    }
    // The join waits at most one step or one read, because run checks stopping() before each of
    // them.
    ~ZstdPatchJob() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        *m_alive = false;
    }
    ZstdPatchJob(const ZstdPatchJob&) = delete;
    ZstdPatchJob& operator=(const ZstdPatchJob&) = delete;

private:
    // The shared alive flag and a copy of done travel with the posted call, so the call runs
    // nothing if the job is already gone.
    void work()
    {
        PatchApplier::Result result = run();
        // The application outlives every job, which may be destroyed from inside done.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = m_alive, done = m_done, result] {
                if (*alive)
                    done(result);
            },
            Qt::QueuedConnection);
    }

    // m_stopping is read under m_mutex because the destructor sets it from another thread.
    bool stopping()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    // Between slices: how far the output is, at most one report waiting at a time.
    void reportProgress(qint64 written)
    {
        // The value is stored before the flag test, so a report already posted reads the latest
        // count, and several slices can collapse into one report.
        m_written = written;
        if (!m_reportWaiting.exchange(true)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive = m_alive, progress = m_progress] {
                    if (!*alive)
                        return;
                    // The flag is cleared before the read, so a slice finishing after this point
                    // posts a fresh report.
                    m_reportWaiting = false;
                    progress(m_written);
                },
                Qt::QueuedConnection);
        }
        // The pause ends early once m_stopping is set.
        if (m_pace.pause.count() > 0) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, m_pace.pause, [this] { return m_stopping; });
        }
    }

    // Trouble with the files or the patch's content is a refusal with a reason; a failing system
    // call becomes a SystemError from its errno.
    PatchApplier::Result run()
    {
        PatchApplier::Result result;
        const auto refused = [&result](const QString& why) {
            result.refusal = why;
            return result;
        };
        const auto failed = [&result](int code) {
            result.error = systemError(code);
            return result;
        };
        // O_NOFOLLOW refuses a symbolic link, and the S_ISREG test refuses anything but a regular
        // file.
        Descriptor old { ::open(m_old.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) };
        struct stat oldStatus { };
        if (old.fd < 0 || ::fstat(old.fd, &oldStatus) != 0 || !S_ISREG(oldStatus.st_mode))
            return refused(QStringLiteral("the installed file cannot be read"));
        Descriptor patch { ::open(m_patch.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) };
        if (patch.fd < 0)
            return failed(errno);
        Mapping oldMap;
        // An empty installed file is not mapped: the address stays MAP_FAILED and the prefix is
        // passed as null with size 0.
        oldMap.size = size_t(oldStatus.st_size);
        if (oldMap.size > 0) {
            oldMap.address = ::mmap(nullptr, oldMap.size, PROT_READ, MAP_PRIVATE, old.fd, 0);
            if (oldMap.address == MAP_FAILED)
                return refused(QStringLiteral("the installed file cannot be read"));
        }

        // O_EXCL makes an existing output file a failure (EEXIST, kind Other) rather than
        // something to overwrite.
        Descriptor out { ::open(
            m_output.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644) };
        if (out.fd < 0)
            return failed(errno);
        // The whole output is given its blocks first: a full disk is a failed call here, never a fault while
        // a mapped page is written.
        if (m_contentSize > 0) {
            // posix_fallocate returns its error code instead of setting errno.
            if (const int code = ::posix_fallocate(out.fd, 0, off_t(m_contentSize)); code != 0)
                return failed(code);
        }
        Mapping outMap;
        outMap.size = size_t(m_contentSize);
        if (outMap.size > 0) {
            outMap.address = ::mmap(nullptr, outMap.size, PROT_READ | PROT_WRITE, MAP_SHARED, out.fd, 0);
            if (outMap.address == MAP_FAILED)
                return failed(errno);
        }

        ZSTD_DCtx* const context = ZSTD_createDCtx();
        if (!context)
            return failed(ENOMEM);
        const auto freeContext = qScopeGuard([context] { ZSTD_freeDCtx(context); });
        // A window log of 31 allows frames that reach back up to 2 GiB. The stable output buffer
        // requires the same output struct on every call, with only pos moving. The prefix applies
        // to the next frame only.
        if (ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 31))
            || ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_stableOutBuffer, 1))
            || ZSTD_isError(
                ZSTD_DCtx_refPrefix(context, oldMap.size ? oldMap.address : nullptr, oldMap.size)))
            return refused(QStringLiteral("the patch cannot be set up"));

        // A slice of at least one byte keeps a read of 0 meaning end of file and nothing else.
        const size_t slice = std::max<size_t>(m_pace.sliceBytes, 1);
        QByteArray buffer(qsizetype(slice), Qt::Uninitialized);
        ZSTD_outBuffer output { outMap.size ? outMap.address : nullptr, outMap.size, 0 };
        bool ended = false;
        size_t writtenBack = 0;
        while (true) {
            if (stopping())
                return refused(QStringLiteral("stopped"));
            ssize_t got = 0;
            do
                got = ::read(patch.fd, buffer.data(), slice);
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return failed(errno);
            if (got == 0)
                break;
            // A read that returns data after the frame has already ended is refused.
            if (ended)
                return refused(QStringLiteral("the patch has bytes after its frame"));
            ZSTD_inBuffer input { buffer.constData(), 0, 0 };
            while (input.pos < size_t(got)) {
                // A few bytes of references can make megabytes: Quit is looked for after each small step.
                if (stopping())
                    return refused(QStringLiteral("stopped"));
                // With 131072 bytes read, the first step sees input up to 4096, the next up to
                // 8192, and so on.
                input.size = std::min(size_t(got), input.pos + stepSize);
                // If neither position moves, the output buffer is full while the frame still wants
                // to write, so the patch makes more than contentSize.
                const size_t before = input.pos + output.pos;
                const void* fault = nullptr;
                const size_t left = decompressStep(context, &output, &input, fault);
                // A fault inside the old mapping means the installed file was cut short during the
                // apply; any other fault is in the output and becomes EIO.
                if (fault && within(fault, oldMap.address, oldMap.size))
                    return refused(QStringLiteral("the installed file changed while the patch was applied"));
                if (fault)
                    return failed(EIO);
                if (ZSTD_isError(left))
                    return refused(QStringLiteral("the patch does not apply (%1)")
                                       .arg(QString::fromLatin1(ZSTD_getErrorName(left))));
                // A return of 0 means the frame is fully decoded and flushed into the output.
                if (left == 0) {
                    ended = true;
                    if (input.pos < size_t(got))
                        return refused(QStringLiteral("the patch has bytes after its frame"));
                    break;
                }
                if (input.pos + output.pos == before)
                    return refused(QStringLiteral("the patch makes more than it states"));
            }
            // Write-back of each further 8 MiB is started without waiting for it.
            if (output.pos - writtenBack >= writeBackStep) {
                ::sync_file_range(
                    out.fd, off_t(writtenBack), off_t(output.pos - writtenBack), SYNC_FILE_RANGE_WRITE);
                writtenBack = output.pos;
            }
            reportProgress(qint64(output.pos));
        }
        // The patch hit end of file before its frame ended.
        if (!ended)
            return refused(QStringLiteral("the patch is cut short"));
        if (qint64(output.pos) != m_contentSize)
            return refused(QStringLiteral("the patch makes another size than it states"));

        // MS_SYNC waits until the mapped pages are written to the file.
        if (outMap.size > 0 && ::msync(outMap.address, outMap.size, MS_SYNC) != 0)
            return failed(errno);
        // The size and blocks given by fallocate reach the disk too.
        if (::fdatasync(out.fd) != 0)
            return failed(errno);
        // The descriptor is cleared first so Descriptor's destructor does not close it a second
        // time. EINTR is not reported as a failure because the descriptor is released either way.
        const int closing = out.fd;
        out.fd = -1;
        if (::close(closing) != 0 && errno != EINTR)
            return failed(errno);
        return result;
    }

    // Read and cleared on the starting thread only.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QByteArray m_old;
    QByteArray m_patch;
    QByteArray m_output;
    qint64 m_contentSize;
    PatchApplier::Progress m_progress;
    PatchApplier::Done m_done;
    ZstdPatchApplier::Pace m_pace;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Written on the worker and read by the queued report on the application's thread.
    std::atomic<qint64> m_written { 0 };
    // True while one report is posted and has not yet run.
    std::atomic<bool> m_reportWaiting { false };
    std::thread m_thread;
};

}

// The default Pace reads 128 KiB slices with no pause.
ZstdPatchApplier::ZstdPatchApplier()
    : ZstdPatchApplier(Pace {})
{
}

ZstdPatchApplier::ZstdPatchApplier(Pace pace)
    : m_pace(pace)
{
    // Installing the handler here puts it in place before any job thread can fault.
    catchBusErrors();
}

// The returned job is already running; dropping it stops the apply and suppresses done.
std::unique_ptr<PatchJob> ZstdPatchApplier::apply(const QByteArray& old, const QByteArray& patch,
    const QByteArray& output, qint64 contentSize, Progress progress, Done done)
{
    return std::make_unique<ZstdPatchJob>(
        old, patch, output, contentSize, std::move(progress), std::move(done), m_pace);
}
