// Measures the selected sound's waveform and the quiet of an idle window, each beside its anchor:
// - a one-hour FLAC: the first peaks drawn and the whole waveform after the selection, beside `sox FILE -n`
//   (a full decode), and the memory the read takes on top of the window's;
// - idle with PulseAudio (a daemon of the bench's own, with a null sink): the CPU of 10 s with nothing
//   playing, beside 10 s of a silent sound playing (what an idle window cost while the output stayed open),
//   and how long Play takes to return after a row was chosen.
//   tympanel_sound_bench [FOLDER]   (FOLDER on tmpfs; without it TMPDIR; a one-hour FLAC is made with sox)
#include "gui/Form1.h"
#include "gui/SoundStrip.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"
#include "platform/SndfileSoundReader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// With three runs, median returns the middle value.
constexpr int Runs = 3;

// Messages go to stderr and input always answers an empty string, so the window never waits on a
// dialog.
class SilentPrompts final : public Prompts {
public:
    void message(const QString&, const QString& text, Icon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    QString input(const QString&, const QString&) override { return {}; }
    void endProgram(int) override { }
};

// The vector is taken by value and sorted, and the element at index size/2 is returned: index 1
// for three runs, index 2 for five.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpuMilliseconds()
{
    // This is the CPU time of the whole process, with all its threads. For example, 2 s and
    // 500,000,000 ns give 2500 ms.
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A line of /proc/self/status in kB.
qint64 statusKb(const char* field)
{
    // The field includes its colon, for example "VmRSS:". From the line "VmRSS:   12345 kB", the
    // text after the prefix is trimmed and split on spaces, and the first piece gives 12345. The
    // result is −1 if the file cannot be opened or no line matches.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Resets the peak resident size to the present one.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // The result is true only if the file opened, exactly one byte was written and the flush
    // succeeded.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}

void runEvents(int milliseconds)
{
    // A nested event loop runs for the given time, so timers, painting and the window's own work
    // go on meanwhile, which a sleep would prevent.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs events until `done` holds, looked at every millisecond without spinning, so that the reader's worker
// has the CPU it would have in the program; the milliseconds it took, -1 after a minute.
template <typename Done> double waitMilliseconds(Done&& done)
{
    QElapsedTimer timer;
    // The timer starts before the first check, so the time returned includes it.
    timer.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > 60000)
            loop.quit();
    });
    look.start(1);
    // If done already holds, no loop is run and the figure is close to zero.
    if (!done())
        loop.exec();
    // The loop may have quit because a minute passed, so done is checked once more to decide
    // between the time and −1.
    return done() ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1;
}

bool runSox(const QStringList& arguments)
{
    QProcess sox;
    // Standard output is discarded and stderr is left alone. The result is true only for a normal
    // exit with code 0, and the wait has no time limit.
    sox.setStandardOutputFile(QProcess::nullDevice());
    sox.start(QStringLiteral("sox"), arguments);
    return sox.waitForFinished(-1) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

// The destructor terminates the daemon and waits up to 10 s for it, so the PulseAudio started here
// does not outlive main on any of its return paths.
struct Daemon {
    QProcess process;
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(10000);
        }
    }
};

bool startPulseAudio(Daemon& daemon, const QString& folder)
{
    const QString runtime = folder + QStringLiteral("/runtime");
    if (!QDir().mkpath(runtime) || !QDir().mkpath(folder + QStringLiteral("/home"))
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // Both variables are set in this process's environment, so the daemon, pactl and the program's
    // own sound output all inherit the same runtime folder and home.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("HOME", QFile::encodeName(folder + QStringLiteral("/home")));
    daemon.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.process.setStandardOutputFile(QProcess::nullDevice());
    // The daemon runs in the foreground and never exits when idle. It skips the default
    // configuration and the pid file, and loads a null sink named out and a unix socket protocol
    // with anonymous access.
    daemon.process.start(QStringLiteral("pulseaudio"),
        { QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--load=module-null-sink sink_name=out"),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1") });
    if (!daemon.process.waitForStarted(10000))
        return false;
    // pactl info is tried up to 50 times. Between tries, the 200 ms wait for the daemon to exit
    // serves as the pause, and an exit means failure at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess info;
        info.start(QStringLiteral("pactl"), { QStringLiteral("info") });
        if (info.waitForFinished(5000) && info.exitCode() == 0)
            return true;
        if (daemon.process.waitForFinished(200))
            return false;
    }
    return false;
}

void choose(QListView* list, const QString& name)
{
    // The first row whose display text equals name is selected. If no row matches, the selection
    // is left unchanged and a line is printed.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()->index(row, 0).data().toString() == name) {
            list->setCurrentIndex(list->model()->index(row, 0));
            return;
        }
    }
    std::fprintf(stderr, "no row %s\n", qPrintable(name));
}

} // namespace

int main(int argc, char** argv)
{
    // QTemporaryDir replaces the XXXXXX suffix with a unique name and removes the folder when main
    // returns.
    QTemporaryDir work(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/sound-bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/sound-bench-XXXXXX"));
    const QString sounds = work.filePath(QStringLiteral("sounds"));
    if (!work.isValid() || !QDir().mkdir(sounds)) {
        std::fprintf(stderr, "cannot make the bench's folder\n");
        return 1;
    }
    // The daemon is declared before the application and the window, so it is destroyed after them
    // and the sound server stays up while they shut down.
    Daemon daemon;
    if (!startPulseAudio(daemon, work.path())) {
        std::fprintf(stderr, "pulseaudio does not start\n");
        return 1;
    }
    // SDL is pointed at PulseAudio before any window or sound service exists.
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
    QApplication app(argc, argv);

    const QString flac = sounds + QStringLiteral("/hour.flac");
    const QString silence = sounds + QStringLiteral("/silence.wav");
    const QString tone = sounds + QStringLiteral("/tone.wav");
    std::printf("making a one-hour FLAC with sox...\n");
    std::fflush(stdout);
    // Three files are made, all 44.1 kHz stereo 16-bit: an hour of pink noise at half volume as
    // FLAC, 60 s of silence, and 5 s of a 440 Hz sine.
    if (!runSox({ QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
            QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), flac, QStringLiteral("synth"),
            QStringLiteral("3600"), QStringLiteral("pinknoise"), QStringLiteral("vol"),
            QStringLiteral("0.5") })
        || !runSox({ QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
            QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), silence,
            QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("60") })
        || !runSox({ QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
            QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone,
            QStringLiteral("synth"), QStringLiteral("5"), QStringLiteral("sine"), QStringLiteral("440") })) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }

    const LinuxFileSystem fileSystem;
    LinuxFileCommands fileCommands;
    SdlSoundService sound;
    SndfileSoundReader reader;
    SilentPrompts prompts;
    Form1 window({ fileSystem, fileCommands, sound, prompts, reader }, QFile::encodeName(sounds));
    window.load();
    window.resize(800, 600);
    window.show();
    auto* list = window.findChild<QListView*>(QStringLiteral("List1"));
    auto* strip = window.findChild<SoundStrip*>(QStringLiteral("Sound"));
    // The bench goes on only once all three sounds are listed; waitMilliseconds gives −1 after a
    // minute.
    if (waitMilliseconds([&] { return list->model()->rowCount() == 3; }) < 0) {
        std::fprintf(stderr, "the list does not show the sounds\n");
        return 1;
    }

    // The waveform, beside a full decode by sox; alternating runs.
    std::vector<double> soxRuns, firstRuns, wholeRuns;
    qint64 extraKb = 0;
    // Each run decodes the FLAC with sox, then shows the short tone completely, so the strip
    // starts from a finished waveform. It then takes the memory baseline and resets the peak, and
    // finally selects the hour. The first and whole figures come from the same timer, so whole
    // includes first.
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!runSox({ flac, QStringLiteral("-n") })) {
            std::fprintf(stderr, "sox cannot decode the FLAC\n");
            return 1;
        }
        soxRuns.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        choose(list, QStringLiteral("tone.wav"));
        waitMilliseconds([&] { return strip->peaksDrawn() == SoundReader::PeakCount; });
        // The resident size is read before the peak reset. VmHWM minus this baseline is what the
        // read added; for example, 150000 − 120000 kB is about 29.3 MiB.
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        timer.restart();
        choose(list, QStringLiteral("hour.flac"));
        const double first = waitMilliseconds([&] { return strip->peaksDrawn() > 0; });
        // repaint paints synchronously, so the figure includes drawing the peaks and not only
        // their being ready.
        strip->repaint();
        firstRuns.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (first < 0
            || waitMilliseconds([&] { return strip->peaksDrawn() == SoundReader::PeakCount; }) < 0) {
            std::fprintf(stderr, "the waveform is not drawn\n");
            return 1;
        }
        strip->repaint();
        wholeRuns.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // The largest increase over all runs is kept, not a median.
        extraKb = std::max(extraKb, statusKb("VmHWM:") - before);
    }
    std::printf("one-hour FLAC (%.0f MB), median of %d runs:\n",
        static_cast<double>(QFileInfo(flac).size()) / 1e6, Runs);
    std::printf("  sox FILE -n (full decode):   %8.1f ms\n", median(soxRuns));
    std::printf("  first peaks drawn:           %8.1f ms\n", median(firstRuns));
    std::printf("  whole waveform drawn:        %8.1f ms  (%.2f x sox)\n", median(wholeRuns),
        median(wholeRuns) / median(soxRuns));
    std::printf("  memory over the window's:    %8.1f MiB (peak resident during the read)\n",
        static_cast<double>(extraKb) / 1024);

    // Idle, beside the same time with the output open and a silent sound playing.
    const auto cpuOver = [](int milliseconds) {
        const double start = cpuMilliseconds();
        runEvents(milliseconds);
        return cpuMilliseconds() - start;
    };
    choose(list, QStringLiteral("silence.wav"));
    // Playing the silent sound keeps the output open for the whole 10 s with nothing audible.
    window.play();
    const double open = cpuOver(10000);
    window.stopSound();
    // Linger is a chrono duration converted to milliseconds. The idle measure starts 1.5 s after
    // the Linger time has passed since the stop.
    runEvents(static_cast<int>(std::chrono::milliseconds(SdlSoundService::Linger).count()) + 1500);
    const double idle = cpuOver(10000);
    std::printf("CPU over 10 s with PulseAudio:\n");
    std::printf("  output open, silence playing: %7.1f ms\n", open);
    std::printf("  idle, nothing playing:        %7.1f ms\n", idle);

    // Play after a row was chosen (the output opened ahead), and after none was (opened by the play).
    std::vector<double> prepared, cold;
    // Five runs alternate the two cases, and each case starts after a stop and the same wait.
    for (int run = 0; run < 5; ++run) {
        for (const bool ahead : { true, false }) {
            window.stopSound();
            runEvents(static_cast<int>(std::chrono::milliseconds(SdlSoundService::Linger).count()) + 1500);
            if (ahead) {
                // Even runs choose tone.wav and odd runs choose silence.wav. The last selection
                // before run 0 is silence.wav, so each choice differs from the row selected before
                // it and the selection always changes.
                choose(list, run % 2 ? QStringLiteral("silence.wav") : QStringLiteral("tone.wav"));
                // 300 ms of events give the selection time to open the output before play is
                // timed.
                runEvents(300);
            }
            QElapsedTimer timer;
            timer.start();
            // The service is called directly, so only the time until play returns is measured, not
            // the window's handling.
            const PlayResult result = sound.play(QFile::encodeName(tone));
            (ahead ? prepared : cold).push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (!result) {
                std::fprintf(stderr, "the tone does not play: %s\n", qPrintable(result.failure));
                return 1;
            }
        }
    }
    sound.stop();
    std::printf("Play returns, 5 runs each, after the output closed:\n");
    std::printf("  a row chosen first:     median %.3f ms, slowest %.3f ms\n", median(prepared),
        *std::max_element(prepared.begin(), prepared.end()));
    std::printf("  no row chosen first:    median %.3f ms, slowest %.3f ms\n", median(cold),
        *std::max_element(cold.begin(), cold.end()));
    return 0;
}
