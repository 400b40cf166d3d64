// State of the title detail page: the ensemble's parts and one title with its
// files and tacet marks, loaded from the server, turned into a TitleAssembly
// and a fresh grid state for every load; and the ordered save of what the
// grid staged (removals, then uploads, then tacet changes, one request at a
// time), each saved step applied back to the assembly at once.
#pragma once

#include "features/account/viewmodels/screen_failure.h"
#include "data/account/models/ensemble.h"
#include "data/api/titles_api.h"
#include "features/ensemble/import/title_assembly_grid.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AccountRepository;

class TitleDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY idsChanged FINAL)
    Q_PROPERTY(QString titleId READ titleId WRITE setTitleId NOTIFY idsChanged FINAL)
    // The loaded title's name; "Chart" while none is loaded.
    Q_PROPERTY(QString titleName READ titleName NOTIFY stateChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool hasParts READ hasParts NOTIFY stateChanged FINAL)
    // Raised by every successful load; the grid is built anew for each.
    Q_PROPERTY(int generation READ generation NOTIFY stateChanged FINAL)
    Q_PROPERTY(TitleAssemblyGridState *grid READ grid NOTIFY stateChanged FINAL)

public:
    explicit TitleDetailViewModel(QObject *parent = nullptr);
    ~TitleDetailViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    QString titleId() const { return m_titleId; }
    void setTitleId(const QString &id);
    QString titleName() const;
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    bool hasParts() const { return !m_parts.isEmpty(); }
    int generation() const { return m_generation; }
    TitleAssemblyGridState *grid() const { return m_grid; }
    TitleAssembly *assembly() const { return m_assembly; }
    const QHash<QString, RemoteFile> &filesByPart() const { return m_filesByPart; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    QCoro::Task<> reload();

    // Sends the staged changes in order; completes when every step is done
    // or fails with the first failure, the steps before it applied.
    QCoro::Task<> commit(QList<CommitUpload> uploads, QStringList removals, QList<PendingTacet> tacets);
    // A part's server file, downloaded and checked, for the viewer page.
    Q_INVOKABLE void viewExisting(const QString &partId);

Q_SIGNALS:
    void idsChanged();
    void stateChanged();
    // The page opens the viewer of a part's server file.
    void viewRequested(const QString &fileId, const QString &name, const QString &blobSha);

private:
    // Files staged or left in the tray while a save ran go on into the next
    // load's editor, so that nothing the admin dropped is lost.
    struct CarriedFiles {
        QList<PendingUpload> staged;
        QList<TrayFile> tray;
        qint64 nextFileNo = 0;
    };
    QCoro::Task<> load(std::optional<CarriedFiles> carried);
    void replaceEditor(TitleAssembly *assembly, const std::optional<CarriedFiles> &carried);

    QPointer<AccountRepository> m_repository;
    QString m_ensembleId;
    QString m_titleId;
    std::optional<RemoteTitle> m_title;
    QList<EnsemblePart> m_parts;
    QHash<QString, RemoteFile> m_filesByPart;
    TitleAssembly *m_assembly = nullptr;
    TitleAssemblyGridState *m_grid = nullptr;
    int m_generation = 0;
    int m_loadGeneration = 0;
    ScreenStatus m_screen;
};
