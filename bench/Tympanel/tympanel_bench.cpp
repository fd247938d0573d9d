// Measures how fast the sound browser lists a folder of 100,000 files, beside `ls -1` on the same folder,
// and how long play takes to return on a one-hour FLAC file.
//   tympanel_bench [FLAC]   (without FLAC, one is made with sox)
#include "gui/Form1.h"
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
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FileCount = 100000;
constexpr int Runs = 7;

class SilentPrompts final : public Prompts {
public:
    void message(const QString&, const QString& text, Icon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    QString input(const QString&, const QString&) override { return {}; }
    void endProgram(int) override { }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double millisecondsOf(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool makeFiles(const QString& folder)
{
    const char* kinds[] = { "Ambient", "beep", "Crash", "door", "Explosion", "footstep", "Growl", "hit" };
    for (int i = 0; i < FileCount; ++i) {
        const QByteArray name = QFile::encodeName(folder)
            + QStringLiteral("/%1_%2.wav")
                  .arg(QLatin1String(kinds[i % 8]))
                  .arg((i * 7919) % FileCount, 6, 10, QLatin1Char('0'))
                  .toUtf8();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

double lsMilliseconds(const QString& folder)
{
    return millisecondsOf([&] {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start(QStringLiteral("ls"), { QStringLiteral("-1"), folder });
        ls.waitForFinished(-1);
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("many"));
    if (!work.isValid() || !QDir().mkdir(folder) || !makeFiles(folder)) {
        std::fprintf(stderr, "cannot make the folder of %d files\n", FileCount);
        return 1;
    }

    const LinuxFileSystem fileSystem;
    LinuxFileCommands fileCommands;
    SdlSoundService sound;
    SndfileSoundReader reader;
    SilentPrompts prompts;
    Form1 window({ fileSystem, fileCommands, sound, prompts, reader }, QFile::encodeName(folder));
    window.load();
    window.show();
    QCoreApplication::processEvents();
    auto* list = window.findChild<QListView*>(QStringLiteral("List1"));
    if (list->model()->rowCount() != FileCount) {
        std::fprintf(stderr, "listed %d files, not %d\n", list->model()->rowCount(), FileCount);
        return 1;
    }

    // Alternating runs, so that both meet the same state of the caches.
    std::vector<double> ls, refresh, shown;
    lsMilliseconds(folder);
    for (int run = 0; run < Runs; ++run) {
        ls.push_back(lsMilliseconds(folder));
        refresh.push_back(millisecondsOf([&] { window.refreshList(); }));
        shown.push_back(millisecondsOf([&] {
            window.refreshList();
            list->repaint();
        }));
    }
    std::printf("folder of %d files, median of %d runs:\n", FileCount, Runs);
    std::printf("  ls -1:                    %8.1f ms\n", median(ls));
    std::printf("  refreshList:              %8.1f ms  (%.2f x ls -1)\n", median(refresh),
        median(refresh) / median(ls));
    std::printf(
        "  refreshList and repaint:  %8.1f ms  (%.2f x ls -1)\n", median(shown), median(shown) / median(ls));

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
        if (!sox.waitForFinished(-1) || sox.exitCode() != 0) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
    }
    std::vector<double> plays;
    for (int run = 0; run < Runs; ++run) {
        int result = 0;
        plays.push_back(millisecondsOf([&] { result = sound.play(QFile::encodeName(flac)); }));
        if (result == 0) {
            std::fprintf(stderr, "the FLAC did not play (SDL_AUDIODRIVER=%s)\n",
                qgetenv("SDL_AUDIODRIVER").constData());
            return 1;
        }
    }
    sound.stop();
    std::printf("play on a one-hour FLAC (%.0f MB), %d runs: median %.2f ms, slowest %.2f ms\n",
        static_cast<double>(QFileInfo(flac).size()) / 1e6, Runs, median(plays),
        *std::max_element(plays.begin(), plays.end()));
    return 0;
}
