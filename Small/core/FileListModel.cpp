#include "core/FileListModel.h"

#include <algorithm>

namespace {

// Case folding one UTF-16 unit, with a fast path for ASCII, which most file names are.
inline char16_t folded(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    return QChar(c).toCaseFolded().unicode();
}

// Alphabetical regardless of case; names equal but for case in code order.
bool lessIgnoringCase(const QString& a, const QString& b)
{
    const char16_t* x = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* y = reinterpret_cast<const char16_t*>(b.constData());
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (x[i] == y[i])
            continue;
        const char16_t fx = folded(x[i]);
        const char16_t fy = folded(y[i]);
        if (fx != fy)
            return fx < fy;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace

void sortNamesIgnoringCase(QStringList& names)
{
    std::sort(names.begin(), names.end(), lessIgnoringCase);
}

void FileListModel::setNames(QStringList names)
{
    sortNamesIgnoringCase(names);
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

QString FileListModel::entry(int row) const
{
    if (row < 0 || row >= m_names.size())
        return {};
    return m_names.at(row);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_names.size())
        return {};
    return m_names.at(index.row());
}
