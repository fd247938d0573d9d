/*
 * Checks the launcher's preference file in two layers. Pure functions turn a PrefsRecord into
 * bytes and back (three little-endian 32-bit numbers for language, vsync and key length, then the
 * key bytes) and pick the stored adapter from a list by its key. PosixPrefsFile reads and writes
 * the file that prefsPath names. A write goes through a temporary file that is renamed onto pref,
 * so a failed write, a folder in the way, a planted link or a read-only file leaves the old node
 * as it was and no temporary file behind. init gives every test fresh folders, and m_file is the
 * default PosixPrefsFile used by tests that need no name generator of their own.
 */
#include "core/Prefs.h"
#include "platform/PosixPrefsFile.h"
#include "support/Nodes.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

// Registered so PrefsRecord can serve as a QTest column.
Q_DECLARE_METATYPE(PrefsRecord)

namespace {

// Files in the folder other than `pref` itself: a write must leave no temporary file behind.
QStringList strayFiles(const QString& folder)
{
    // Hidden entries are listed too, because a temporary name could start with a dot.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(u"pref"_s);
    return names;
}

} // namespace

class TestPrefs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void path();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void storedAdapter_data();
    void storedAdapter();
    void writeReplacesWhole_data();
    void writeReplacesWhole();
    void writeOntoFolderFails();
    void readOnlyFileIsKept();
    void failedWriteKeepsOldFile();
    void writeIntoMissingFolderFails();
    void writeKeepsPermissions();
    void writeReplacesLinkNotTarget_data();
    void writeReplacesLinkNotTarget();
    void takenTemporaryNames_data();
    void takenTemporaryNames();
    void read_data();
    void read();

private:
    // Writes the encoded record to this test's pref through the shared m_file and returns whether
    // that succeeded.
    bool write(const PrefsRecord& record) { return m_file.write(bytesOf(m_pref), encodePrefs(record)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_outside; // another folder, for the targets of links
    // Full path of pref inside m_dir, set by init.
    QString m_pref;
    PosixPrefsFile m_file;
};

// QTest calls init before each test function, so every test starts with empty folders; reassigning
// the unique_ptr deletes the previous QTemporaryDir, which removes its folder.
void TestPrefs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_outside->isValid());
    m_pref = QFile::decodeName(prefsPath(bytesOf(m_dir->path())));
}

void TestPrefs::path()
{
    // prefsPath appends /pref to the folder as bytes, so bytes that are not UTF-8 pass through
    // untouched.
    QCOMPARE(prefsPath("/games/Kelvaro"), QByteArray("/games/Kelvaro/pref"));
    QCOMPARE(prefsPath("/games/\xff\xfe"), QByteArray("/games/\xff\xfe/pref"));
}

void TestPrefs::encode_data()
{
    QTest::addColumn<PrefsRecord>("record");
    QTest::addColumn<QByteArray>("bytes");
    // The size is 12 plus the key length: 15 bytes for the key ABC.
    QTest::newRow("Bulgarian, VSync, key ABC: 15 bytes")
        << PrefsRecord { 1, 1, "ABC" } << hex("01000000 01000000 03000000 414243");
    QTest::newRow("English, no VSync, no key: 12 zero bytes")
        << PrefsRecord { 0, 0, {} } << QByteArray(12, 0);
    QTest::newRow("device uuid key: 48 bytes")
        << PrefsRecord { 0, 1, "6d657361-3232-2e33-2e36-000000000000" }
        << hex("00000000 01000000 24000000") + QByteArray("6d657361-3232-2e33-2e36-000000000000");
    QTest::newRow("key bytes above 127 pass unchanged")
        << PrefsRecord { 1, 0, "\xe9\xff" } << hex("01000000 00000000 02000000 e9ff");
}

void TestPrefs::encode()
{
    QFETCH(PrefsRecord, record);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodePrefs(record).toHex(' '), bytes.toHex(' '));
    // Each encoding must also decode back to the same record.
    QCOMPARE(decodePrefs(bytes), record);
}

// Decoding never fails. Fields the file is too short to hold stay at their defaults, and a key is
// kept only when all of its stated length is present.
void TestPrefs::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PrefsRecord>("record");
    QTest::newRow("empty file") << QByteArray() << PrefsRecord {};
    QTest::newRow("3 bytes: no field") << hex("010000") << PrefsRecord {};
    QTest::newRow("4 bytes: language only") << hex("01000000") << PrefsRecord { 1, 0, {} };
    // A field with fewer than four bytes is treated as absent, not padded.
    QTest::newRow("7 bytes: vsync cut short") << hex("01000000 010000") << PrefsRecord { 1, 0, {} };
    QTest::newRow("8 bytes: no key length") << hex("00000000 01000000") << PrefsRecord { 0, 1, {} };
    QTest::newRow("12 bytes, key length 3, no key")
        << hex("01000000 01000000 03000000") << PrefsRecord { 1, 1, {} };
    QTest::newRow("key cut short") << hex("01000000 01000000 03000000 4142") << PrefsRecord { 1, 1, {} };
    // Values are not range-checked when read.
    QTest::newRow("language 2 and vsync 7 kept as read")
        << hex("02000000 07000000 00000000") << PrefsRecord { 2, 7, {} };
    QTest::newRow("negative language") << hex("ffffffff 00000000 00000000") << PrefsRecord { -1, 0, {} };
    // A negative key length gives no key, even though bytes follow it.
    QTest::newRow("negative key length")
        << hex("01000000 00000000 ffffffff 414243") << PrefsRecord { 1, 0, {} };
    QTest::newRow("bytes after the key ignored")
        << hex("01000000 01000000 02000000 41424344") << PrefsRecord { 1, 1, "AB" };
    // The bytes 00 00 00 01 read as 0x01000000, so the low byte comes first.
    QTest::newRow("little-endian, not big")
        << hex("00000001 00000000 00000000") << PrefsRecord { 0x01000000, 0, {} };
}

void TestPrefs::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PrefsRecord, record);
    const PrefsRecord read = decodePrefs(bytes);
    QCOMPARE(read.language, record.language);
    QCOMPARE(read.vsync, record.vsync);
    QCOMPARE(read.deviceKey, record.deviceKey);
}

void TestPrefs::storedAdapter_data()
{
    QTest::addColumn<QByteArray>("pref"); // the bytes of pref, so that the decoder's cases reach the choice
    QTest::addColumn<QByteArrayList>("keys"); // the adapters' keys, in list order
    QTest::addColumn<int>("listed"); // how many of them the list shows
    QTest::addColumn<int>("selected"); // -1: none

    const QByteArray uuid = "6d657361-3232-2e33-2e36-000000000000";
    const QByteArrayList three { "ABC", uuid, "key-three" };
    // stored builds pref bytes with language 1, vsync 0 and the given key, so every row goes
    // through decoding before the match.
    const auto stored = [](const QByteArray& key) { return encodePrefs(PrefsRecord { 1, 0, key }); };
    QTest::newRow("first adapter") << stored("ABC") << three << 3 << 0;
    QTest::newRow("device uuid of the second") << stored(uuid) << three << 3 << 1;
    QTest::newRow("last adapter") << stored("key-three") << three << 3 << 2;
    QTest::newRow("unknown key") << stored("key-gone") << three << 3 << -1;
    QTest::newRow("no pref at all") << QByteArray() << three << 3 << -1;
    // An empty stored key matches nothing, not even an adapter whose key is also empty.
    QTest::newRow("empty key never matches an adapter without one")
        << stored({}) << QByteArrayList { "ABC", "" } << 2 << -1;
    // Keys must match whole. A prefix does not match, and a longer key that starts with the stored
    // one is passed over for the exact one.
    QTest::newRow("prefix of a key") << stored("key-t") << three << 3 << -1;
    QTest::newRow("key that another key starts with")
        << stored("key-three") << QByteArrayList { "key-three-and-more", "key-three" } << 2 << 1;
    QTest::newRow("key cut short in the file")
        << hex("00000000 00000000 09000000") + QByteArray("key-th") << three << 3 << -1;
    QTest::newRow("key with bytes after it in the file") << stored("ABC") + "junk" << three << 3 << 0;
    // Keys are compared byte for byte with no text conversion, so only the identical byte string
    // matches.
    QTest::newRow("bytes above 127 compared as bytes")
        << stored("\xe9t\xe9") << QByteArrayList { "\xc3\xa9t\xc3\xa9", "\xe9t\xe9" } << 2 << 1;
    QTest::newRow("case differs") << stored("abc") << three << 3 << -1;
    // Duplicate keys resolve to the first.
    QTest::newRow("two adapters with one key: the first")
        << stored(uuid) << QByteArrayList { "x", uuid, uuid } << 3 << 1;
    // Only the first listed adapters are searched, and a listed count above the number of adapters
    // is harmless.
    QTest::newRow("adapter beyond the listed items") << stored("key-three") << three << 2 << -1;
    QTest::newRow("more items than adapters") << stored("key-three") << three << 5 << 2;
    QTest::newRow("no adapters") << stored("ABC") << QByteArrayList {} << 0 << -1;
}

void TestPrefs::storedAdapter()
{
    QFETCH(QByteArray, pref);
    QFETCH(QByteArrayList, keys);
    QFETCH(int, listed);
    QFETCH(int, selected);
    QList<AdapterEntry> adapters;
    for (const QByteArray& key : keys)
        adapters.append(AdapterEntry { u"Adapter"_s, key });
    // The leading :: picks the free function, not this slot; no match reads as -1.
    const std::optional<qsizetype> stored = ::storedAdapter(decodePrefs(pref), adapters, listed);
    QCOMPARE(stored.value_or(-1), qsizetype(selected));
}

void TestPrefs::writeReplacesWhole_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<PrefsRecord>("record");
    // This old file is longer than any new record here, to show that the write replaces the file
    // rather than overwriting its start.
    const QByteArray longOld = hex("01000000 01000000 24000000") + QByteArray(36, 'x') + QByteArray(50, 'y');
    QTest::newRow("no file before") << QByteArray() << PrefsRecord { 1, 1, "ABC" };
    QTest::newRow("longer file from an earlier run") << longOld << PrefsRecord { 1, 1, "ABC" };
    QTest::newRow("longer file replaced by an empty key") << longOld << PrefsRecord { 0, 0, {} };
    QTest::newRow("shorter file") << hex("01000000") << PrefsRecord { 0, 1, "abcdef" };
}

void TestPrefs::writeReplacesWhole()
{
    QFETCH(QByteArray, old);
    QFETCH(PrefsRecord, record);
    if (!old.isEmpty())
        QVERIFY(put(m_pref, old));
    QVERIFY(write(record));
    QCOMPARE(contents(m_pref).toHex(' '), encodePrefs(record).toHex(' '));
    // The size check catches bytes of the old file left after the new record.
    QCOMPARE(QFileInfo(m_pref).size(), 12 + record.deviceKey.size());
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

void TestPrefs::writeOntoFolderFails()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"pref"_s));
    QVERIFY(put(m_pref + u"/inside"_s, "kept"));
    // A folder named pref makes the write fail, and the folder and its contents stay.
    QVERIFY(!write(PrefsRecord { 1, 1, "ABC" }));
    QVERIFY(QFileInfo(m_pref).isDir());
    QCOMPARE(contents(m_pref + u"/inside"_s), QByteArray("kept"));
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

// Root ignores permissions, so the write itself must leave a read-only pref alone.
void TestPrefs::readOnlyFileIsKept()
{
    const QByteArray old = encodePrefs(PrefsRecord { 0, 1, "old-key" });
    QVERIFY(put(m_pref, old));
    QVERIFY(QFile::setPermissions(m_pref, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(!write(PrefsRecord { 1, 0, "new" }));
    QCOMPARE(contents(m_pref).toHex(' '), old.toHex(' '));
    QVERIFY(!(QFile::permissions(m_pref) & QFileDevice::WriteOwner));
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

// A disk that fills up after a few bytes: the write fails half way, and the old record must survive.
void TestPrefs::failedWriteKeepsOldFile()
{
    const QByteArray old = encodePrefs(PrefsRecord { 0, 1, "old-key" });
    QVERIFY(put(m_pref, old));

    // A file size limit of 5 bytes makes the write fail partway. SIGXFSZ is ignored so the write
    // returns an error instead of the signal ending the process.
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 5;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = write(PrefsRecord { 1, 1, "a-much-longer-new-key" });
    // The limit and handler are restored before any check, because a failed QVERIFY returns at
    // once and would leave them set for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QCOMPARE(contents(m_pref).toHex(' '), old.toHex(' '));
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

void TestPrefs::writeIntoMissingFolderFails()
{
    const QString gone = m_dir->filePath(u"gone"_s);
    // A write into a folder that does not exist fails without creating the folder or the file.
    QVERIFY(!m_file.write(prefsPath(bytesOf(gone)), encodePrefs(PrefsRecord { 1, 0, {} })));
    QVERIFY(!QFileInfo::exists(gone));
}

// The new file takes the place of the old one with the old one's permissions.
void TestPrefs::writeKeepsPermissions()
{
    QVERIFY(put(m_pref, "old"));
    const QFile::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(m_pref, kept));
    QVERIFY(write(PrefsRecord { 1, 0, "ABC" }));
    QCOMPARE(QFile::permissions(m_pref) & ~QFile::Permissions(0x0f00), kept);
    QCOMPARE(contents(m_pref), encodePrefs(PrefsRecord { 1, 0, "ABC" }));
}

void TestPrefs::writeReplacesLinkNotTarget_data()
{
    QTest::addColumn<QString>("target"); // what pref links to, in another folder
    QTest::newRow("link to a text file") << u"text file"_s;
    QTest::newRow("link to a read-only text file") << u"read-only file"_s;
    QTest::newRow("link to a device node") << u"device"_s;
    QTest::newRow("link to a FIFO") << u"fifo"_s;
    QTest::newRow("link to a folder") << u"folder"_s;
    QTest::newRow("dangling link") << u"nothing"_s;
}

// The save's rename replaces the link itself: what it points at stays as it was.
void TestPrefs::writeReplacesLinkNotTarget()
{
    QFETCH(QString, target);
    const QString outside = m_outside->filePath(u"target"_s);
    const QByteArray text = "a text file of the player's, not a record\n";
    if (target == u"text file"_s || target == u"read-only file"_s)
        QVERIFY(put(outside, text));
    if (target == u"read-only file"_s)
        QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner));
    // Making a device node needs root, so without it the row is skipped rather than failed.
    if (target == u"device"_s && !makeDeviceNode(outside))
        QSKIP("no device node can be made here (making one needs root)");
    if (target == u"fifo"_s)
        QVERIFY(makeFifo(outside));
    if (target == u"folder"_s) {
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(put(outside + u"/inside"_s, text));
    }
    // The target's state is recorded before the link is made, so any change the write makes to it
    // would show.
    const std::optional<NodeState> before = nodeState(outside);
    QVERIFY(makeLink(outside, m_pref));

    const PrefsRecord record { 1, 1, "ABC" };
    QVERIFY(write(record));

    // After the write, pref is a regular file holding the record, so the link was replaced, not
    // followed.
    QVERIFY(isRegularFile(m_pref));
    QCOMPARE(contents(m_pref).toHex(' '), encodePrefs(record).toHex(' '));
    QCOMPARE(nodeState(outside), before);
    if (target == u"text file"_s || target == u"read-only file"_s)
        QCOMPARE(contents(outside), text);
    if (target == u"folder"_s)
        QCOMPARE(contents(outside + u"/inside"_s), text);
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

void TestPrefs::takenTemporaryNames_data()
{
    QTest::addColumn<int>("taken"); // how many names are asked for before one is free; -1: none is
    QTest::newRow("the first name is a planted link") << 1;
    QTest::newRow("the first three names are planted links") << 3;
    QTest::newRow("every name is a planted link") << -1;
}

// A link planted where the temporary file would go is never followed nor removed: the write moves on
// to another name, or gives up with the old pref whole.
void TestPrefs::takenTemporaryNames()
{
    QFETCH(int, taken);
    const QString outside = m_outside->filePath(u"target"_s);
    const QByteArray text = "kept\n";
    QVERIFY(put(outside, text));
    const QByteArray old = encodePrefs(PrefsRecord { 0, 0, "old" });
    QVERIFY(put(m_pref, old));
    const QString planted = m_pref + u".planted"_s;
    QVERIFY(makeLink(outside, planted));

    int asked = 0;
    // This PosixPrefsFile asks the lambda for each temporary name. The first taken calls, or every
    // call when taken is -1, point at the planted link, and later ones at a free name.
    PosixPrefsFile file([&](const QByteArray& path) {
        ++asked;
        return taken < 0 || asked <= taken ? path + ".planted" : path + ".free";
    });
    const PrefsRecord record { 1, 0, "new" };
    const bool written = file.write(bytesOf(m_pref), encodePrefs(record));

    // When every name is taken, the write gives up rather than use the link, and the old pref
    // stays.
    QCOMPARE(written, taken >= 0);
    QCOMPARE(contents(m_pref), written ? encodePrefs(record) : old);
    QCOMPARE(contents(outside), text);
    QCOMPARE(QFileInfo(planted).symLinkTarget(), outside);
    // The planted link stays where it was, and the free name has been renamed onto pref, so no
    // other file remains.
    QCOMPARE(strayFiles(m_dir->path()), QStringList { u"pref.planted"_s });
    if (taken >= 0)
        QCOMPARE(asked, taken + 1);
}

void TestPrefs::read_data()
{
    // Each kind is a node made at pref, or at a target in the other folder that pref links to;
    // readable says whether read returns bytes.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("missing") << u"missing"_s << false;
    QTest::newRow("a folder") << u"folder"_s << false;
    QTest::newRow("empty file") << u"empty"_s << true;
    QTest::newRow("a record") << u"record"_s << true;
    QTest::newRow("a link to a record") << u"link to record"_s << true;
    QTest::newRow("a FIFO without a writer") << u"fifo"_s << false;
    QTest::newRow("a link to a FIFO") << u"link to fifo"_s << false;
    QTest::newRow("a device node") << u"device"_s << false;
    QTest::newRow("a link to a device node") << u"link to device"_s << false;
}

// Only a regular file is read; a FIFO or a device reads as absent at once, and is left as it was.
void TestPrefs::read()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    const QByteArray record = encodePrefs(PrefsRecord { 1, 0, "XYZ" });
    const QString outside = m_outside->filePath(u"target"_s);
    if (kind == u"folder"_s)
        QVERIFY(QDir(m_dir->path()).mkdir(u"pref"_s));
    else if (kind == u"empty"_s)
        QVERIFY(put(m_pref, {}));
    else if (kind == u"record"_s)
        QVERIFY(put(m_pref, record));
    else if (kind == u"link to record"_s)
        QVERIFY(put(outside, record) && makeLink(outside, m_pref));
    else if (kind == u"fifo"_s)
        QVERIFY(makeFifo(m_pref));
    else if (kind == u"link to fifo"_s)
        QVERIFY(makeFifo(outside) && makeLink(outside, m_pref));
    else if ((kind == u"device"_s && !makeDeviceNode(m_pref))
        || (kind == u"link to device"_s && !(makeDeviceNode(outside) && makeLink(outside, m_pref))))
        QSKIP("no device node can be made here (making one needs root)");
    // The state is recorded before reading, to show that reading a FIFO or a device leaves it as
    // it was.
    const std::optional<NodeState> before = nodeState(m_pref);

    const std::optional<QByteArray> bytes = m_file.read(bytesOf(m_pref));
    QCOMPARE(bytes.has_value(), readable);
    if (bytes)
        QCOMPARE(*bytes, kind.contains(u"record"_s) ? record : QByteArray());
    QCOMPARE(nodeState(m_pref), before);
}

// QTEST_GUILESS_MAIN uses a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
