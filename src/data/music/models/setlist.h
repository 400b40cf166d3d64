// The personal setlists as the screens see them: a setlist, its entries, and
// an entry joined with the name of the chart it shows.
#pragma once

#include "core/util/display_text.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Setlist {
    Q_GADGET
    QML_VALUE_TYPE(setlist)
    Q_PROPERTY(qint64 id READ id CONSTANT FINAL)
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT FINAL)
    Q_PROPERTY(QDateTime lastOpenedAt READ lastOpenedAt CONSTANT FINAL)
    Q_PROPERTY(bool wasOpened READ wasOpened CONSTANT FINAL)
public:
    Setlist() = default;
    Setlist(qint64 id, QString name, QDateTime createdAt, QDateTime lastOpenedAt);

    // Reads "id", "name", "created_at" and "last_opened_at"; throws RowTypeError.
    static Setlist fromRow(const QVariantMap &row);

    qint64 id() const { return m_id; }
    QString name() const { return m_name; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime lastOpenedAt() const { return m_lastOpenedAt; }
    bool wasOpened() const { return m_lastOpenedAt.isValid(); }

    friend bool operator==(const Setlist &a, const Setlist &b) = default;

private:
    qint64 m_id = 0;
    QString m_name;
    QDateTime m_createdAt;
    QDateTime m_lastOpenedAt;
};

class SetlistItem {
    Q_GADGET
    QML_VALUE_TYPE(setlistItem)
    Q_PROPERTY(qint64 id READ id CONSTANT FINAL)
    Q_PROPERTY(qint64 fileId READ fileId CONSTANT FINAL)
public:
    SetlistItem() = default;
    SetlistItem(qint64 id, qint64 fileId) : m_id(id), m_fileId(fileId) {}

    qint64 id() const { return m_id; }
    qint64 fileId() const { return m_fileId; }

    friend bool operator==(const SetlistItem &a, const SetlistItem &b) = default;

private:
    qint64 m_id = 0;
    qint64 m_fileId = 0;
};

class SetlistFileItem {
    Q_GADGET
    QML_VALUE_TYPE(setlistFileItem)
    Q_PROPERTY(SetlistItem item READ item CONSTANT FINAL)
    Q_PROPERTY(qint64 itemId READ itemId CONSTANT FINAL)
    Q_PROPERTY(qint64 fileId READ fileId CONSTANT FINAL)
    // A file's name, in its display form for QML (core/util/display_text.h).
    Q_PROPERTY(QString fileName READ shownFileName CONSTANT FINAL)
public:
    SetlistFileItem() = default;
    SetlistFileItem(SetlistItem item, QString fileName) : m_item(item), m_fileName(std::move(fileName)) {}

    // Requires "item_id", "setlist_id", "file_id" and "order_index" as integers,
    // "file_name" as text and "mime" as text or null; keeps the entry id, the
    // file id and the file name. Throws RowTypeError.
    static SetlistFileItem fromRow(const QVariantMap &row);

    SetlistItem item() const { return m_item; }
    qint64 itemId() const { return m_item.id(); }
    qint64 fileId() const { return m_item.fileId(); }
    QString fileName() const { return m_fileName; }
    QString shownFileName() const { return displayText(m_fileName); }

    friend bool operator==(const SetlistFileItem &a, const SetlistFileItem &b) = default;

private:
    SetlistItem m_item;
    QString m_fileName;
};

class SetlistWithFiles {
    Q_GADGET
    QML_VALUE_TYPE(setlistWithFiles)
    Q_PROPERTY(Setlist setlist READ setlist CONSTANT FINAL)
    Q_PROPERTY(QList<SetlistFileItem> files READ files CONSTANT FINAL)
public:
    SetlistWithFiles() = default;
    SetlistWithFiles(Setlist setlist, QList<SetlistFileItem> files)
        : m_setlist(std::move(setlist)), m_files(std::move(files))
    {
    }

    Setlist setlist() const { return m_setlist; }
    QList<SetlistFileItem> files() const { return m_files; }

    friend bool operator==(const SetlistWithFiles &a, const SetlistWithFiles &b) = default;

private:
    Setlist m_setlist;
    QList<SetlistFileItem> m_files;
};

using SetlistList = QList<Setlist>;
Q_DECLARE_METATYPE(Setlist)
Q_DECLARE_METATYPE(SetlistItem)
Q_DECLARE_METATYPE(SetlistFileItem)
Q_DECLARE_METATYPE(SetlistWithFiles)
