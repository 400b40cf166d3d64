// What the home screen shows: one closed family of states. `kind` says which
// member it is; only that member's fields are meaningful.
#pragma once

#include "data/music/models/music_file.h"
#include "data/music/models/setlist.h"

#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class HomeViewState {
    Q_GADGET
    QML_VALUE_TYPE(homeViewState)
    Q_PROPERTY(Kind kind READ kind CONSTANT FINAL)
    Q_PROPERTY(QString message READ message CONSTANT FINAL)
    Q_PROPERTY(MusicFileMeta meta READ meta CONSTANT FINAL)
    Q_PROPERTY(SetlistWithFiles setlistWithFiles READ setlistWithFiles CONSTANT FINAL)
    Q_PROPERTY(Setlist setlist READ setlist CONSTANT FINAL)
    Q_PROPERTY(QList<qint64> fileIds READ fileIds CONSTANT FINAL)
    Q_PROPERTY(bool hasContent READ hasContent CONSTANT FINAL)
public:
    enum Kind { Initial, Loading, Empty, Error, Content, SetlistContent, SetlistEmpty };
    Q_ENUM(Kind)

    HomeViewState() = default;
    static HomeViewState initial() { return HomeViewState(); }
    static HomeViewState loading();
    static HomeViewState empty();
    static HomeViewState error(QString message);
    static HomeViewState content(MusicFileMeta meta, QByteArray bytes);
    static HomeViewState setlistContent(SetlistWithFiles setlist, QList<qint64> fileIds);
    static HomeViewState setlistEmpty(Setlist setlist);

    Kind kind() const { return m_kind; }
    // HomeError
    const QString &message() const { return m_message; }
    // HomeContent
    const MusicFileMeta &meta() const { return m_meta; }
    const QByteArray &bytes() const { return m_bytes; }
    // HomeSetlistContent
    const SetlistWithFiles &setlistWithFiles() const { return m_setlistWithFiles; }
    const QList<qint64> &fileIds() const { return m_fileIds; }
    // The open setlist's record: HomeSetlistContent and HomeSetlistEmpty.
    const Setlist &setlist() const { return m_setlist; }

    bool hasContent() const { return m_kind == Content || m_kind == SetlistContent; }
    // The chart on screen, if any, when the reader stands at `index` (the
    // reader's position holds it; a single chart ignores it).
    std::optional<qint64> currentFileId(int index) const;

private:
    Kind m_kind = Initial;
    QString m_message;
    MusicFileMeta m_meta;
    QByteArray m_bytes;
    SetlistWithFiles m_setlistWithFiles;
    Setlist m_setlist;
    QList<qint64> m_fileIds;
};

Q_DECLARE_METATYPE(HomeViewState)
