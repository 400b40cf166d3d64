/*
 * Serves charts to views by row and role, and turns a replacement list into row changes.
 * setFiles() handles the case of an empty side itself and otherwise leaves the work to
 * syncListModelRows, keyed by chart id. The count is announced after the rows have settled, so a
 * listener reads the new value.
 */
#include "data/music/models/music_file_list_model.h"

#include "core/util/display_text.h"
#include "core/util/keyed_rows.h"

MusicFileListModel::MusicFileListModel(QObject *parent) : QAbstractListModel(parent) {}

int MusicFileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant MusicFileListModel::data(const QModelIndex &index, int role) const
{
    // Turns away an index that is out of range, nested or from another model, because at() below
    // requires a valid position.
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
    // With one side empty no row can be kept, so the whole range goes or comes: three charts
    // replaced by none remove rows 0 to 2. Two empty lists emit nothing.
    if (m_files.isEmpty() || files.isEmpty()) {
        if (!m_files.isEmpty()) {
            beginRemoveRows({}, 0, count() - 1);
            m_files.clear();
            endRemoveRows();
        }
        if (!files.isEmpty()) {
            // The last row is inclusive, and the size has to be read before the move takes the
            // contents of `files`.
            beginInsertRows({}, 0, int(files.size()) - 1);
            m_files = std::move(files);
            endInsertRows();
        }
        if (count() != before)
            Q_EMIT countChanged();
        return;
    }

    // Rows that went are removed, a chart already listed moves into place, a
    // new one is inserted, one whose record changed says so.
    syncListModelRows(*this, m_files, files, [](const MusicFileMeta &file) { return file.id(); });
    if (count() != before)
        Q_EMIT countChanged();
}

MusicFileMeta MusicFileListModel::at(int row) const
{
    // A row out of range gives a default chart, with id 0, instead of an error.
    return row >= 0 && row < count() ? m_files.at(row) : MusicFileMeta();
}

int MusicFileListModel::indexOfId(qint64 fileId) const
{
    for (int i = 0; i < count(); ++i)
        if (m_files.at(i).id() == fileId)
            return i;
    return -1;
}
