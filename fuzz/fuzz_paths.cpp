// The updater's rules for an entry of info.ver (its bytes as the parse reads them): the staged copy's name
// (path2file), the install target and the entry's URL. The install target is checked against the safety
// rule itself: every target accepted lies inside the game folder once each link on its way is followed,
// and it is the game folder's bytes joined to the entry's own. The game folder is a fixture in a folder of
// the target's own under TMPDIR, walked through the real file system, with links inside, out of it and in
// loops, and a Latin-1 folder beside a link out of the game that bears its UTF-8 spelling.
#include "core/Paths.h"
#include "platform/LinuxFileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fixture: %s\n", what);
        std::abort();
    }
}

struct GameFolder {
    QTemporaryDir root { QDir::tempPath() + QStringLiteral("/kelvaro-fuzz-XXXXXX") };
    QString game;
    QString app;
    QByteArray latin1;

    GameFolder()
    {
        require(root.isValid(), "no temporary folder");
        const QString top = QDir(root.path()).canonicalPath();
        game = top + QStringLiteral("/game");
        app = game + QStringLiteral("/update");
        const QString outside = top + QStringLiteral("/outside");
        latin1 = QFile::encodeName(game) + "/donn\351es";
        std::error_code made;
        fs::create_directories(latin1.toStdString(), made);
        require(!made, "cannot make the Latin-1 folder");
        for (const QString& folder : { app + QStringLiteral("/.staging/1"),
                 game + QStringLiteral("/sounds/fx"), outside + QStringLiteral("/deeper") })
            require(QDir().mkpath(folder), "cannot make a folder");
        for (const QString& file : { game + QStringLiteral("/readme.txt"), app + QStringLiteral("/ver.txt"),
                 outside + QStringLiteral("/present.txt") }) {
            QFile f(file);
            require(f.open(QIODevice::WriteOnly), "cannot make a file");
        }
        const std::pair<QString, QString> links[] = {
            { outside, QStringLiteral("away") },
            { outside + QStringLiteral("/secret.txt"), QStringLiteral("dangling.txt") },
            { outside + QStringLiteral("/present.txt"), QStringLiteral("points-out.txt") },
            { outside + QStringLiteral("/gone"), QStringLiteral("gone-folder") },
            { game + QStringLiteral("/sounds"), QStringLiteral("sounds-link") },
            { QStringLiteral("sounds"), QStringLiteral("near") },
            { QStringLiteral(".."), QStringLiteral("up") },
            { QStringLiteral("."), QStringLiteral("self") },
            { QStringLiteral("/"), QStringLiteral("root") },
            { QStringLiteral("loop"), QStringLiteral("loop") },
            { QStringLiteral("chain2"), QStringLiteral("chain1") },
            { QStringLiteral("away"), QStringLiteral("chain2") },
            { QStringLiteral("../../../outside"), QStringLiteral("sounds/fx/back") },
            { QStringLiteral("../readme.txt"), QStringLiteral("sounds/readme-link") },
            { QStringLiteral(".."), QStringLiteral("update/game-link") },
            { outside, QString::fromUtf8("donn\303\251es") },
        };
        for (const auto& [to, name] : links)
            require(fs::exists(
                        fs::symlink_status(QFile::encodeName(game + QLatin1Char('/') + name).toStdString()))
                    || QFile::link(to, game + QLatin1Char('/') + name),
                "cannot make a link");
    }
    // QTemporaryDir decodes the names it removes, and so cannot remove this one.
    ~GameFolder()
    {
        std::error_code ignored;
        fs::remove(latin1.toStdString(), ignored);
    }
};

// The path with every link on its way followed and "." and ".." taken as the system takes them; the part
// from the first missing name on is taken as written. Nothing for a loop of links.
std::optional<fs::path> resolved(const fs::path& path)
{
    std::vector<fs::path> todo(path.begin(), path.end());
    std::reverse(todo.begin(), todo.end());
    fs::path done = "/";
    bool missing = false;
    int links = 0;
    while (!todo.empty()) {
        const fs::path part = todo.back();
        todo.pop_back();
        if (part == "/" || part == "." || part.empty())
            continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        const fs::path next = done / part;
        std::error_code error;
        const fs::file_status status = missing ? fs::file_status() : fs::symlink_status(next, error);
        if (!missing && fs::is_symlink(status)) {
            if (++links > 40)
                return std::nullopt;
            const fs::path to = fs::read_symlink(next, error);
            if (error)
                return std::nullopt;
            for (auto it = to.end(); it != to.begin();)
                todo.push_back(*--it);
            if (to.is_absolute())
                done = "/";
            continue;
        }
        missing = missing || !fs::exists(status);
        done = next;
    }
    return done;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const GameFolder fixture;
    // Qt warns of every name with a zero byte in it; the check below knows them already.
    static const QtMessageHandler quiet
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    (void)quiet;
    const QString entry = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));

    // The staged copy's name: what follows the last separator before the last character.
    const QString name = path2file(entry);
    qsizetype cut = entry.size() >= 2 ? entry.size() - 2 : -1;
    while (cut >= 0 && entry.at(cut) != QLatin1Char('\\') && entry.at(cut) != QLatin1Char('/'))
        --cut;
    if (name != entry.mid(cut + 1))
        abort();

    static LinuxFileSystem files;
    static const QByteArray app = QFile::encodeName(fixture.app);
    if (const std::optional<QByteArray> target = installTarget(app, entry, files)) {
        const QByteArray prefix = QFile::encodeName(fixture.game) + '/';
        if (!target->startsWith(prefix) || target->size() <= prefix.size())
            abort();
        // The entry's bytes as they are, separators made "/", the path taken lexically.
        QByteArray relative = entry.toLatin1();
        relative.replace('\\', '/');
        std::string joined = fs::path((prefix + relative).toStdString()).lexically_normal().string();
        if (joined.size() > 1 && joined.back() == '/')
            joined.pop_back();
        if (*target != QByteArray::fromStdString(joined)) {
            std::fprintf(stderr, "install target %s is not the entry's own bytes %s\n", target->constData(),
                joined.c_str());
            abort();
        }
        // The system refuses a name that holds a zero byte: no file of that name can be written.
        if (!target->contains('\0')) {
            const std::optional<fs::path> real = resolved(target->toStdString());
            if (real && !QByteArray::fromStdString(real->string()).startsWith(prefix)) {
                std::fprintf(stderr, "install target %s lies at %s, outside the game folder\n",
                    target->constData(), real->c_str());
                abort();
            }
        }
    }

    // The URL names the entry below the server's base, on the same server, without a query or fragment;
    // an entry with a ".." component has none.
    static const QString base = QStringLiteral("http://updates.kelvaro.example/kelvaro/");
    const std::optional<QUrl> url = entryUrl(base, entry);
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    if (entry.split(separators).contains(QStringLiteral("..")) != !url)
        abort();
    if (!url)
        return 0;
    const QByteArray path = url->path(QUrl::FullyEncoded).toLatin1();
    if (!url->isValid() || url->scheme() != QStringLiteral("http")
        || url->host() != QStringLiteral("updates.kelvaro.example") || url->port() != -1 || url->hasQuery()
        || url->hasFragment() || !path.startsWith("/kelvaro/")
        || !url->adjusted(QUrl::NormalizePathSegments)
                .path(QUrl::FullyEncoded)
                .startsWith(QStringLiteral("/kelvaro/"))
        || QByteArray::fromPercentEncoding(path.mid(9)) != entry.toLatin1())
        abort();
    return 0;
}
