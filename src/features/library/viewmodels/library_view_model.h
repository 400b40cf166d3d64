// State of the library page in the personal context: the charts of the
// current account context, searched and sorted through a proxy over the
// repository's one list, a multi-selection, and the
// import of picked PDFs and pictures. It borrows the scope's repositories and
// never disposes them.
#pragma once

#include "core/models/id_selection.h"
#include "core/models/item_sort.h"
#include "core/models/screen_kind.h"
#include "core/models/name_filter_proxy_model.h"
#include "data/music/models/music_file.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class MusicRepository;
class SetlistRepository;

struct RejectedFile {
    Q_GADGET
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT FINAL)
    Q_PROPERTY(QString reason MEMBER reason CONSTANT FINAL)
public:
    QString fileName;
    QString reason;
    friend bool operator==(const RejectedFile &, const RejectedFile &) = default;
};

struct PdfImportResult {
    QList<qint64> addedIds;
    QList<RejectedFile> rejected;
};

class LibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MusicRepository *musicRepository READ musicRepository WRITE setMusicRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(SetlistRepository *setlistRepository READ setlistRepository WRITE setSetlistRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged FINAL)
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged FINAL)
    // The charts the page lists: the repository's, filtered and sorted.
    Q_PROPERTY(NameFilterProxyModel *filteredModel READ filteredModel CONSTANT FINAL)
    Q_PROPERTY(QVariantList selectedIds READ selectedIdsVariant NOTIFY selectedIdsChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedIdsChanged FINAL)
    // Picked files are being added (not while a file dialog is open).
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged FINAL)
    // Progress of the newest running import: files done of files picked, and
    // the name of the file being read, checked or stored.
    Q_PROPERTY(int importDone READ importDone NOTIFY importProgressChanged FINAL)
    Q_PROPERTY(int importTotal READ importTotal NOTIFY importProgressChanged FINAL)
    Q_PROPERTY(QString importFileName READ importFileName NOTIFY importProgressChanged FINAL)
public:
    explicit LibraryViewModel(QObject *parent = nullptr);
    LibraryViewModel(MusicRepository *music, SetlistRepository *setlists, QObject *parent = nullptr);

    MusicRepository *musicRepository() const { return m_music; }
    void setMusicRepository(MusicRepository *repo);
    SetlistRepository *setlistRepository() const { return m_setlists; }
    void setSetlistRepository(SetlistRepository *repo);

    ScreenKind::Kind state() const { return m_state; }
    QString errorMessage() const { return m_error; }
    // The repository's charts (newest first); empty unless Content.
    MusicFileList files() const;
    // The shown charts in their order; empty unless Content.
    MusicFileList filteredFiles() const;
    NameFilterProxyModel *filteredModel() const { return m_filtered; }
    QString searchQuery() const { return m_filtered->query(); }
    ItemSort sort() const { return ItemSort(m_filtered->sortValue()); }
    int sortValue() const { return m_filtered->sortValue(); }
    const QList<qint64> &selectedIds() const { return m_selected.ids(); }
    QVariantList selectedIdsVariant() const { return m_selected.toVariantList(); }
    int selectedCount() const { return m_selected.count(); }
    bool importing() const { return m_importing > 0; }
    int importDone() const { return m_progress.done; }
    int importTotal() const { return m_progress.total; }
    QString importFileName() const { return m_progress.fileName; }

    QCoro::Task<> refresh();
    Q_INVOKABLE void setQuery(const QString &text);
    void setSort(ItemSort sort);
    void setSortValue(int sort) { setSort(ItemSort(sort)); }
    Q_INVOKABLE void toggleSelection(qint64 id);
    Q_INVOKABLE void clearSelection();

    QCoro::Task<QByteArray> openAndGetBytes(MusicFileMeta file);
    QCoro::Task<> renameFile(qint64 id, QString name);
    QCoro::Task<> deleteFile(qint64 id);
    QCoro::Task<> deleteSelected();
    QCoro::Task<PdfImportResult> pickAndAddPdfs();
    QCoro::Task<> addFilesToSetlists(QList<qint64> fileIds, QList<qint64> setlistIds);

    // The page's entry points: each runs the flow and reports its outcome
    // through a signal; nothing escapes to QML.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void open(qint64 id);
    Q_INVOKABLE void rename(qint64 id, const QString &currentName, const QString &typed);
    Q_INVOKABLE void remove(qint64 id);
    Q_INVOKABLE void removeSelected();
    Q_INVOKABLE void importFiles();
    Q_INVOKABLE void addToSetlists(const QVariantList &fileIds, const QVariantList &setlistIds);

    static const QStringList &importExtensions();

Q_SIGNALS:
    void repositoriesChanged();
    void stateChanged();
    void searchQueryChanged();
    void sortChanged();
    void selectedIdsChanged();
    void importingChanged();
    void importProgressChanged();
    // Flow outcomes for the page.
    void opened(qint64 id);
    void removedSelection();
    // `rejected` holds maps {fileName, reason}; `addedIds` the new chart ids.
    void importFinished(const QVariantList &addedIds, const QVariantList &rejected);
    void addedToSetlists(int setlistCount);
    // A failed action: the text to show in a notice (already logged).
    void failed(const QString &message);

private:
    void setState(ScreenKind::Kind kind, QString error = {});
    void showStored();
    void publishStored();
    QCoro::Task<> _open(qint64 id);
    QCoro::Task<> _rename(qint64 id, QString name);
    QCoro::Task<> _remove(qint64 id);
    QCoro::Task<> _removeSelected();
    QCoro::Task<> _import();
    QCoro::Task<> _addToSetlists(QList<qint64> fileIds, QList<qint64> setlistIds);
    void reportFailure(const QString &what, std::exception_ptr error);
    void setProgress(quint64 import, int done, int total, const QString &fileName);
    MusicRepository &music() const;

    QPointer<MusicRepository> m_music;
    QPointer<SetlistRepository> m_setlists;
    NameFilterProxyModel *m_filtered;
    ScreenKind::Kind m_state = ScreenKind::Initial;
    QString m_error;
    IdSelection m_selected;
    int m_importing = 0;
    struct Progress {
        int done = 0;
        int total = 0;
        QString fileName;
    } m_progress;
    quint64 m_importGeneration = 0;
    quint64 m_refreshGeneration = 0;
};
