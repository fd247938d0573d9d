#pragma once

#include <QByteArray>

#include <optional>

// The folder of the running executable as the bytes the kernel names it by (/proc/self/exe), without a
// trailing separator ("/" at the root); nothing when the kernel does not say. No byte is decoded, so a
// folder whose name is not UTF-8 is still found, whatever name or link the program was started by.
std::optional<QByteArray> programFolder();

// The folder part of an executable's path as /proc/self/exe gives it; nothing for a path that is not
// absolute.
std::optional<QByteArray> folderOfExecutable(const QByteArray& executable);
