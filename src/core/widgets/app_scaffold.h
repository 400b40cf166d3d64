// The decisions behind the page frame's drawer and sync indicators, kept out of
// QML so that the rules can be read and tested in one place. The QML side binds
// the account state and the router's location in; these objects say what to show.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Whether `location` (path, optionally with a query) is at or below `path`.
bool isOnPath(const QString &location, const QString &path);

// One drawer row. rebuild() fills dividers and labels by position, so a new or moved field must be
// followed there.
struct DrawerEntry {
    enum Kind { Invitations, JoinRequests, SyncStatus, Destination, Divider, SectionLabel };
    Kind kind = Destination;
    QString title;
    QString icon;
    QString path;
    bool highlighted = false;
    // The count on invitation and join request rows; 0 on the others.
    int badge = 0;
    bool callsHome = false; // "Home" with a page-supplied home action
};

// A list model whose rows follow wholly from its inputs: a change to one input replaces them all.
// Setting a new id, name and role one after another therefore resets the model three times, and
// the rows in between mix old and new values.
class DrawerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool registered READ registered WRITE setRegistered NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int pendingInviteCount READ pendingInviteCount WRITE setPendingInviteCount NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int pendingJoinRequestCount READ pendingJoinRequestCount WRITE setPendingJoinRequestCount NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool ensembleContext READ ensembleContext WRITE setEnsembleContext NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString ensembleName READ ensembleName WRITE setEnsembleName NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString ensembleRole READ ensembleRole WRITE setEnsembleRole NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool hasHomeAction READ hasHomeAction WRITE setHomeAction NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool admin READ admin NOTIFY inputsChanged FINAL)

public:
    // Starts above Qt::UserRole to stay clear of Qt's own roles. A new role also needs a case in
    // data() and a name in roleNames().
    enum Roles { KindRole = Qt::UserRole + 1, TitleRole, IconRole, PathRole, HighlightedRole, BadgeRole, CallsHomeRole };
    // Repeats DrawerEntry::Kind for QML, as Q_ENUM needs an enum of this class. The values are
    // taken over one by one, so the int from KindRole compares equal to, say, DrawerModel.Divider.
    enum Kind {
        Invitations = DrawerEntry::Invitations,
        JoinRequests = DrawerEntry::JoinRequests,
        SyncStatus = DrawerEntry::SyncStatus,
        Destination = DrawerEntry::Destination,
        Divider = DrawerEntry::Divider,
        SectionLabel = DrawerEntry::SectionLabel,
    };
    Q_ENUM(Kind)

    explicit DrawerModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The live list, not a copy: the next changed input replaces its contents, so hold no
    // reference to a row across a setter call.
    const QList<DrawerEntry> &entries() const { return m_entries; }

    bool ready() const { return m_ready; }
    // Until this is true the list is empty, whatever the other inputs hold.
    void setReady(bool v) { set(m_ready, v); }
    bool registered() const { return m_registered; }
    void setRegistered(bool v) { set(m_registered, v); }
    int pendingInviteCount() const { return m_invites; }
    // Values below 1 give no row; so does any count while registered is false.
    void setPendingInviteCount(int v) { set(m_invites, v); }
    int pendingJoinRequestCount() const { return m_joinRequests; }
    void setPendingJoinRequestCount(int v) { set(m_joinRequests, v); }
    bool ensembleContext() const { return m_ensembleContext; }
    void setEnsembleContext(bool v) { set(m_ensembleContext, v); }
    QString ensembleId() const { return m_ensembleId; }
    // The raw id: rebuild() encodes it where it becomes part of a path.
    void setEnsembleId(const QString &v) { set(m_ensembleId, v); }
    QString ensembleName() const { return m_ensembleName; }
    void setEnsembleName(const QString &v) { set(m_ensembleName, v); }
    QString ensembleRole() const { return m_ensembleRole; }
    void setEnsembleRole(const QString &v) { set(m_ensembleRole, v); }
    QString location() const { return m_location; }
    // Expected in encoded form, since isOnPath() compares it with encoded paths. A query or
    // fragment may stay on.
    void setLocation(const QString &v) { set(m_location, v); }
    bool hasHomeAction() const { return m_homeAction; }
    void setHomeAction(bool v) { set(m_homeAction, v); }
    bool admin() const;

Q_SIGNALS:
    // One signal for all properties, so a change to any input makes QML read its bindings again,
    // admin included.
    void inputsChanged();

private:
    // Every setter goes through here. An equal value stops early, so a binding that writes the
    // same value again costs no reset. The rows are rebuilt before the signal, so a listener finds
    // them already matching the new input.
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        rebuild();
        Q_EMIT inputsChanged();
    }
    void rebuild();

    bool m_ready = false;
    bool m_registered = false;
    int m_invites = 0;
    int m_joinRequests = 0;
    bool m_ensembleContext = false;
    QString m_ensembleId;
    QString m_ensembleName;
    QString m_ensembleRole;
    QString m_location;
    // Ends up as callsHome on the Home row.
    bool m_homeAction = false;
    // Derived from the fields above and written by rebuild() alone.
    QList<DrawerEntry> m_entries;
};

// The ensemble's sync state as the app bar and the drawer show it.
class SyncIndicator : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Inputs.
    Q_PROPERTY(bool sessionExpired READ sessionExpired WRITE setSessionExpired NOTIFY changed FINAL)
    Q_PROPERTY(bool syncRunning READ syncRunning WRITE setSyncRunning NOTIFY changed FINAL)
    Q_PROPERTY(int progressDone READ progressDone WRITE setProgressDone NOTIFY changed FINAL)
    Q_PROPERTY(int progressTotal READ progressTotal WRITE setProgressTotal NOTIFY changed FINAL)
    Q_PROPERTY(bool hasStatus READ hasStatus WRITE setHasStatus NOTIFY changed FINAL)
    Q_PROPERTY(bool neverSynced READ neverSynced WRITE setNeverSynced NOTIFY changed FINAL)
    Q_PROPERTY(bool serverReachable READ serverReachable WRITE setServerReachable NOTIFY changed FINAL)
    Q_PROPERTY(int pendingChanges READ pendingChanges WRITE setPendingChanges NOTIFY changed FINAL)
    // Files of the cache still without their bytes (failed or cut-off downloads).
    Q_PROPERTY(int missingFiles READ missingFiles WRITE setMissingFiles NOTIFY changed FINAL)
    Q_PROPERTY(QString lastSyncedAt READ lastSyncedAt WRITE setLastSyncedAt NOTIFY changed FINAL)
    // Outputs.
    Q_PROPERTY(State state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString icon READ icon NOTIFY changed FINAL)
    Q_PROPERTY(Tint tint READ tint NOTIFY changed FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed FINAL)
    Q_PROPERTY(QString tileTitle READ tileTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString tileSubtitle READ tileSubtitle NOTIFY changed FINAL)
    Q_PROPERTY(bool badge READ badge NOTIFY changed FINAL)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed FINAL)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed FINAL)

public:
    // The ranking lives in state(), not in this order: UpToDate is what is left when all the other
    // checks fail.
    enum class State { SessionExpired, Running, NoStatus, NeverSynced, Offline, UpToDate, UpdatesAvailable, FilesMissing };
    Q_ENUM(State)
    enum class Tint { Default, Error, Success };
    Q_ENUM(Tint)

    explicit SyncIndicator(QObject *parent = nullptr) : QObject(parent) {}

    bool sessionExpired() const { return m_sessionExpired; }
    void setSessionExpired(bool v) { set(m_sessionExpired, v); }
    bool syncRunning() const { return m_running; }
    void setSyncRunning(bool v) { set(m_running, v); }
    int progressDone() const { return m_done; }
    void setProgressDone(int v) { set(m_done, v); }
    int progressTotal() const { return m_total; }
    // With 0 the label names no numbers and progressValue() gives -1.
    void setProgressTotal(int v) { set(m_total, v); }
    bool hasStatus() const { return m_hasStatus; }
    // While false, the state is NoStatus unless the session expired or a sync runs; reachability
    // and the pending and missing counts do not affect it.
    void setHasStatus(bool v) { set(m_hasStatus, v); }
    bool neverSynced() const { return m_neverSynced; }
    void setNeverSynced(bool v) { set(m_neverSynced, v); }
    bool serverReachable() const { return m_reachable; }
    void setServerReachable(bool v) { set(m_reachable, v); }
    int pendingChanges() const { return m_pending; }
    void setPendingChanges(int v) { set(m_pending, v); }
    int missingFiles() const { return m_missing; }
    void setMissingFiles(int v) { set(m_missing, v); }
    QString lastSyncedAt() const { return m_lastSyncedAt; }
    void setLastSyncedAt(const QString &v) { set(m_lastSyncedAt, v); }

    State state() const;
    QString icon() const;
    Tint tint() const;
    QString tooltip() const;
    QString tileTitle() const;
    QString tileSubtitle() const;
    bool badge() const;
    QString progressLabel() const;
    double progressValue() const;

Q_SIGNALS:
    // Carries inputs and outputs alike: the outputs are computed when read, so one changed input
    // may change several of them.
    void changed();

private:
    // Unlike the drawer's set() there is nothing to rebuild; storing the value before the signal
    // is enough for readers to get the new result.
    template <typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }
    QString missingText() const;

    bool m_sessionExpired = false;
    bool m_running = false;
    int m_done = 0;
    int m_total = 0;
    bool m_hasStatus = false;
    bool m_neverSynced = false;
    bool m_reachable = false;
    int m_pending = 0;
    // Decides the state only when the server is reachable and nothing is pending.
    int m_missing = 0;
    QString m_lastSyncedAt;
};
