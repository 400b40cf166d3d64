// A list of charts for QML views. Repositories publish whole new lists; the
// model turns each into the rows that went, came, moved or changed, so that
// a view keeps its place (a list scrolled down stays there after a delete).
#pragma once

#include "data/music/models/music_file.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class MusicFileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists come from repositories and view models")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role { FileIdRole = Qt::UserRole + 1, NameRole, MimeRole, CreatedAtRole, LastOpenedAtRole, MetaRole };
    Q_ENUM(Role)

    explicit MusicFileListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_files.size()); }
    const MusicFileList &files() const { return m_files; }
    // Rows are matched by chart id.
    void setFiles(MusicFileList files);
    Q_INVOKABLE MusicFileMeta at(int row) const;
    Q_INVOKABLE int indexOfId(qint64 fileId) const;

Q_SIGNALS:
    void countChanged();

private:
    // Its steps change the rows inside the model's begin/end calls.
    template <typename, typename>
    friend struct ListModelRowSteps;
    MusicFileList m_files;
};
