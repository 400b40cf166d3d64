#include "data/music/models/music_file_list_model.h"

#include "core/util/display_text.h"

#include <QSet>

MusicFileListModel::MusicFileListModel(QObject *parent) : QAbstractListModel(parent) {}

int MusicFileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant MusicFileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MusicFileMeta &file = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return displayText(file.name()); // a file's name
    case FileIdRole:
        return file.id();
    case MimeRole:
        return file.mime();
    case CreatedAtRole:
        return file.createdAt();
    case LastOpenedAtRole:
        return file.lastOpenedAt();
    case MetaRole:
        return QVariant::fromValue(file);
    default:
        return {};
    }
}

QHash<int, QByteArray> MusicFileListModel::roleNames() const
{
    return {{FileIdRole, "fileId"},       {NameRole, "name"},           {MimeRole, "mime"},
            {CreatedAtRole, "createdAt"}, {LastOpenedAtRole, "lastOpenedAt"}, {MetaRole, "meta"}};
}

void MusicFileListModel::setFiles(MusicFileList files)
{
    const int before = count();
    if (m_files.isEmpty() || files.isEmpty()) {
        if (!m_files.isEmpty()) {
            beginRemoveRows({}, 0, count() - 1);
            m_files.clear();
            endRemoveRows();
        }
        if (!files.isEmpty()) {
            beginInsertRows({}, 0, int(files.size()) - 1);
            m_files = std::move(files);
            endInsertRows();
        }
        if (count() != before)
            Q_EMIT countChanged();
        return;
    }

    // The rows that went, in runs from the end.
    QSet<qint64> kept;
    for (const MusicFileMeta &f : files)
        kept.insert(f.id());
    for (int i = count() - 1; i >= 0;) {
        if (kept.contains(m_files.at(i).id())) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !kept.contains(m_files.at(i).id()))
            --i;
        beginRemoveRows({}, i + 1, last);
        m_files.remove(i + 1, last - i);
        endRemoveRows();
    }
    // Then row by row in the new order: a chart already listed moves into
    // place, a new one is inserted, one whose record changed says so.
    for (int i = 0; i < files.size(); ++i) {
        const MusicFileMeta &wanted = files.at(i);
        if (i >= count() || m_files.at(i).id() != wanted.id()) {
            int from = -1;
            for (int j = i + 1; j < count() && from < 0; ++j) {
                if (m_files.at(j).id() == wanted.id())
                    from = j;
            }
            if (from >= 0) {
                beginMoveRows({}, from, from, {}, i);
                m_files.move(from, i);
                endMoveRows();
            } else {
                beginInsertRows({}, i, i);
                m_files.insert(i, wanted);
                endInsertRows();
                continue;
            }
        }
        if (!(m_files.at(i) == wanted)) {
            m_files[i] = wanted;
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    // Only a list that named a chart twice leaves rows over.
    if (count() > files.size()) {
        beginRemoveRows({}, int(files.size()), count() - 1);
        m_files.resize(files.size());
        endRemoveRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

MusicFileMeta MusicFileListModel::at(int row) const
{
    return row >= 0 && row < count() ? m_files.at(row) : MusicFileMeta();
}

int MusicFileListModel::indexOfId(qint64 fileId) const
{
    for (int i = 0; i < count(); ++i)
        if (m_files.at(i).id() == fileId)
            return i;
    return -1;
}
