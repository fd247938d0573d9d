/*
 * Builds the strace command-line arguments for recording file-system calls, and checks such a
 * record for flush ordering. checkFlushes walks the record line by line: it strips the pid prefix,
 * joins each "<unfinished ...>" call with its "<... resumed>" line, and parses each traced call
 * into a Call for Checker::take. take tracks, per file, its writes, flushes, shared writable
 * mappings and renames, plus the current folder and the folders made. renamed demands that a file
 * be flushed after its last write before it is renamed. finish checks that parent folders of made
 * folders and installed files are flushed, and how each install is ordered against the rename of
 * ver.txt. Every problem becomes a message in FlushCheck, which also lists the installs and the
 * folders made.
 */
#include "support/SyscallRecord.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// -y names each descriptor's file, so opens and closes need no bookkeeping of descriptors; an open counts
// only when it makes or empties a file.
const QByteArray tracedCalls = "openat,open,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,"
                               "fallocate,copy_file_range,sendfile,splice,mmap,munmap,msync,fdatasync,fsync,"
                               "sync_file_range,rename,renameat,renameat2,mkdir,mkdirat,chdir,fchdir";

// A call as the record shows it once it has ended: the lines where it started and ended.
struct Call {
    // The line where the call started. It differs from endLine when another process's line
    // interrupted the call in the record.
    int line = 0;
    int endLine = 0;
    QByteArray name;
    QList<QByteArray> arguments;
    QByteArray result;

    // strace shows a failure as "-1 E..." and an unknown result as "?". Results such as "0" or
    // "3</a/b>" count as success.
    bool succeeded() const { return !result.isEmpty() && !result.startsWith('-') && !result.startsWith('?'); }
};

// The bytes a quoted string or a descriptor's path stands for, strace's escapes undone.
QByteArray unescaped(QByteArrayView text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash at the very end is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            bytes += c;
            continue;
        }
        const char next = text[++i];
        // \x takes exactly two hex digits, so "\x0a" gives the byte 10. With fewer than two
        // characters left, the x is kept as a plain character.
        if (next == 'x' && i + 2 < text.size()) {
            bytes += char(text.sliced(i + 1, 2).toByteArray().toInt(nullptr, 16));
            i += 2;
        } else if (next >= '0' && next <= '7') {
            int value = 0;
            int digits = 0;
            for (; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits, ++i)
                value = value * 8 + (text[i] - '0');
            // Steps back, because the outer loop's ++i would otherwise skip the character after
            // the last digit.
            --i;
            bytes += char(value);
        } else {
            const char* const from = "ntrvf";
            const char* const to = "\n\t\r\v\f";
            // \n, \t, \r, \v and \f map to their control bytes. Any other escaped character, such
            // as \" or \\, stands for itself.
            const char* found = std::char_traits<char>::find(from, 5, next);
            bytes += found ? to[found - from] : next;
        }
    }
    return bytes;
}

// Bytes for a message: anything but printable ASCII as \xNN.
QString shown(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        // Any other byte, such as a newline, shows as "\x0a".
        if (uchar(c) >= 0x20 && uchar(c) < 0x7f)
            text += QLatin1Char(c);
        else
            text += u"\\x%1"_s.arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return text;
}

// "name(arguments) = result" into its parts; false when it is not one call.
bool splitCall(const QByteArray& text, Call& call)
{
    const qsizetype open = text.indexOf('(');
    // Fails when there is no parenthesis, or nothing stands before it.
    if (open <= 0)
        return false;
    call.name = text.left(open);
    qsizetype start = open + 1;
    int depth = 0;
    bool quoted = false;
    // Tracks quotes, skipping escaped characters, and the nesting of brackets. Only a comma or ")"
    // at the top level ends an argument, so "[{...}, ...]" stays one argument.
    for (qsizetype i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{' || c == '<') {
            ++depth;
        } else if (depth > 0 && (c == ')' || c == ']' || c == '}' || c == '>')) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ')')) {
            const QByteArray argument = text.mid(start, i - start).trimmed();
            // "name()" has no arguments, not one empty one.
            if (c == ',' || !argument.isEmpty() || !call.arguments.isEmpty())
                call.arguments << argument;
            start = i + 1;
            if (c == ')') {
                // The result follows "=": "write(3</a>, \"x\", 1) = 1" gives "1". A line with no
                // "=" after the call is rejected.
                const QByteArray rest = text.mid(i + 1).trimmed();
                if (!rest.startsWith('='))
                    return false;
                call.result = rest.mid(1).trimmed();
                return true;
            }
        }
    }
    // Reached when no top-level ")" closes the call.
    return false;
}

// The path strace -y gives for a descriptor ("13</a/b>", "AT_FDCWD</a>"); nothing without one. A file
// removed since shows " (deleted)", so that it is never taken for the one now at that path.
std::optional<QByteArray> descriptorPath(const QByteArray& argument)
{
    const qsizetype open = argument.indexOf('<');
    const qsizetype close = argument.lastIndexOf('>');
    // "13</a/b>" gives "/a/b". Taking the last '>' keeps a '>' inside the path.
    if (open < 0 || close < open)
        return std::nullopt;
    QByteArray path = unescaped(QByteArrayView(argument).sliced(open + 1, close - open - 1));
    // Any "deleted" after the closing bracket adds " (deleted)", so the path differs from that of
    // a live file at the same place.
    if (argument.mid(close + 1).contains("deleted"))
        path += " (deleted)";
    return path;
}

std::optional<QByteArray> quoted(const QByteArray& argument)
{
    // Unescapes the text between the first quote and the last one, so "\"a\"" gives "a". A lone
    // quote gives nothing.
    if (argument.size() < 2 || !argument.startsWith('"'))
        return std::nullopt;
    const qsizetype end = argument.lastIndexOf('"');
    return end > 0 ? std::optional(unescaped(QByteArrayView(argument).sliced(1, end - 1))) : std::nullopt;
}

// Cleans the path by its text alone, so "/a/./b/../c" gives "/a/c" and ".." at the root stays at
// the root. Symbolic links are not resolved.
QByteArray cleanPath(const QByteArray& path)
{
    QByteArrayList kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
        } else {
            kept << part;
        }
    }
    return '/' + kept.join('/');
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a", and "/a" gives "/". A name without any slash also gives "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool isBelow(const QByteArray& path, const QByteArray& folder)
{
    // Requiring the slash keeps "/a/bc" from counting as below "/a/b". A path equal to the folder
    // is not below it.
    return !folder.isEmpty() && path.startsWith(folder + '/');
}

// The last of the lines before line; -1 when there is none.
int lastBefore(const QList<int>& lines, int line)
{
    // Does not rely on the lines being sorted.
    int last = -1;
    for (const int each : lines) {
        if (each < line)
            last = std::max(last, each);
    }
    return last;
}

quint64 number(const QByteArray& text)
{
    bool ok = false;
    // Accepts "0x" hex, as used for addresses, or decimal. Anything unparsable, such as "NULL",
    // gives 0.
    const quint64 value = text.startsWith("0x") ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok);
    return ok ? value : 0;
}

struct Flush {
    QByteArray path;
    int line;
    int endLine;
    bool pagesOnly; // an msync: the mapped pages, not the file's size and blocks
};

struct Rename {
    QByteArray from;
    QByteArray to;
    int line;
    int endLine;
};

struct Mapping {
    // The mapping covers start up to start + length, the end excluded.
    quint64 start;
    quint64 length;
    QByteArray path;
    // Set only for PROT_WRITE with MAP_SHARED, since private stores never reach the file.
    bool writable;
    // Set by an msync with MS_SYNC that falls inside the mapping.
    bool synced;
};

// What happened to one file: the lines where its writes ended, those of them made by a call on the file
// rather than through a mapping (its size, its blocks, bytes written), and its flushes.
struct History {
    QList<int> writes;
    QList<int> fileWrites;
    QList<Flush> flushes;
};

class Checker {
public:
    // take must receive the calls in record order, and finish is called once after the last of
    // them.
    explicit Checker(const FlushRules& rules)
        : m_rules(rules)
    {
    }

    void take(const Call& call);
    FlushCheck finish();
    void fail(const QString& problem) { m_check.problems << problem; }

private:
    std::optional<QByteArray> fileOf(const Call& call, int index);
    std::optional<QByteArray> pathOf(const Call& call, int index, const QByteArray& base);
    void wrote(const QByteArray& path, int line)
    {
        m_files[path].writes << line;
        m_files[path].fileWrites << line;
    }
    // A store through a mapping changes bytes but not the file's size, so it goes into writes but
    // not into fileWrites.
    void storedThroughMapping(const QByteArray& path, int line) { m_files[path].writes << line; }
    void unmapped(quint64 start, quint64 end, int line);
    void flushed(const QByteArray& path, const Call& call, bool pagesOnly = false);
    void renamed(const Rename& rename);

    FlushRules m_rules;
    FlushCheck m_check;
    QByteArray m_folder; // the current folder
    // Keyed by cleaned absolute path, with histories moved along when a rename moves the file or
    // its folder.
    QHash<QByteArray, History> m_files;
    // Every flush of any path, folders included, for the folder checks in finish.
    QList<Flush> m_flushes;
    // Renames whose target is outside staging, in record order.
    QList<Rename> m_installs;
    QList<Mapping> m_mappings;
    QList<Flush> m_made; // folders made in the game folder, outside the staging folder
};

std::optional<QByteArray> Checker::fileOf(const Call& call, int index)
{
    // A missing argument reads as empty, has no path, and so is reported.
    const QByteArray argument = call.arguments.value(index);
    std::optional<QByteArray> path = descriptorPath(argument);
    if (!path)
        fail(u"line %1: %2's descriptor %3 has no path (record with strace -y)"_s.arg(call.line).arg(
            QString::fromLatin1(call.name), shown(argument)));
    return path;
}

std::optional<QByteArray> Checker::pathOf(const Call& call, int index, const QByteArray& base)
{
    const std::optional<QByteArray> path = quoted(call.arguments.value(index));
    if (!path) {
        fail(u"line %1: %2 names no path"_s.arg(call.line).arg(QString::fromLatin1(call.name)));
        return std::nullopt;
    }
    // An absolute path is cleaned as it stands; a relative one is first joined to base.
    if (path->startsWith('/'))
        return cleanPath(*path);
    if (base.isEmpty()) {
        fail(u"line %1: %2 of %3 from an unknown folder"_s.arg(call.line).arg(
            QString::fromLatin1(call.name), shown(*path)));
        return std::nullopt;
    }
    return cleanPath(base + '/' + *path);
}

void Checker::flushed(const QByteArray& path, const Call& call, bool pagesOnly)
{
    const Flush flush { path, call.line, call.endLine, pagesOnly };
    m_files[path].flushes << flush;
    m_flushes << flush;
}

void Checker::take(const Call& call)
{
    for (const QByteArray& argument : call.arguments) {
        // With -y, AT_FDCWD carries the working folder, so any such argument refreshes m_folder.
        // This happens even for failed calls, because it comes before the success check.
        if (argument.startsWith("AT_FDCWD<"))
            m_folder = descriptorPath(argument).value_or(m_folder);
    }
    if (!call.succeeded())
        return;
    const QByteArray& name = call.name;
    if (name == "openat" || name == "open" || name == "creat") {
        // The flags follow the path: openat(dirfd, path, flags) against open(path, flags).
        const int flagsAt = name == "openat" ? 2 : 1;
        const QByteArray flags = call.arguments.value(flagsAt);
        // Only an open that creates or truncates counts as a write. Any later writes are counted
        // by their own calls.
        if (name == "creat" || flags.contains("O_CREAT") || flags.contains("O_TRUNC")) {
            // On success, -y shows the opened file's path in the result, as in "3</a/b>". Only
            // without it is the name resolved against the folder.
            std::optional<QByteArray> path = descriptorPath(call.result);
            if (!path) {
                const std::optional<QByteArray> base
                    = name == "openat" ? descriptorPath(call.arguments.value(0)) : m_folder;
                path = pathOf(call, flagsAt - 1, base.value_or(QByteArray()));
            }
            if (path)
                wrote(*path, call.endLine);
        }
    } else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev"
        || name == "pwritev2" || name == "ftruncate" || name == "fallocate" || name == "sendfile") {
        // For these calls the first argument is the descriptor written to. copy_file_range and
        // splice write to their third argument.
        if (const auto path = fileOf(call, 0))
            wrote(*path, call.endLine);
    } else if (name == "copy_file_range" || name == "splice") {
        if (const auto path = fileOf(call, 2))
            wrote(*path, call.endLine);
    } else if (name == "truncate") {
        if (const auto path = pathOf(call, 0, m_folder))
            wrote(*path, call.endLine);
    } else if (name == "fdatasync" || name == "fsync") {
        if (const auto path = fileOf(call, 0))
            flushed(*path, call);
    } else if (name == "mmap") {
        // The mapping's address comes from the result, and its length from the second argument.
        const quint64 start = number(call.result);
        const quint64 length = number(call.arguments.value(1));
        // A mapping made over others (MAP_FIXED) ends them.
        unmapped(start, start + length, call.endLine);
        // An anonymous mapping, with descriptor -1, has no file to track.
        if (call.arguments.value(4).startsWith("-1"))
            return;
        if (const auto path = fileOf(call, 4)) {
            const bool writable = call.arguments.value(2).contains("PROT_WRITE")
                && call.arguments.value(3).contains("MAP_SHARED");
            m_mappings << Mapping { start, length, *path, writable, false };
            // Counts as a write when mmap ends, since stores can begin at once.
            if (writable)
                storedThroughMapping(*path, call.endLine);
        }
    } else if (name == "munmap") {
        const quint64 start = number(call.arguments.value(0));
        unmapped(start, start + number(call.arguments.value(1)), call.endLine);
    } else if (name == "msync") {
        const quint64 address = number(call.arguments.value(0));
        // Without MS_SYNC, such as MS_ASYNC alone, nothing is flushed.
        if (!call.arguments.value(2).contains("MS_SYNC"))
            return;
        for (Mapping& mapping : m_mappings) {
            // Marks each mapping that holds the start address. The msync length is not checked.
            if (address >= mapping.start && address < mapping.start + mapping.length) {
                mapping.synced = true;
                flushed(mapping.path, call, true);
            }
        }
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
        // renameat(olddirfd, old, newdirfd, new): the folders come from arguments 0 and 2, and the
        // paths from 1 and 3.
        const bool at = name != "rename";
        const auto base = [&](int index) {
            return at ? descriptorPath(call.arguments.value(index)).value_or(QByteArray()) : m_folder;
        };
        const auto from = pathOf(call, at ? 1 : 0, base(0));
        const auto to = pathOf(call, at ? 3 : 1, base(2));
        if (from && to)
            renamed({ *from, *to, call.line, call.endLine });
    } else if (name == "mkdir" || name == "mkdirat") {
        const bool at = name == "mkdirat";
        const QByteArray base
            = at ? descriptorPath(call.arguments.value(0)).value_or(QByteArray()) : m_folder;
        // Records only folders below the folder that holds rules.app, excluding staging and
        // anything below it.
        if (const auto path = pathOf(call, at ? 1 : 0, base); path && isBelow(*path, folderOf(m_rules.app))
            && *path != m_rules.staging && !isBelow(*path, m_rules.staging)) {
            m_made << Flush { *path, call.line, call.endLine, false };
            m_check.made << *path;
        }
    } else if (name == "chdir") {
        if (const auto path = pathOf(call, 0, m_folder))
            m_folder = *path;
    } else if (name == "fchdir") {
        // The folder comes from the descriptor's -y path.
        if (const auto path = fileOf(call, 0))
            m_folder = *path;
    }
}

// Every mapping that overlaps the range ends, even one only partly in it.
void Checker::unmapped(quint64 start, quint64 end, int line)
{
    m_mappings.removeIf([&](const Mapping& mapping) {
        // Overlap is tested on half-open ranges, so a mapping that ends exactly at start is left
        // alone.
        if (mapping.start >= end || mapping.start + mapping.length <= start)
            return false;
        // What was stored through it reaches the file by this point at the latest.
        if (mapping.writable && !mapping.synced)
            storedThroughMapping(mapping.path, line);
        return true;
    });
}

void Checker::renamed(const Rename& rename)
{
    // A source never seen before gets an empty history, so lastWrite is -1.
    const History& history = m_files[rename.from];
    // A write still going on as the rename starts counts too: nothing can have flushed it.
    int lastWrite = lastBefore(history.writes, rename.endLine);
    for (const Mapping& mapping : std::as_const(m_mappings)) {
        // Still mapped, never synced: a store may land after any flush.
        if (mapping.path == rename.from && mapping.writable && !mapping.synced)
            lastWrite = rename.line;
    }
    const bool intoStaging = isBelow(rename.to, m_rules.staging);
    // A rename into staging of a file with no write is not checked. Every install is checked, even
    // one of a file never written.
    if (lastWrite >= 0 || !intoStaging) {
        int lastFlush = -1;
        bool flushedAfterWrite = false;
        for (const Flush& flush : history.flushes) {
            // A flush counts only if it ended before the rename started.
            if (flush.endLine >= rename.line)
                continue;
            lastFlush = std::max(lastFlush, flush.line);
            // With lastWrite at -1, any earlier flush counts as after the write.
            flushedAfterWrite = flushedAfterWrite || flush.line > lastWrite;
        }
        const QString renaming
            = u"rename of %1 to %2 (line %3)"_s.arg(shown(rename.from), shown(rename.to)).arg(rename.line);
        if (lastFlush < 0)
            fail(renaming
                + u": %1 was never flushed (fdatasync, fsync or msync) before it"_s.arg(shown(rename.from)));
        else if (!flushedAfterWrite)
            fail(renaming
                + u": %1 was last flushed at line %2, before its last write at line %3"_s
                      .arg(shown(rename.from))
                      .arg(lastFlush)
                      .arg(lastWrite));
        else if (const int lastFileWrite = lastBefore(history.fileWrites, rename.endLine); lastFileWrite >= 0
                 && std::none_of(history.flushes.cbegin(), history.flushes.cend(), [&](const Flush& flush) {
                        return !flush.pagesOnly && flush.endLine < rename.line && flush.line > lastFileWrite;
                    }))
            fail(renaming
                + u": %1's size and blocks, last changed at line %2, were never flushed by fdatasync or "
                  u"fsync "
                  "after it (msync flushes the mapped pages only)"_s.arg(shown(rename.from))
                      .arg(lastFileWrite));
    }
    // What the file went through goes with it, and so do the files below a folder that moves.
    const QList<QByteArray> paths = m_files.keys();
    // For example, renaming /s/d to /g/d moves the history of /s/d/f to /g/d/f, replacing any
    // history already kept under the new path.
    for (const QByteArray& path : paths) {
        if (path == rename.from || isBelow(path, rename.from))
            m_files[rename.to + path.mid(rename.from.size())] = m_files.take(path);
    }
    for (Mapping& mapping : m_mappings) {
        if (mapping.path == rename.from || isBelow(mapping.path, rename.from))
            mapping.path = rename.to + mapping.path.mid(rename.from.size());
    }
    if (!intoStaging) {
        m_installs << rename;
        m_check.installed << Install { rename.from, rename.to };
    }
}

FlushCheck Checker::finish()
{
    // Each folder made needs its parent flushed after mkdir ended. If something was later
    // installed below it, that flush must also end before the first such install starts.
    for (const Flush& made : std::as_const(m_made)) {
        const QByteArray parent = folderOf(made.path);
        const auto into = std::find_if(m_installs.cbegin(), m_installs.cend(), [&](const Rename& rename) {
            // Takes the first install in record order whose target lies below the made folder.
            return rename.line > made.endLine && isBelow(rename.to, made.path);
        });
        const bool flushed = std::any_of(m_flushes.cbegin(), m_flushes.cend(), [&](const Flush& flush) {
            return flush.path == parent && flush.line > made.endLine
                && (into == m_installs.cend() || flush.endLine < into->line);
        });
        if (!flushed)
            fail(u"%1 (made at line %2): its parent %3 was not flushed after it%4"_s.arg(shown(made.path))
                     .arg(made.line)
                     .arg(shown(parent),
                         into == m_installs.cend()
                             ? QString()
                             : u" and before %1 was installed into it at line %2"_s.arg(shown(into->to))
                                   .arg(into->line)));
    }
    // Searches backwards, so the last rename onto ver.txt is the one used.
    const auto verTxt = std::find_if(m_installs.crbegin(), m_installs.crend(),
        [&](const Rename& rename) { return rename.to == m_rules.verTxt; });
    if (verTxt == m_installs.crend())
        fail(u"%1 was never renamed into place"_s.arg(shown(m_rules.verTxt)));
    for (const Rename& rename : std::as_const(m_installs)) {
        // An install that ended before ver.txt's rename needs its folder flushed before that
        // rename starts. A later install only needs a flush at some point after it.
        const bool beforeVerTxt = verTxt != m_installs.crend() && rename.endLine < verTxt->line;
        const QByteArray folder = folderOf(rename.to);
        const bool flushed = std::any_of(m_flushes.cbegin(), m_flushes.cend(), [&](const Flush& flush) {
            return flush.path == folder && flush.line > rename.endLine
                && (!beforeVerTxt || flush.endLine < verTxt->line);
        });
        if (!flushed)
            fail(u"%1 (renamed into place at line %2): its folder %3 was not flushed after it%4"_s
                     .arg(shown(rename.to))
                     .arg(rename.line)
                     .arg(shown(folder),
                         beforeVerTxt ? u" and before the rename of ver.txt at line %1"_s.arg(verTxt->line)
                                      : QString()));
        // An install starting after ver.txt's rename ends fails, unless its target is below
        // rules.app.
        if (verTxt != m_installs.crend() && rename.line > verTxt->endLine && !isBelow(rename.to, m_rules.app))
            fail(
                u"%1 was installed at line %2, after the rename of ver.txt at line %3"_s.arg(shown(rename.to))
                    .arg(rename.line)
                    .arg(verTxt->line));
    }
    return m_check;
}

}

QStringList syscallRecordArguments(const QString& recordPath)
{
    // -f follows child processes, -y shows the paths of descriptors, -xx prints strings as hex
    // escapes, and -o writes the record to recordPath. The command to trace follows the returned
    // "--".
    return { u"-f"_s, u"--seccomp-bpf"_s, u"-y"_s, u"-xx"_s, u"-qq"_s, u"-e"_s, u"signal=none"_s, u"-e"_s,
        u"trace="_s + QString::fromLatin1(tracedCalls), u"-o"_s, recordPath, u"--"_s };
}

FlushCheck checkFlushes(const QByteArray& record, const FlushRules& rules)
{
    // Lines for calls outside this list are skipped after parsing.
    const QSet<QByteArray> traced = [] {
        const QList<QByteArray> names = tracedCalls.split(',');
        return QSet<QByteArray>(names.cbegin(), names.cend());
    }();
    Checker checker(rules);
    // Per process: the start of a call that another one interrupted in the record, and its line.
    QHash<QByteArray, std::pair<QByteArray, int>> unfinished;
    const QList<QByteArray> lines = record.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int lineNumber = index + 1;
        QByteArray text = lines[index].trimmed();
        QByteArray process;
        // With -f, each line starts with the digits of a pid and a space. These are cut off and
        // used to pair interrupted calls.
        if (const qsizetype space = text.indexOf(' '); space > 0
            && std::all_of(
                text.cbegin(), text.cbegin() + space, [](char c) { return c >= '0' && c <= '9'; })) {
            process = text.left(space);
            text = text.mid(space + 1).trimmed();
        }
        // Skips "+++" exit lines and "---" signal lines.
        if (text.isEmpty() || text.startsWith("+++") || text.startsWith("---"))
            continue;
        int started = lineNumber;
        if (text.startsWith("<... ")) {
            const qsizetype end = text.indexOf(" resumed>");
            const auto pending = unfinished.take(process);
            // A resumed line must match the pending call of the same process by name. For example,
            // "<... write resumed>) = 1" joins with "write(3</a>, \"x\", 1" to form the whole
            // call, started on the line of the first part.
            if (end < 0 || pending.first.isEmpty() || !pending.first.startsWith(text.mid(5, end - 5) + '(')) {
                checker.fail(u"line %1: a resumed call whose start is not in the record"_s.arg(lineNumber));
                continue;
            }
            started = pending.second;
            // end + 9 skips " resumed>".
            text = pending.first + text.mid(end + 9);
        }
        const QByteArray name = text.left(text.indexOf('('));
        if (!traced.contains(name))
            continue;
        if (text.endsWith("<unfinished ...>")) {
            // chopped(16) drops "<unfinished ...>", which is 16 characters long.
            unfinished.insert(process, { text.chopped(16).trimmed(), lineNumber });
            continue;
        }
        Call call;
        call.line = started;
        call.endLine = lineNumber;
        if (!splitCall(text, call)) {
            checker.fail(u"line %1: cannot read the call %2"_s.arg(lineNumber).arg(shown(text.left(200))));
            continue;
        }
        checker.take(call);
    }
    return checker.finish();
}
