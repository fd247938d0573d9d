/*
 * Drives a real Form1 window on a temporary folder. It uses the Linux file system and file
 * commands, the Sndfile reader, and an SdlSoundService whose SDL disk driver writes each run's
 * output to its own raw file, while FakePrompts collects the messages the window would show. For
 * each test function, init makes a fresh folder, sound service, output reader, prompts and window,
 * and cleanup tears them down again. The tests list a file, select it, then replace or refuse it
 * before Play. They check the single warning's two lines and, for hostile files, that a good file
 * afterwards is still heard at its own frequency.
 */
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"
#include "platform/SndfileSoundReader.h"
#include "support/SoundFiles.h"
#include "support/Tones.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The window's play on hostile sound files, swapped in for a good one after the listing, with the real file
// system and sound (SDL's disk audio driver): each gives the warning and the window goes on.
class TestForm1Sounds : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run and holds the numbered raw output files; the folder of sounds is
    // made anew for each test in init.
    QTemporaryDir m_outputs;
    std::unique_ptr<QTemporaryDir> m_dir;
    LinuxFileSystem m_fileSystem;
    LinuxFileCommands m_fileCommands;
    std::unique_ptr<SdlSoundService> m_sound;
    std::unique_ptr<tones::DiskOutput> m_output;
    std::unique_ptr<FakePrompts> m_prompts;
    SndfileSoundReader m_reader;
    std::unique_ptr<Form1> m_form;
    // Counts test runs, data rows included, so that each run writes its own output file:
    // output-1.raw, output-2.raw and so on.
    int m_run = 0;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QListView* list1() const { return m_form->findChild<QListView*>(u"List1"_s); }
    void click(const QString& button)
    {
        QTest::mouseClick(m_form->findChild<QPushButton*>(button), Qt::LeftButton);
        // Waits until the window has finished reading, so the next step does not act on a listing
        // still in progress.
        QTRY_VERIFY(!m_form->reading());
    }

    void select(const QString& name)
    {
        // Matches against the text shown in column 0, not against the file's bytes.
        const QAbstractItemModel* model = list1()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name) {
                list1()->setCurrentIndex(model->index(row, 0));
                return;
            }
        }
        QFAIL(qPrintable(u"no entry "_s + name));
    }

    void openWindow()
    {
        // The folder goes in as file-system bytes through QFile::encodeName, and load fills the
        // window before it is shown.
        m_form = std::make_unique<Form1>(
            Form1::Services { m_fileSystem, m_fileCommands, *m_sound, *m_prompts, m_reader },
            QFile::encodeName(m_dir->path()));
        m_form->load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The counter is raised before it is used, so the first run writes output-1.raw.
        const QString output = m_outputs.filePath(u"output-%1.raw"_s.arg(++m_run));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        m_sound = std::make_unique<SdlSoundService>();
        m_output = std::make_unique<tones::DiskOutput>(output);
        m_prompts = std::make_unique<FakePrompts>();
        openWindow();
    }

    void cleanup()
    {
        // The window goes first, since it was built with references to the sound service and the
        // other members.
        m_form.reset();
        m_sound.reset();
        QFile::remove(m_output->path());
        m_dir.reset();
    }

    // A Play that finds the idle output closed returns before the sound starts; a sound that no decoder
    // takes, found once the output is open, gives the same warning.
    void aSoundRefusedAfterTheOutputOpenedGivesTheWarning()
    {
        // Replaces the window and the service with one made with a 50 ms argument, then reopens
        // the window on the new service.
        m_form.reset();
        m_sound = std::make_unique<SdlSoundService>(std::chrono::milliseconds(50));
        openWindow();
        const QByteArray adpcm = soundfiles::wav({ 0x11, 2, 44100, 1024, 4 }, QByteArray(1024 * 4, '\x11'));
        QVERIFY(soundfiles::writeSparse(path(u"adpcm.wav"_s), adpcm, adpcm.size()));
        click(u"btnRefresh"_s);
        select(u"adpcm.wav"_s);
        // Waits for the output to open on the selection and then close again while idle, so the
        // Play below starts from a closed output.
        QTRY_VERIFY(m_sound->outputOpen());
        QTRY_VERIFY(!m_sound->outputOpen());
        click(u"btnPlay"_s);
        QTRY_COMPARE(m_prompts->messages.size(), 1);
        const QStringList lines = m_prompts->messages.first().text.split(u'\n');
        QCOMPARE(lines.first(), u"Error opening sound file!"_s);
        // Only the start of the reason is fixed; the decoder's own words follow it.
        QVERIFY2(lines.last().startsWith(u"The sound cannot be decoded: "_s), qPrintable(lines.last()));
    }

    void hostileSoundGivesTheWarning_data()
    {
        QTest::addColumn<int>("index");
        const QList<soundfiles::Hostile> hostile = soundfiles::hostileSounds();
        // Each row is named after its hostile entry and carries only the index, so the test
        // fetches the entry itself.
        for (int i = 0; i < hostile.size(); ++i)
            QTest::newRow(hostile[i].name) << i;
    }

    void hostileSoundGivesTheWarning()
    {
        QFETCH(int, index);
        const soundfiles::Hostile hostile = soundfiles::hostileSounds().at(index);
        // A valid tone first stands under the hostile name so the listing shows it; it is removed
        // and remade as the hostile kind only after it has been selected.
        QVERIFY(tones::writeWav(path(hostile.file), 440, 1));
        QVERIFY(tones::writeWav(path(u"good.wav"_s), 660, 10));
        click(u"btnRefresh"_s);
        select(hostile.file);
        QVERIFY(QFile::remove(path(hostile.file)));
        // QFAIL and QSKIP return from the test, so no case falls through to the next.
        switch (hostile.make(path(hostile.file))) {
        case soundfiles::Made::Yes:
            break;
        case soundfiles::Made::No:
            QFAIL("the file could not be made");
        case soundfiles::Made::WithoutSox:
            QSKIP("sox is not installed");
        case soundfiles::Made::WithoutRoot:
            QSKIP("making a device node needs root");
        }

        click(u"btnPlay"_s);
        QTRY_COMPARE(m_prompts->messages.size(), 1);
        // The fixed line first, then why.
        const QStringList lines = m_prompts->messages.first().text.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), u"Error opening sound file!"_s);
        QVERIFY(!lines.last().isEmpty());
        QCOMPARE(m_prompts->messages.first().icon, Prompts::Icon::Warning);
        // Neither the prompts nor the window may have ended the program.
        QVERIFY(!m_prompts->endedWith);
        QVERIFY(!m_form->ended());

        // The window goes on: the next sound plays.
        select(u"good.wav"_s);
        click(u"btnPlay"_s);
        // Still one message: playing the good file adds none.
        QCOMPARE(m_prompts->messages.size(), 1);
        const QByteArray output = m_output->next();
        // The output must be loud, with a peak above 1000, and within 5 percent of 660 Hz, that is
        // between 627 and 693 Hz.
        QVERIFY2(tones::peakOf(output) > 1000, "the output is silent");
        QVERIFY(std::abs(tones::frequencyOf(output) - 660) < 660 * 0.05);
    }
};

QTEST_MAIN(TestForm1Sounds)
#include "tst_form1sounds.moc"
