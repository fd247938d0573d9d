#pragma once

#include <QStringList>
#include <initializer_list>

// A list of texts written as plain literals.
inline QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.push_back(QString::fromUtf8(text));
    return list;
}
