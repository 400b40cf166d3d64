// The unsaved per-part state of one title in the admin's title editor: the
// server's file and tacet mark of each part, the files waiting to be uploaded,
// pending removals, and a tray of imported files that belong to no part yet.
// It talks to no server: the title page applies each saved step back to it.
#pragma once

#include "part_matcher.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The name of the file the server has attached to a part.
struct ExistingAttachment {
    QString filename;
    bool operator==(const ExistingAttachment &) const = default;
};

// Tacet marks: absent = not tacet, "" = tacet without a note, else the note.
using TacetMark = std::optional<QString>;

struct AssemblySlot {
    PartSlot part;
    std::optional<ExistingAttachment> existing;
    std::optional<ImportFile> staged;
    bool removeExisting = false;
    TacetMark tacetOriginal;
    TacetMark tacet;

    bool hasLiveExisting() const { return existing.has_value() && !removeExisting; }
    bool isFilled() const { return staged.has_value() || hasLiveExisting(); }
    bool isMissing() const { return !staged && !hasLiveExisting() && !tacet; }
    bool tacetChanged() const { return !staged && tacet != tacetOriginal; }
};

struct TrayFile {
    ImportFile file;
};

struct IntakePlacement {
    double confidence = 0;
    ImportFile file;
    QString partId;
};

struct IntakePlan {
    QList<IntakePlacement> placements;
    QList<TrayFile> leftovers;
};

struct PendingUpload {
    ImportFile file;
    QString partId;
};

struct PendingTacet {
    TacetMark note; // absent: the mark is to be cleared
    QString partId;
};

class TitleAssembly : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A title assembly is built from the server's data of one title")
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed FINAL)
    Q_PROPERTY(int filledCount READ filledCount NOTIFY changed FINAL)
    Q_PROPERTY(int tacetCount READ tacetCount NOTIFY changed FINAL)
public:
    TitleAssembly(const QHash<QString, ExistingAttachment> &existingByPart, PartMatcher matcher,
                  const QList<PartSlot> &partSlots, const QHash<QString, QString> &tacetsByPart,
                  QObject *parent = nullptr);

    const PartMatcher &matcher() const { return m_matcher; }
    const QList<AssemblySlot> &slotList() const { return m_slots; }
    const QList<TrayFile> &tray() const { return m_tray; }
    // The first slot with that part id, or null.
    const AssemblySlot *slot(const QString &partId) const;
    QList<PartSlot> partSlots() const;

    // Edits: each changes nothing for an unknown part id or an unmet
    // condition, and emits changed() only when it changed something.
    void stageForPart(const QString &partId, const ImportFile &file);
    void assignFromTray(const QString &fileId, const QString &partId);
    void move(const QString &fromPartId, const QString &toPartId);
    void unassign(const QString &partId);
    // A file that went into the tray by mistake leaves the editor.
    void discardFromTray(const QString &fileId);
    void markRemoveExisting(const QString &partId);
    void undoRemoveExisting(const QString &partId);
    void markTacet(const QString &partId, const QString &note);
    void clearTacet(const QString &partId);
    void undoTacet(const QString &partId);

    // Saved steps. A removal passes no attachment and no file id; an upload
    // passes the server's file name and the id of the file it sent. The staged
    // file is cleared only when it is the one that was sent: a file staged
    // while the save ran stays pending.
    void markCommitted(const QString &partId, const std::optional<ExistingAttachment> &attachment,
                       const QString &uploadedFileId = {});
    // The server now holds sentNote as the part's tacet mark; an edit made
    // while the save ran stays pending.
    void markTacetCommitted(const QString &partId, const TacetMark &sentNote);

    // Where a batch of new files would go; changes nothing.
    IntakePlan planIntake(const QList<ImportFile> &files) const;
    // Plans the batch and applies it at once.
    void addFiles(const QList<ImportFile> &files);
    // Every file of the plan into the tray (placements first), for the grid
    // to animate each placement from the tray onto its part.
    void stageIntakeInTray(const IntakePlan &plan);

    QList<PendingUpload> pendingUploads() const;
    QStringList pendingRemovals() const;
    QList<PendingTacet> pendingTacets() const;
    int pendingCount() const;
    int filledCount() const;
    int tacetCount() const;

Q_SIGNALS:
    void changed();

private:
    AssemblySlot *findSlot(const QString &partId);
    static void place(AssemblySlot &slot, const ImportFile &file);
    // Places the file; the one staged there before goes to the tray.
    void replaceStaged(AssemblySlot &slot, const ImportFile &file);
    std::optional<TrayFile> takeFromTray(const QString &fileId);

    PartMatcher m_matcher;
    QList<AssemblySlot> m_slots;
    QList<TrayFile> m_tray;
};
