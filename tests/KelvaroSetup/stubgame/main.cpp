// A stand-in for the game: it reads `pref` from its working directory and shows what it found. With
// KELVARO_STUBGAME_RECORD set it writes its working directory and the bytes of `pref` to that file
// instead (the directory's path as the system's bytes, a newline, the bytes of pref in hex) and exits.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>
#include <QtEndian>

#include <climits>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

qint32 intAt(const QByteArray& bytes, int offset)
{
    return bytes.size() >= offset + 4 ? qFromLittleEndian<qint32>(bytes.constData() + offset) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QFile pref(u"pref"_s);
    const bool found = pref.open(QIODevice::ReadOnly);
    const QByteArray bytes = found ? pref.readAll() : QByteArray();

    const QString record = qEnvironmentVariable("KELVARO_STUBGAME_RECORD");
    if (!record.isEmpty()) {
        QSaveFile out(record);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        char folder[PATH_MAX];
        if (!::getcwd(folder, sizeof folder))
            return 1;
        out.write(QByteArray(folder) + '\n' + bytes.toHex() + '\n');
        return out.commit() ? 0 : 1;
    }

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Kelvaro Emberfold"_s);
    auto* layout = new QVBoxLayout(&window);
    const qint32 length = intAt(bytes, 8);
    const QByteArray key = length > 0 ? bytes.mid(12, length) : QByteArray();
    QString text;
    if (!found) {
        text = u"No pref file in %1"_s.arg(QDir::currentPath());
    } else {
        const bool complete = bytes.size() == 12 + qMax(0, length);
        text = u"Read pref from %1\n\nLanguage: %2\nVSync: %3\nAdapter key: %4\n\n%5 bytes%6"_s
                   .arg(QDir::currentPath(), intAt(bytes, 0) != 0 ? u"Bulgarian"_s : u"English"_s,
                       intAt(bytes, 4) != 0 ? u"on"_s : u"off"_s,
                       key.isEmpty() ? u"(none)"_s : QString::fromLatin1(key))
                   .arg(bytes.size())
                   .arg(complete ? QString() : u", incomplete"_s);
    }
    auto* label = new QLabel(text, &window);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    window.resize(420, 180);
    window.show();
    return app.exec();
}
