#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// A game folder with the updater's folder below it, in a temporary folder that also holds a folder
// outside the game.
class GameFolder {
public:
    explicit GameFolder(const QByteArray& verTxt = "Please do not remove this line......\r\n1.0\r\n");
    // The same below parent, which must exist.
    GameFolder(const QByteArray& verTxt, const QString& parent);

    QString root() const { return m_dir.path(); }
    QString game() const { return m_dir.path() + u"/game"_s; }
    QString app() const { return game() + u"/update"_s; }
    QString outside() const { return m_dir.path() + u"/outside"_s; }
    // The updater's folder as the bytes the updater is given.
    QByteArray appPath() const;
    // The updater's staging folder, named as the updater names it.
    QString staging() const;

    // Paths are relative to the temporary folder; folders are made as needed.
    void write(const QString& path, const QByteArray& bytes) const;
    QByteArray read(const QString& path) const;
    // Every file below the temporary folder, path and bytes.
    QMap<QString, QByteArray> snapshot() const;

private:
    QTemporaryDir m_dir;
};
