#include "data/music/models/music_file_list_model.h"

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
        return file.name();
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
    beginResetModel();
    m_files = std::move(files);
    endResetModel();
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
