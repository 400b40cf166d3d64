// The state of the title editor's grid: the part cards and the tray over one
// TitleAssembly, the files that come in (dropped from the desktop or picked),
// their conversion into PDFs, the automatic placement with its short flight
// from the tray to the card, and the save bar. The grid makes no server call:
// saving and showing a server file are the title page's callbacks.
#pragma once

#include "features/ensemble/import/title_assembly.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <functional>
#include <memory>

class Completion;
class PdfDocumentRef;
Q_MOC_INCLUDE("features/home/pdf/pdf_document_ref.h")

// One upload handed to the page's save: the staged file's bytes and name,
// its part, and the id of the imported file it came from (so that a file
// staged onto the same part while the save runs stays pending).
struct CommitUpload {
    QByteArray bytes;
    QString filename;
    QString partId;
    QString fileId;
};

using TitleCommit = std::function<QCoro::Task<>(QList<CommitUpload>, QStringList, QList<PendingTacet>)>;

// A name of at most 48 UTF-16 code units stays whole; a longer one keeps its
// first 23 and last 24 around "…".
QString middleEllipsis(const QString &name);

// The eight file types the title editor takes, by extension (lower case).
const QStringList &titleImportExtensions();

// One row per part of the title, in ensemble part order; every row changes
// together whenever the assembly or the tray selection does.
class PartCardsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by TitleAssemblyGridState")
public:
    enum Role {
        PartIdRole = Qt::UserRole + 1,
        NameRole,
        FileTextRole,  // the file line as shown
        FullNameRole,  // the whole file name for the tooltip ("" without a file)
        MutedRole,
        StruckRole,
        PillRole,      // "New", "Replaces", "Edited", "Removed" or ""
        PillErrorRole,
        ActionRole,    // "unassign", "undoTacet", "undoRemove", "partMenu", "tacetMenu", "fileMenu"
        ActionTooltipRole,
        ActionIconRole,
        HoldsRole,     // a staged file, a live server file or a tacet mark
        MissingRole,
        StagedFileIdRole,
        StagedNameRole,
    };
    Q_ENUM(Role)

    explicit PartCardsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    void setSource(TitleAssembly *assembly, const QString *selectedTrayFileId);
    void refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<TitleAssembly> m_assembly;
    const QString *m_selected = nullptr;
    int m_rows = 0;
};

// The files of the tray in arrival order; arrivals are appended and leavers
// removed, so chips that stay keep their items.
class TrayFilesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by TitleAssemblyGridState")
public:
    enum Role { FileIdRole = Qt::UserRole + 1, NameRole };
    Q_ENUM(Role)

    explicit TrayFilesModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    void sync(const QList<TrayFile> &tray);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<std::pair<QString, QString>> m_rows; // id, name
};

class TitleAssemblyGridState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by TitleDetailViewModel for each load of a title")
    Q_PROPERTY(TitleAssembly *assembly READ assembly CONSTANT FINAL)
    Q_PROPERTY(PartCardsModel *cards READ cards CONSTANT FINAL)
    Q_PROPERTY(TrayFilesModel *tray READ tray CONSTANT FINAL)
    Q_PROPERTY(int partCount READ partCount CONSTANT FINAL)
    Q_PROPERTY(int trayCount READ trayCount NOTIFY changed FINAL)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed FINAL)
    Q_PROPERTY(QString missingText READ missingText NOTIFY changed FINAL)
    Q_PROPERTY(bool missingOnly READ missingOnly WRITE setMissingOnly NOTIFY missingOnlyChanged FINAL)
    Q_PROPERTY(QString selectedTrayFileId READ selectedTrayFileId WRITE setSelectedTrayFileId NOTIFY selectionChanged FINAL)
    Q_PROPERTY(bool dropHovering READ dropHovering WRITE setDropHovering NOTIFY hoverChanged FINAL)
    Q_PROPERTY(QString dragOverPartId READ dragOverPartId WRITE setDragOverPartId NOTIFY hoverChanged FINAL)
    Q_PROPERTY(QString flyingFileId READ flyingFileId NOTIFY flyingFileIdChanged FINAL)
    // Files are on their way from the tray to their cards.
    Q_PROPERTY(bool placing READ placing NOTIFY placingChanged FINAL)
    Q_PROPERTY(bool saving READ saving NOTIFY saveChanged FINAL)
    Q_PROPERTY(int saveTotal READ saveTotal NOTIFY saveChanged FINAL)
    Q_PROPERTY(int saveDone READ saveDone NOTIFY changed FINAL)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed FINAL)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed FINAL)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed FINAL)
    // Off when the user's system asks for reduced motion: placements then
    // happen at once, without a flight.
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged FINAL)
    // Files being read and converted.
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged FINAL)

public:
    // The assembly stays the caller's (it must outlive nothing: the state
    // checks it after every wait).
    TitleAssemblyGridState(TitleAssembly *assembly, TitleCommit onCommit,
                           std::function<void(QString partId)> onViewExisting, QObject *parent = nullptr);
    ~TitleAssemblyGridState() override;

    TitleAssembly *assembly() const { return m_assembly; }
    PartCardsModel *cards() const { return m_cards; }
    TrayFilesModel *tray() const { return m_tray; }
    int partCount() const;
    int trayCount() const;
    QString progressText() const;
    QString missingText() const;
    bool missingOnly() const { return m_missingOnly; }
    void setMissingOnly(bool on);
    QString selectedTrayFileId() const { return m_selected; }
    void setSelectedTrayFileId(const QString &id);
    bool dropHovering() const { return m_dropHovering; }
    void setDropHovering(bool on);
    QString dragOverPartId() const { return m_dragOverPartId; }
    void setDragOverPartId(const QString &id);
    QString flyingFileId() const { return m_flying; }
    bool saving() const { return m_saveTotal >= 0; }
    int saveTotal() const { return m_saveTotal; }
    int saveDone() const;
    int pendingCount() const;
    QString saveText() const;
    bool canSave() const { return !saving() && pendingCount() > 0; }
    bool animated() const { return m_animated; }
    void setAnimated(bool on);
    bool importing() const { return m_importing > 0; }
    qint64 nextFileNo() const { return m_nextFileNo; }
    // A grid that takes over files from the one before it goes on with its
    // numbers, so that ids stay unique.
    void continueNumberingFrom(qint64 next) { m_nextFileNo = std::max(m_nextFileNo, next); }

    // Edits of the cards and the tray (see TitleAssembly). Tap-to-place and
    // in-app drops clear the tray selection.
    Q_INVOKABLE void toggleTraySelection(const QString &fileId);
    Q_INVOKABLE void dropOnCard(const QString &partId, const QString &fileId, const QString &fromPartId);
    Q_INVOKABLE void dropOnTray(const QString &fromPartId);
    Q_INVOKABLE void unassign(const QString &partId);
    Q_INVOKABLE void removeFromTray(const QString &fileId);
    Q_INVOKABLE void markRemoveExisting(const QString &partId);
    Q_INVOKABLE void undoRemoveExisting(const QString &partId);
    Q_INVOKABLE void markTacet(const QString &partId, const QString &note);
    Q_INVOKABLE void clearTacet(const QString &partId);
    Q_INVOKABLE void undoTacet(const QString &partId);
    Q_INVOKABLE void viewExisting(const QString &partId);
    // What a tap on a card does; may ask the page for the tacet dialog or a
    // preview of the staged file.
    Q_INVOKABLE void cardTapped(const QString &partId);
    // The tacet dialog's texts for a part: {name, isTacet, note}.
    Q_INVOKABLE QVariantMap tacetDialogFor(const QString &partId) const;
    // The staged file's PDF for its preview page (owned by the caller's page).
    Q_INVOKABLE PdfDocumentRef *previewDocument(const QString &fileId);

    // Intake: files dropped on the zone or on a card, or picked.
    Q_INVOKABLE void dropFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void dropFilesOnCard(const QString &partId, const QList<QUrl> &urls);
    Q_INVOKABLE void pick();
    Q_INVOKABLE void pickForPart(const QString &partId);
    // Whether a desktop drag carries anything the editor takes.
    Q_INVOKABLE static bool acceptsUrls(const QList<QUrl> &urls);

    // The grid's flight of one file has ended (or could not start).
    Q_INVOKABLE void flightFinished(const QString &fileId);

    Q_INVOKABLE void save();

    // Awaitable forms, for tests and for the invokables above.
    QCoro::Task<> intake(QList<std::pair<QByteArray, QString>> files);
    QCoro::Task<> saveNow();
    // Completes when every running placement sequence has ended.
    bool placing() const { return m_placing > 0; }

Q_SIGNALS:
    void changed();
    void missingOnlyChanged();
    void selectionChanged();
    void hoverChanged();
    void flyingFileIdChanged();
    void saveChanged();
    void animatedChanged();
    void importingChanged();
    void placingChanged();
    // The grid flies the file's chip to the part's card, then calls flightFinished.
    void flightRequested(const QString &fileId, const QString &partId, const QString &label);
    void tacetDialogRequested(const QString &partId);
    void previewRequested(const QString &fileId, const QString &partName);

private:
    struct Dropped {
        QString name;
        QString path;
    };
    static QList<Dropped> droppedItems(const QList<QUrl> &urls);
    static QCoro::Task<QList<std::pair<QByteArray, QString>>> readDropped(QList<Dropped> items);
    // ImageToPdf.admit of each file; refusals end in one "Not added:" notice.
    QCoro::Task<QList<std::pair<QByteArray, QString>>> admit(QList<std::pair<QByteArray, QString>> files);
    // The same, with the zone's spinner shown meanwhile.
    QCoro::Task<QList<std::pair<QByteArray, QString>>> admitWhileImporting(QList<std::pair<QByteArray, QString>> files);
    // Numbers the admitted files and plans them onto the parts (with flights
    // unless the system asks for reduced motion).
    void placeAdmitted(const QList<std::pair<QByteArray, QString>> &admitted);
    QCoro::Task<> _dropFiles(QList<Dropped> items);
    QCoro::Task<> _dropFilesOnCard(QString partId, QList<Dropped> items);
    QCoro::Task<> _pick();
    QCoro::Task<> _pickForPart(QString partId);
    QCoro::Task<> animatePlacements(QList<IntakePlacement> placements);
    QCoro::Task<> flyToCard(IntakePlacement placement);
    void placeFromTray(const IntakePlacement &placement);
    ImportFile numbered(const std::pair<QByteArray, QString> &admitted);
    void assemblyChanged();
    void beginImport();
    void endImport();

    QPointer<TitleAssembly> m_assembly;
    TitleCommit m_onCommit;
    std::function<void(QString)> m_onViewExisting;
    PartCardsModel *m_cards;
    TrayFilesModel *m_tray;
    bool m_missingOnly = false;
    qint64 m_nextFileNo = 0;
    QString m_selected;
    bool m_dropHovering = false;
    QString m_dragOverPartId;
    int m_saveTotal = -1;
    QString m_flying;
    bool m_animated = true;
    int m_importing = 0;
    int m_placing = 0;
    QHash<QString, std::shared_ptr<Completion>> m_flights;
    QPointer<PdfDocumentRef> m_preview;
};
