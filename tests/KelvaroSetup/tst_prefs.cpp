#include "core/Prefs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PrefsRecord)

namespace {

// Files in the folder other than `pref` itself: a write must leave no temporary file behind.
QStringList strayFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(u"pref"_s);
    return names;
}

} // namespace

class TestPrefs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void writeReplacesWhole_data();
    void writeReplacesWhole();
    void writeOntoFolderFails();
    void readOnlyFileIsKept();
    void failedWriteKeepsOldFile();
    void writeIntoMissingFolderFails();
    void read_data();
    void read();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_pref;
};

void TestPrefs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pref = prefsPath(m_dir->path());
}

void TestPrefs::encode_data()
{
    QTest::addColumn<PrefsRecord>("record");
    QTest::addColumn<QByteArray>("bytes");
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
    QCOMPARE(decodePrefs(bytes), record);
}

void TestPrefs::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PrefsRecord>("record");
    QTest::newRow("empty file") << QByteArray() << PrefsRecord {};
    QTest::newRow("3 bytes: no field") << hex("010000") << PrefsRecord {};
    QTest::newRow("4 bytes: language only") << hex("01000000") << PrefsRecord { 1, 0, {} };
    QTest::newRow("7 bytes: vsync cut short") << hex("01000000 010000") << PrefsRecord { 1, 0, {} };
    QTest::newRow("8 bytes: no key length") << hex("00000000 01000000") << PrefsRecord { 0, 1, {} };
    QTest::newRow("12 bytes, key length 3, no key")
        << hex("01000000 01000000 03000000") << PrefsRecord { 1, 1, {} };
    QTest::newRow("key cut short") << hex("01000000 01000000 03000000 4142") << PrefsRecord { 1, 1, {} };
    QTest::newRow("language 2 and vsync 7 kept as read")
        << hex("02000000 07000000 00000000") << PrefsRecord { 2, 7, {} };
    QTest::newRow("negative language") << hex("ffffffff 00000000 00000000") << PrefsRecord { -1, 0, {} };
    QTest::newRow("negative key length")
        << hex("01000000 00000000 ffffffff 414243") << PrefsRecord { 1, 0, {} };
    QTest::newRow("bytes after the key ignored")
        << hex("01000000 01000000 02000000 41424344") << PrefsRecord { 1, 1, "AB" };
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

void TestPrefs::writeReplacesWhole_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<PrefsRecord>("record");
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
    QVERIFY(writePrefsFile(m_pref, record));
    QCOMPARE(contents(m_pref).toHex(' '), encodePrefs(record).toHex(' '));
    QCOMPARE(QFileInfo(m_pref).size(), 12 + record.deviceKey.size());
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

void TestPrefs::writeOntoFolderFails()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"pref"_s));
    QVERIFY(put(m_pref + u"/inside"_s, "kept"));
    QVERIFY(!writePrefsFile(m_pref, PrefsRecord { 1, 1, "ABC" }));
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
    QVERIFY(!writePrefsFile(m_pref, PrefsRecord { 1, 0, "new" }));
    QCOMPARE(contents(m_pref).toHex(' '), old.toHex(' '));
    QVERIFY(!(QFile::permissions(m_pref) & QFileDevice::WriteOwner));
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

// A disk that fills up after a few bytes: the write fails half way, and the old record must survive.
void TestPrefs::failedWriteKeepsOldFile()
{
    const QByteArray old = encodePrefs(PrefsRecord { 0, 1, "old-key" });
    QVERIFY(put(m_pref, old));

    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 5;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writePrefsFile(m_pref, PrefsRecord { 1, 1, "a-much-longer-new-key" });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QCOMPARE(contents(m_pref).toHex(' '), old.toHex(' '));
    QCOMPARE(strayFiles(m_dir->path()), QStringList());
}

void TestPrefs::writeIntoMissingFolderFails()
{
    QVERIFY(!writePrefsFile(prefsPath(m_dir->filePath(u"gone"_s)), PrefsRecord { 1, 0, {} }));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"gone"_s)));
}

void TestPrefs::read_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("missing") << u"missing"_s << false;
    QTest::newRow("a folder") << u"folder"_s << false;
    QTest::newRow("empty file") << u"empty"_s << true;
    QTest::newRow("a record") << u"record"_s << true;
}

void TestPrefs::read()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    const QByteArray record = encodePrefs(PrefsRecord { 1, 0, "XYZ" });
    if (kind == u"folder"_s)
        QVERIFY(QDir(m_dir->path()).mkdir(u"pref"_s));
    else if (kind == u"empty"_s)
        QVERIFY(put(m_pref, {}));
    else if (kind == u"record"_s)
        QVERIFY(put(m_pref, record));

    const std::optional<QByteArray> bytes = readPrefsFile(m_pref);
    QCOMPARE(bytes.has_value(), readable);
    if (bytes)
        QCOMPARE(*bytes, kind == u"record"_s ? record : QByteArray());
}

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
