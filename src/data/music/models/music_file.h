// One chart of the personal library as the screens see it: the row of
// `files` without its content.
#pragma once

#include "core/util/display_text.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class MusicFileMeta {
    Q_GADGET
    QML_VALUE_TYPE(musicFileMeta)
    Q_PROPERTY(qint64 id READ id CONSTANT FINAL)
    // The name came from a file: QML reads it in its display form
    // (core/util/display_text.h).
    Q_PROPERTY(QString name READ shownName CONSTANT FINAL)
    Q_PROPERTY(QString mime READ mime CONSTANT FINAL)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT FINAL)
    Q_PROPERTY(QDateTime lastOpenedAt READ lastOpenedAt CONSTANT FINAL)
    Q_PROPERTY(bool wasOpened READ wasOpened CONSTANT FINAL)
public:
    MusicFileMeta() = default;
    // `lastOpenedAt` invalid means never opened; `mime` empty with hasMime false means null.
    MusicFileMeta(qint64 id, QString name, std::optional<QString> mime, QDateTime createdAt,
                  QDateTime lastOpenedAt);

    // Reads "id", "name", "mime", "created_at" and "last_opened_at"; throws
    // RowTypeError when a value has another type.
    static MusicFileMeta fromRow(const QVariantMap &row);

    qint64 id() const { return m_id; }
    QString name() const { return m_name; }
    QString shownName() const { return displayText(m_name); }
    QString mime() const { return m_mime.value_or(QString()); }
    bool hasMime() const { return m_mime.has_value(); }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime lastOpenedAt() const { return m_lastOpenedAt; }
    bool wasOpened() const { return m_lastOpenedAt.isValid(); }

    friend bool operator==(const MusicFileMeta &a, const MusicFileMeta &b) = default;

private:
    qint64 m_id = 0;
    QString m_name;
    std::optional<QString> m_mime;
    QDateTime m_createdAt;
    QDateTime m_lastOpenedAt;
};

using MusicFileList = QList<MusicFileMeta>;
Q_DECLARE_METATYPE(MusicFileMeta)
