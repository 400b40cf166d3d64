// The state element of the home page (route "/"): makes the page's view model
// once from the repositories of the account scope, and derives from its state
// what the page shows: the reader's identity and loader, the chart key of the
// optimisation controls, the overlay's title and flags, and the welcome
// entries' actions.
#pragma once

#include "features/home/pdf/chart_loader.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/viewmodels/home_view_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class HomePageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The setlist to open (the route's "setlist" query), or undefined.
    Q_PROPERTY(QVariant setlist READ setlist WRITE setSetlist NOTIFY setlistChanged FINAL)
    Q_PROPERTY(MusicRepository *musicRepository READ musicRepository WRITE setMusicRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(SetlistRepository *setlistRepository READ setlistRepository WRITE setSetlistRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(HomeViewModel *viewModel READ viewModel NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(int stateKind READ stateKind NOTIFY stateChanged FINAL)
    // What the body shows: exactly one of these is true.
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsWelcome READ showsWelcome NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsError READ showsError NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsEmptySetlist READ showsEmptySetlist NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsReader READ showsReader NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString overlayTitle READ overlayTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool pinned READ pinned NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString setlistName READ setlistName NOTIFY stateChanged FINAL)
    Q_PROPERTY(qint64 setlistId READ setlistId NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString chartKey READ chartKey NOTIFY stateChanged FINAL)
    // The reader is rebuilt whenever this changes ("lib-<id>", "setlist-<id>").
    Q_PROPERTY(QString readerKey READ readerKey NOTIFY readerChanged FINAL)
    Q_PROPERTY(ChartLoader *readerLoader READ readerLoader NOTIFY readerChanged FINAL)
    Q_PROPERTY(int readerCount READ readerCount NOTIFY stateChanged FINAL)
    Q_PROPERTY(QStringList readerNames READ readerNames NOTIFY stateChanged FINAL)
    // Where the reader stands: a fresh reader starts there, its turns move it
    // and the picker's jumps reach it through it.
    Q_PROPERTY(ReaderPosition *position READ position NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(bool readerIsSetlist READ readerIsSetlist NOTIFY readerChanged FINAL)
    // The chart on screen (-1: none) and the reading mode, under the names the
    // ensemble reader uses, so the page reads the reader from this one object.
    Q_PROPERTY(qint64 currentFileId READ currentFileId NOTIFY stateChanged FINAL)
    Q_PROPERTY(int variant READ variant NOTIFY variantChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)

public:
    explicit HomePageController(QObject *parent = nullptr);
    ~HomePageController() override;

    QVariant setlist() const { return m_setlist; }
    void setSetlist(const QVariant &setlist);
    MusicRepository *musicRepository() const { return m_music; }
    void setMusicRepository(MusicRepository *repository);
    SetlistRepository *setlistRepository() const { return m_setlists; }
    void setSetlistRepository(SetlistRepository *repository);

    HomeViewModel *viewModel() const { return m_viewModel; }
    int stateKind() const;
    bool showsSpinner() const { return stateKind() == HomeViewState::Initial || stateKind() == HomeViewState::Loading; }
    bool showsWelcome() const { return stateKind() == HomeViewState::Empty; }
    bool showsError() const { return stateKind() == HomeViewState::Error; }
    bool showsEmptySetlist() const { return stateKind() == HomeViewState::SetlistEmpty; }
    bool showsReader() const { return state().hasContent(); }
    QString pageTitle() const;
    QString overlayTitle() const;
    bool pinned() const;
    bool controlsEnabled() const;
    QString errorMessage() const;
    QString setlistName() const;
    qint64 setlistId() const;
    QString chartKey() const;
    QString readerKey() const { return m_readerKey; }
    ChartLoader *readerLoader() const { return m_readerLoader; }
    int readerCount() const;
    QStringList readerNames() const;
    ReaderPosition *position() const { return m_viewModel ? m_viewModel->position() : nullptr; }
    bool readerIsSetlist() const { return m_readerKey.startsWith(QLatin1String("setlist-")); }
    bool busy() const { return m_busy; }
    qint64 currentFileId() const { return m_viewModel ? m_viewModel->currentFileIdOrMinusOne() : -1; }
    int variant() const { return int(m_viewModel ? m_viewModel->pdfViewVariant() : kDefaultPdfViewVariant); }
    Q_INVOKABLE void setVariant(int variant);

    // The text that names the chart on screen for the optimisation controls.
    static QString chartKeyFor(std::optional<qint64> fileId);
    static QString readerKeyFor(const HomeViewState &state);

    // Makes the view model (once) and starts opening what the route asks for.
    Q_INVOKABLE void start();
    Q_INVOKABLE void reselected();
    // The welcome page's entries. Failures become a notice and a log line.
    Q_INVOKABLE void tryExampleChart();
    Q_INVOKABLE void joinEnsemble();

Q_SIGNALS:
    void setlistChanged();
    void repositoriesChanged();
    void viewModelChanged();
    void stateChanged();
    void readerChanged();
    void busyChanged();
    void variantChanged();
    // The page navigates: replace the stack (go) or push a page.
    void goRequested(const QString &location);
    void pushRequested(const QString &location);

private:
    void onStateChanged();
    void setBusy(bool busy);
    QCoro::Task<> openExampleChart();
    QCoro::Task<> join();
    const HomeViewState &state() const;
    int index() const;

    QVariant m_setlist;
    QPointer<MusicRepository> m_music;
    QPointer<SetlistRepository> m_setlists;
    HomeViewModel *m_viewModel = nullptr;
    QString m_readerKey;
    ChartLoader *m_readerLoader = nullptr;
    bool m_busy = false;
};
