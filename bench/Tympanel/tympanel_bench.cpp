// Measures the sound browser on big folders on a tmpfs of the bench's own, each figure beside its anchor
// in the same run: the start to the window shown on 1,000,000 files beside the start on an empty folder;
// the start to the whole sorted list on 1,000,000 and 100,000 files beside `ls -1` (C.UTF-8) on the same
// folder; a delete and a rename shown in the list; the peak memory. Then how long play takes to return on
// a one-hour FLAC file.
//   tympanel_bench [FLAC]   (as root, for the tmpfs; without FLAC, one is made with sox)
#include "gui/Form1.h"
#include "platform/GlibcMemory.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"
#include "platform/SndfileSoundReader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// With five runs, median returns the element at index 2.
constexpr int Runs = 5;

class SilentPrompts final : public Prompts {
public:
    void message(const QString&, const QString& text, Icon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    // input returns answer, so shownMilliseconds sets it before a rename to supply the new name.
    QString input(const QString&, const QString&) override { return answer; }
    void endProgram(int) override { }
    QString answer;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(const QElapsedTimer& timer)
{
    // nsecsElapsed keeps sub-millisecond resolution.
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The time covers the single call of f and everything it does.
template <typename F> double millisecondsOf(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return milliseconds(timer);
}

// A tmpfs on a folder of the bench's own, in a mount namespace of its own, so that it goes with the
// process on every way out; unmounted by the destructor as well.
class OwnTmpfs {
public:
    explicit OwnTmpfs(const QByteArray& point)
        : m_point(point)
    {
        // Each step runs only if the one before succeeded. The process gets its own mount
        // namespace, and / is made recursively private so the tmpfs mount does not reach the
        // host's namespace. Then a tmpfs is mounted with 2 GiB and more than four million inodes,
        // room for 1,100,000 empty files. All three steps need root.
        m_mounted = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=2g,nr_inodes=4m") == 0;
    }
    ~OwnTmpfs()
    {
        if (m_mounted)
            ::umount2(m_point.constData(), MNT_DETACH);
    }
    OwnTmpfs(const OwnTmpfs&) = delete;
    OwnTmpfs& operator=(const OwnTmpfs&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_point;
    bool m_mounted = false;
};

bool makeFiles(const QByteArray& folder, int count)
{
    // mkdir fails if the folder already exists, and makeFiles then returns false.
    if (::mkdir(folder.constData(), 0755) != 0)
        return false;
    const char* kinds[] = { "Ambient", "beep", "Crash", "door", "Explosion", "footstep", "Growl", "hit" };
    for (int i = 0; i < count; ++i) {
        // Names read "<kind>_<seven digits>.wav", with the kind cycling through eight words by i;
        // i = 0 gives "Ambient_0000000.wav" and, for 100,000 files, i = 1 gives
        // "beep_0007919.wav". The kinds alternate between capital and small initials.
        const QByteArray name = folder
            + QStringLiteral("/%1_%2.wav")
                  .arg(QLatin1String(kinds[i % 8]))
                  .arg((i * 7919) % count, 7, 10, QLatin1Char('0'))
                  .toUtf8();
        // The files are empty. O_EXCL makes creation fail on a name that already exists, which
        // stops makeFiles.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::close(fd) != 0) {
            std::perror(name.constData());
            return false;
        }
    }
    return true;
}

double lsMilliseconds(const QByteArray& folder)
{
    return millisecondsOf([&] {
        QProcess ls;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The C.UTF-8 locale fixes how ls sorts, and its output goes to the null device. The time
        // includes starting ls and waiting for it to finish.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        ls.setProcessEnvironment(environment);
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start(QStringLiteral("ls"), { QStringLiteral("-1"), QFile::decodeName(folder) });
        ls.waitForFinished(-1);
    });
}

struct Services {
    LinuxFileSystem fileSystem;
    LinuxFileCommands fileCommands;
    // sound and reader are references, so every window made from these services shares main's
    // single sound service and reader.
    SdlSoundService& sound;
    SndfileSoundReader& reader;
    SilentPrompts prompts;
};

struct Start {
    double shown = 0; // the window shown, its first rows painted
    double listed = 0; // the whole sorted list shown
    // All three figures stay 0 if the window is never exposed; listed and rows stay 0 if the read
    // does not finish within 120 s.
    int rows = 0;
};

// A window from its construction to the window shown and on to the whole list.
Start startOn(Services& services, const QByteArray& folder, std::unique_ptr<Form1>& window)
{
    // The window is stored in the caller's unique_ptr, so it stays alive for the commands run on
    // it afterwards.
    Start start;
    QElapsedTimer timer;
    // The timer starts before construction, so shown covers construction, load, exposure and a
    // forced synchronous repaint.
    timer.start();
    window = std::make_unique<Form1>(Form1::Services { services.fileSystem, services.fileCommands,
                                         services.sound, services.prompts, services.reader },
        folder);
    window->load();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return start;
    window->repaint();
    start.shown = milliseconds(timer);
    // The spy is made only after shown is taken. If the read has already ended, reading() is false
    // and listed is taken at once.
    QSignalSpy shown(window.get(), &Form1::listShown);
    if (window->reading() && !shown.wait(120000))
        return start;
    start.listed = milliseconds(timer);
    // rows is read once the whole list is shown, and benchFolder compares it with the file count.
    start.rows = window->findChild<QListView*>(QStringLiteral("List1"))->model()->rowCount();
    return start;
}

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Chooses a row in the middle, runs the command and times it until the list shows its outcome.
double shownMilliseconds(Form1& window, bool rename, SilentPrompts& prompts, int run)
{
    auto* list = window.findChild<QListView*>(QStringLiteral("List1"));
    const int rows = list->model()->rowCount();
    // The middle row is rows/2. Its path is kept from the row's UserRole bytes appended to the
    // current folder, so the file can be put back afterwards.
    list->setCurrentIndex(list->model()->index(rows / 2, 0));
    const QByteArray path = window.currentFolder() + list->currentIndex().data(Qt::UserRole).toByteArray();
    // The answer is set before the command, so a rename names the file renamed-<run>.wav.
    prompts.answer = QStringLiteral("renamed-%1.wav").arg(run);
    const double taken = millisecondsOf([&] {
        if (rename)
            window.renameSelected();
        else
            window.deleteSelected();
        // The synchronous repaint is inside the measure, so the figure includes showing the
        // outcome.
        list->repaint();
    });
    const QString chosen = list->currentIndex().data().toString();
    // After a rename, the selected row must show the new name; after a delete, the list must have
    // one row fewer.
    if (rename ? chosen != prompts.answer : list->model()->rowCount() != rows - 1)
        std::fprintf(stderr, "the %s was not shown\n", rename ? "rename" : "delete");
    // The read that follows, before the next measure; then the folder as it was.
    QSignalSpy shown(&window, &Form1::listShown);
    // The read the command started runs to its end before the folder is restored, so it does not
    // fall into the next measure.
    if (window.reading())
        shown.wait(120000);
    const QByteArray renamed = window.currentFolder() + prompts.answer.toUtf8();
    const int fd = rename ? -1 : ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A deleted file is made again empty and a renamed one is renamed back, so every run starts
    // with the same count and names.
    if (rename ? ::rename(renamed.constData(), path.constData()) != 0 : fd < 0 || ::close(fd) != 0)
        std::perror(path.constData());
    return taken;
}

bool benchFolder(Services& services, const QByteArray& root, int count, bool withCommands)
{
    // Each count gets two folders, one empty and one full, both created in this call.
    const QByteArray empty = root + "/empty-" + QByteArray::number(count);
    const QByteArray many = root + "/files-" + QByteArray::number(count);
    if (::mkdir(empty.constData(), 0755) != 0 || !makeFiles(many, count)) {
        std::fprintf(stderr, "cannot make the folder of %d files\n", count);
        return false;
    }
    std::unique_ptr<Form1> window;
    std::vector<double> ls, emptyShown, shown, listed, deletes, renames;
    // One untimed ls comes first, and its figure is left out of the medians.
    lsMilliseconds(many);
    for (int run = 0; run < Runs; ++run) {
        ls.push_back(lsMilliseconds(many));
        emptyShown.push_back(startOn(services, empty, window).shown);
        // The window on the empty folder is dropped before the full folder's start, so only one
        // window exists at a time.
        window.reset();
        const Start start = startOn(services, many, window);
        // A wrong row count ends the bench, since the figures would not describe the full folder.
        if (start.rows != count) {
            std::fprintf(stderr, "listed %d files, not %d\n", start.rows, count);
            return false;
        }
        shown.push_back(start.shown);
        listed.push_back(start.listed);
        if (withCommands) {
            // The delete comes before the rename on the same window, and each puts its file back
            // before returning.
            deletes.push_back(shownMilliseconds(*window, false, services.prompts, run));
            renames.push_back(shownMilliseconds(*window, true, services.prompts, run));
        }
        window.reset();
        // Events left by the destroyed window are handled before the next run starts.
        QCoreApplication::processEvents();
    }
    std::printf("folder of %d files on tmpfs, median of %d runs:\n", count, Runs);
    std::printf("  ls -1 (C.UTF-8):                    %8.1f ms\n", median(ls));
    // For example, listed 300 ms against ls 1000 ms prints 0.30.
    std::printf("  start to the whole sorted list:     %8.1f ms  (%.2f x ls -1, aim 0.3)\n", median(listed),
        median(listed) / median(ls));
    if (withCommands) {
        std::printf("  start to the window, empty folder:  %8.1f ms\n", median(emptyShown));
        std::printf("  start to the window:                %8.1f ms  (%.2f x the empty folder's, aim 1.2)\n",
            median(shown), median(shown) / median(emptyShown));
        std::printf("  a delete shown:                     %8.1f ms  (slowest %.1f, aim 100)\n",
            median(deletes), *std::max_element(deletes.begin(), deletes.end()));
        std::printf("  a rename shown:                     %8.1f ms  (slowest %.1f, aim 100)\n",
            median(renames), *std::max_element(renames.begin(), renames.end()));
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's main does.
    setUpMemory();
    // The dummy driver is used unless a driver is already set, so play works without a sound
    // device.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QByteArray root = QFile::encodeName(work.filePath(QStringLiteral("tmpfs")));
    if (!work.isValid() || ::mkdir(root.constData(), 0755) != 0)
        return 1;
    SdlSoundService sound;
    SndfileSoundReader reader;
    {
        // The tmpfs is unmounted at the end of this block, before the FLAC part, which writes into
        // work itself.
        const OwnTmpfs tmpfs(root);
        if (!tmpfs.mounted()) {
            std::fprintf(stderr, "cannot mount a tmpfs of the bench's own (run as root)\n");
            return 1;
        }
        Services services { {}, {}, sound, reader, {} };
        // The 100,000-file folder is measured first, without commands, then the 1,000,000-file one
        // with them; a failure in the first skips the second.
        if (!benchFolder(services, root, 100000, false) || !benchFolder(services, root, 1000000, true))
            return 1;
        // Nothing resets the peak, so VmHWM covers every run of both folders.
        std::printf("peak memory (VmHWM), every run included: %.1f MB (aim 160)\n",
            static_cast<double>(peakKilobytes()) / 1024);
    }

    // A FLAC given as the argument is used as is. Otherwise an hour of a 440 Hz stereo sine at
    // 44.1 kHz and half volume is made in work.
    QString flac = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (flac.isEmpty()) {
        flac = work.filePath(QStringLiteral("hour.flac"));
        std::printf("making a one-hour FLAC with sox...\n");
        std::fflush(stdout);
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                QStringLiteral("2"), flac, QStringLiteral("synth"), QStringLiteral("3600"),
                QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                QStringLiteral("0.5") });
        // The exit code is checked, and the wait has no time limit.
        if (!sox.waitForFinished(-1) || sox.exitCode() != 0) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
    }
    std::vector<double> plays;
    for (int run = 0; run < Runs; ++run) {
        PlayResult result;
        // Each call to play is timed until it returns; play is called again with no stop between
        // runs.
        plays.push_back(millisecondsOf([&] { result = sound.play(QFile::encodeName(flac)); }));
        if (!result) {
            std::fprintf(stderr, "the FLAC did not play (SDL_AUDIODRIVER=%s): %s\n",
                qgetenv("SDL_AUDIODRIVER").constData(), qPrintable(result.failure));
            return 1;
        }
    }
    sound.stop();
    std::printf("play on a one-hour FLAC (%.0f MB), %d runs: median %.2f ms, slowest %.2f ms\n",
        static_cast<double>(QFileInfo(flac).size()) / 1e6, Runs, median(plays),
        *std::max_element(plays.begin(), plays.end()));
    return 0;
}
