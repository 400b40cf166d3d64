// State of the setlist editor: one personal setlist's running order beside a
// source of charts (the library's PDF charts, or the entries of another
// setlist). Every change is written at once; writes run one after another in
// the order they were asked for, and once none is left the entries are read
// again, so that the list never shows an order that was not stored. A failed
// write is logged, reported through failed() and followed by that re-read.
#pragma once

#include "core/models/name_filter_proxy_model.h"
#include "core/models/screen_kind.h"
#include "data/music/models/music_file.h"
#include "data/music/models/setlist.h"
#include "data/music/models/setlist_entries_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class MusicRepository;
class SerialQueue;
class SetlistRepository;

class SetlistEditorViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SetlistRepository *setlistRepository READ setlistRepository WRITE setSetlistRepository NOTIFY inputsChanged FINAL)
    Q_PROPERTY(MusicRepository *musicRepository READ musicRepository WRITE setMusicRepository NOTIFY inputsChanged FINAL)
    Q_PROPERTY(qint64 setlistId READ setlistId WRITE setSetlistId NOTIFY inputsChanged FINAL)
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString setlistName READ setlistName NOTIFY stateChanged FINAL)
    // The running order on screen.
    Q_PROPERTY(SetlistEntriesModel *entries READ entries CONSTANT FINAL)
    Q_PROPERTY(QString libraryQuery READ libraryQuery NOTIFY libraryQueryChanged FINAL)
    // The library's PDF charts, filtered by the search text (newest first).
    Q_PROPERTY(NameFilterProxyModel *filteredLibrary READ filteredLibraryModel CONSTANT FINAL)
    // -1 while the source is the library.
    Q_PROPERTY(qint64 leftSetlistId READ leftSetlistId NOTIFY leftSetlistChanged FINAL)
    Q_PROPERTY(SetlistEntriesModel *leftSetlistItems READ leftSetlistItemsModel CONSTANT FINAL)
    Q_PROPERTY(NameFilterProxyModel *filteredLeftSetlistItems READ filteredLeftModel CONSTANT FINAL)
    // The sources other than the library: [{label, value}] with "Library"
    // (value -1) first, then every other setlist, newest first.
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions NOTIFY sourceOptionsChanged FINAL)
    Q_PROPERTY(bool hasOtherSetlists READ hasOtherSetlists NOTIFY sourceOptionsChanged FINAL)
    Q_PROPERTY(bool writing READ writing NOTIFY writingChanged FINAL)
public:

    explicit SetlistEditorViewModel(QObject *parent = nullptr);
    SetlistEditorViewModel(qint64 setlistId, SetlistRepository *setlists, MusicRepository *music,
                           QObject *parent = nullptr);

    SetlistRepository *setlistRepository() const { return m_setlists; }
    void setSetlistRepository(SetlistRepository *repo);
    MusicRepository *musicRepository() const { return m_music; }
    void setMusicRepository(MusicRepository *repo);
    qint64 setlistId() const { return m_setlistId; }
    void setSetlistId(qint64 id);

    ScreenKind::Kind state() const { return m_state; }
    QString errorMessage() const { return m_error; }
    const Setlist &setlist() const { return m_setlist; }
    QString setlistName() const { return m_setlist.name(); }
    SetlistEntriesModel *entries() const { return m_entries; }
    const QList<SetlistFileItem> &items() const { return m_entries->items(); }
    QString libraryQuery() const { return m_libraryFiltered->query(); }
    NameFilterProxyModel *filteredLibraryModel() const { return m_libraryFiltered; }
    // The shown library charts; empty unless Content.
    QList<MusicFileMeta> filteredLibrary() const;
    qint64 leftSetlistId() const { return m_leftId; }
    SetlistEntriesModel *leftSetlistItemsModel() const { return m_left; }
    NameFilterProxyModel *filteredLeftModel() const { return m_leftFiltered; }
    const QList<SetlistFileItem> &leftSetlistItems() const { return m_left->items(); }
    // Empty while the source is the library.
    QList<SetlistFileItem> filteredLeftSetlistItems() const;
    QVariantList sourceOptions() const { return m_sourceOptions; }
    bool hasOtherSetlists() const { return m_sourceOptions.size() > 1; }
    bool writing() const;

    QCoro::Task<> load();
    Q_INVOKABLE void startLoad();
    // These three act only while Content; their writes are queued.
    Q_INVOKABLE void addFile(qint64 fileId);
    Q_INVOKABLE void removeItem(qint64 itemId);
    // `to` is the entry's final index once it has left `from`.
    Q_INVOKABLE void reorder(int from, int to);
    // -1 shows the library.
    Q_INVOKABLE void selectLeftSetlist(qint64 setlistId);
    Q_INVOKABLE void setQuery(const QString &text);

    // Completes once every write asked for so far is done and re-read.
    QCoro::Task<> settled();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    void libraryQueryChanged();
    void leftSetlistChanged();
    void sourceOptionsChanged();
    void writingChanged();
    // A failed write or read: the text for a notice (already logged).
    void failed(const QString &message);
    void writesSettled();

private:
    struct Write {
        QString what;
        QString notice;
        std::function<QCoro::Task<>()> run;
    };

    void setState(ScreenKind::Kind kind, QString error = {});
    void enqueue(Write write);
    QCoro::Task<> runWrite(Write write);
    QCoro::Task<> rereadEntries();
    QCoro::Task<> loadLeft(qint64 setlistId, quint64 generation);
    void rebuildSourceOptions();
    void report(const QString &what, const QString &notice, std::exception_ptr error);

    QPointer<SetlistRepository> m_setlists;
    QPointer<MusicRepository> m_music;
    qint64 m_setlistId = 0;
    ScreenKind::Kind m_state = ScreenKind::Loading;
    QString m_error;
    Setlist m_setlist;
    SetlistEntriesModel *m_entries;
    NameFilterProxyModel *m_libraryFiltered;
    qint64 m_leftId = -1;
    SetlistEntriesModel *m_left;
    NameFilterProxyModel *m_leftFiltered;
    QVariantList m_sourceOptions;
    SerialQueue *m_writes;
    quint64 m_loadGeneration = 0;
    quint64 m_leftGeneration = 0;
};
