// The state element of the home page (route "/"): makes the page's view model
// once from the repositories of the account scope, and derives from its state
// which page the body shows, the chart the optimisation controls work on and
// the welcome entries' actions. The reader itself (loader, reading mode,
// position, overlay title) is read from the view model's core, which the
// controller publishes as `reader`.
#pragma once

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
    // The view model's reader core; null until the view model is made.
    Q_PROPERTY(ReaderCore *reader READ reader NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(int stateKind READ stateKind NOTIFY stateChanged FINAL)
    // What the body shows: exactly one of these is true.
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsWelcome READ showsWelcome NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsError READ showsError NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsEmptySetlist READ showsEmptySetlist NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsReader READ showsReader NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString setlistName READ setlistName NOTIFY stateChanged FINAL)
    Q_PROPERTY(qint64 setlistId READ setlistId NOTIFY stateChanged FINAL)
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
    ReaderCore *reader() const { return m_viewModel ? m_viewModel->reader() : nullptr; }
    int stateKind() const;
    bool showsSpinner() const { return stateKind() == HomeViewState::Initial || stateKind() == HomeViewState::Loading; }
    bool showsWelcome() const { return stateKind() == HomeViewState::Empty; }
    bool showsError() const { return stateKind() == HomeViewState::Error; }
    bool showsEmptySetlist() const { return stateKind() == HomeViewState::SetlistEmpty; }
    bool showsReader() const { return state().hasContent(); }
    QString pageTitle() const;
    bool controlsEnabled() const;
    QString errorMessage() const;
    QString setlistName() const;
    qint64 setlistId() const;
    bool busy() const { return m_busy; }

    // Makes the view model (once) and starts opening what the route asks for.
    Q_INVOKABLE void start();
    Q_INVOKABLE void reselected();
    // The welcome page's entries. Failures become a notice and a log line.
    Q_INVOKABLE void tryExampleChart();
    Q_INVOKABLE void joinEnsemble();
    // The reading-mode menu's choice, for the view model (nothing before it is made).
    Q_INVOKABLE void setVariant(int variant);

Q_SIGNALS:
    void setlistChanged();
    void repositoriesChanged();
    void viewModelChanged();
    void stateChanged();
    void busyChanged();
    // The page navigates: replace the stack (go) or push a page.
    void goRequested(const QString &location);
    void pushRequested(const QString &location);

private:
    void onStateChanged();
    void setBusy(bool busy);
    QCoro::Task<> openExampleChart();
    QCoro::Task<> join();
    const HomeViewState &state() const;

    QVariant m_setlist;
    QPointer<MusicRepository> m_music;
    QPointer<SetlistRepository> m_setlists;
    HomeViewModel *m_viewModel = nullptr;
    bool m_busy = false;
};
