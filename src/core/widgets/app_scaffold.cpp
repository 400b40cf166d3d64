/*
 * Decides what the drawer lists and what the sync indicators say, from plain values set from
 * outside. DrawerModel keeps a ready-made list: a changed input runs rebuild(), which makes the
 * rows anew and swaps them in under a model reset, and data() just reads them. SyncIndicator
 * stores no result: state() ranks its flags into one State on each read, and the icon, tint and
 * texts are chosen from that, so they agree with each other. badge() also looks at the raw inputs,
 * and the progress outputs rest on the counts alone.
 */
#include "core/widgets/app_scaffold.h"

#include "core/util/display_text.h"
#include "core/util/format_date.h"

#include <QUrl>

namespace {
// A server id as one segment of a location: the route table decodes it again.
QString segment(const QString &id)
{
    // A "/" in an id becomes "%2F", so the id "a/b" gives the one segment "a%2Fb" and cannot add a
    // level to the path.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
} // namespace

bool isOnPath(const QString &location, const QString &path)
{
    // Compared as written (still encoded), so that an encoded "/" inside an
    // id stays part of its segment.
    const QString current = location.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    if (current.isEmpty())
        return false;
    // The root matches itself alone; the rule below would look for "//" as its prefix.
    if (path == QLatin1String("/"))
        return current == path;
    // The added "/" ends the match at a whole segment: "/library" covers "/library/12" but not
    // "/library2".
    return current == path || current.startsWith(path + QLatin1Char('/'));
}

DrawerModel::DrawerModel(QObject *parent)
    : QAbstractListModel(parent)
{
    rebuild();
}

int DrawerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant DrawerModel::data(const QModelIndex &index, int role) const
{
    // Refuses a row past the end, an index of another model and a child index, so that at() below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DrawerEntry &e = m_entries.at(index.row());
    switch (role) {
    case KindRole:
        return int(e.kind);
    case TitleRole:
    case Qt::DisplayRole:
        return e.title;
    case IconRole:
        return e.icon;
    case PathRole:
        return e.path;
    case HighlightedRole:
        return e.highlighted;
    case BadgeRole:
        return e.badge;
    case CallsHomeRole:
        return e.callsHome;
    default:
        return {};
    }
}

QHash<int, QByteArray> DrawerModel::roleNames() const
{
    return {{KindRole, "kind"},       {TitleRole, "title"},   {IconRole, "icon"},
            {PathRole, "path"},       {HighlightedRole, "highlighted"},
            {BadgeRole, "badge"},     {CallsHomeRole, "callsHome"}};
}

bool DrawerModel::admin() const
{
    // All three are needed: a role left over from an ensemble gives no admin rows once the context
    // or the id is gone.
    return m_ensembleContext && !m_ensembleId.isEmpty() && m_ensembleRole == QLatin1String("admin");
}

void DrawerModel::rebuild()
{
    QList<DrawerEntry> entries;
    // Until the account state is there the drawer holds its header only.
    if (m_ready) {
        auto destination = [&](const QString &title, const QString &icon, const QString &path) {
            DrawerEntry e;
            e.kind = DrawerEntry::Destination;
            e.title = title;
            e.icon = icon;
            e.path = path;
            // Only these rows are highlighted: at "/account" the account row is, the invitations
            // row with the same path is not.
            e.highlighted = isOnPath(m_location, path);
            entries.append(e);
        };
        const bool isAdmin = admin();
        // A signed-out user may still carry a stale count: it only counts when registered.
        if (m_registered && m_invites >= 1) {
            DrawerEntry e;
            e.kind = DrawerEntry::Invitations;
            e.title = m_invites == 1 ? QStringLiteral("1 invitation") : QStringLiteral("%1 invitations").arg(m_invites);
            e.icon = QStringLiteral("mail");
            e.path = QStringLiteral("/account");
            e.badge = m_invites;
            entries.append(e);
        }
        // Needs admin() and so a non-empty id, which the path below is built from.
        if (isAdmin && m_joinRequests >= 1) {
            DrawerEntry e;
            e.kind = DrawerEntry::JoinRequests;
            e.title = m_joinRequests == 1 ? QStringLiteral("1 join request")
                                          : QStringLiteral("%1 join requests").arg(m_joinRequests);
            e.icon = QStringLiteral("how_to_reg");
            e.path = QStringLiteral("/ensembles/%1/members").arg(segment(m_ensembleId));
            e.badge = m_joinRequests;
            entries.append(e);
        }
        if (m_ensembleContext && !m_ensembleId.isEmpty()) {
            DrawerEntry e;
            // No title or icon: this row carries just its kind and path; SyncIndicator has the
            // tile texts.
            e.kind = DrawerEntry::SyncStatus;
            e.path = QStringLiteral("/ensembles/%1/sync").arg(segment(m_ensembleId));
            entries.append(e);
        }
        destination(QStringLiteral("Home"), QStringLiteral("home"), QStringLiteral("/"));
        // Must directly follow the Home call, as it marks whichever row was added last.
        entries.last().callsHome = m_homeAction;
        destination(QStringLiteral("Library"), QStringLiteral("library_music"), QStringLiteral("/library"));
        destination(QStringLiteral("Setlists"), QStringLiteral("queue_music"), QStringLiteral("/setlists"));
        if (isAdmin) {
            entries.append({DrawerEntry::Divider, {}, {}, {}, false, 0, false});
            entries.append({DrawerEntry::SectionLabel, displayText(m_ensembleName).toUpper(), {}, {}, false, 0, false});
            // The encoded form matters twice: for the link itself and for isOnPath(), which
            // compares it with the location as written.
            const QString base = QStringLiteral("/ensembles/") + segment(m_ensembleId);
            destination(QStringLiteral("Manage charts"), QStringLiteral("library_books"), base + QStringLiteral("/titles"));
            destination(QStringLiteral("Manage setlists"), QStringLiteral("playlist_play"), base + QStringLiteral("/setlists"));
            destination(QStringLiteral("Manage people"), QStringLiteral("people"), base + QStringLiteral("/members"));
            destination(QStringLiteral("Manage parts"), QStringLiteral("piano"), base + QStringLiteral("/parts"));
            destination(QStringLiteral("Plan & usage"), QStringLiteral("workspace_premium"), base + QStringLiteral("/plan"));
        }
        entries.append({DrawerEntry::Divider, {}, {}, {}, false, 0, false});
        destination(QStringLiteral("Account & Ensembles"), QStringLiteral("group"), QStringLiteral("/account"));
        destination(QStringLiteral("Settings"), QStringLiteral("settings"), QStringLiteral("/settings"));
    }
    // Views must hear of the reset before m_entries changes. The list is built beforehand, so the
    // model is in between for the swap only.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// The first match wins, so the order of the checks is the ranking. With an expired session and 3
// pending changes the answer is SessionExpired; with a reachable server, 3 pending changes and 2
// missing files it is UpdatesAvailable, and the missing files show once nothing is pending.
SyncIndicator::State SyncIndicator::state() const
{
    if (m_sessionExpired)
        return State::SessionExpired;
    if (m_running)
        return State::Running;
    // Must come before the checks below: m_reachable starts as false and would read as Offline.
    if (!m_hasStatus)
        return State::NoStatus;
    if (m_neverSynced)
        return State::NeverSynced;
    if (!m_reachable)
        return State::Offline;
    if (m_pending >= 1)
        return State::UpdatesAvailable;
    // Nothing new on the server, but the copy here is not whole yet.
    return m_missing > 0 ? State::FilesMissing : State::UpToDate;
}

QString SyncIndicator::icon() const
{
    switch (state()) {
    case State::SessionExpired:
        return QStringLiteral("lock_clock");
    case State::Running:
        // No icon while running; the user of this value has to cope with an empty name.
        return {};
    case State::NoStatus:
        return QStringLiteral("sync");
    case State::NeverSynced:
    case State::Offline:
        return QStringLiteral("cloud_off");
    case State::UpToDate:
        return QStringLiteral("cloud_done");
    case State::UpdatesAvailable:
    case State::FilesMissing:
        return QStringLiteral("sync_problem");
    }
    return {};
}

SyncIndicator::Tint SyncIndicator::tint() const
{
    switch (state()) {
    case State::SessionExpired:
    case State::NeverSynced:
    case State::UpdatesAvailable:
    case State::FilesMissing:
        return Tint::Error;
    case State::UpToDate:
        return Tint::Success;
    default:
        return Tint::Default;
    }
}

QString SyncIndicator::tooltip() const
{
    switch (state()) {
    case State::SessionExpired:
        return QStringLiteral("Signed out - your downloaded charts still work");
    case State::Running:
        return progressLabel();
    case State::NoStatus:
        return QStringLiteral("Sync");
    case State::NeverSynced:
        return QStringLiteral("Not synced yet - tap to sync");
    case State::Offline:
        return QStringLiteral("Offline - showing downloaded charts");
    case State::UpToDate:
        return QStringLiteral("Up to date");
    case State::UpdatesAvailable:
        return QStringLiteral("Updates available - tap to sync");
    case State::FilesMissing:
        return missingText() + QStringLiteral(" - tap to try again");
    }
    return {};
}

QString SyncIndicator::tileTitle() const
{
    switch (state()) {
    case State::SessionExpired:
        return QStringLiteral("Signed out");
    case State::Running:
        return progressLabel();
    case State::NoStatus:
        return QStringLiteral("Sync");
    case State::NeverSynced:
        return QStringLiteral("Not synced yet");
    case State::Offline:
        return QStringLiteral("Offline");
    case State::UpToDate:
        return QStringLiteral("Up to date");
    case State::UpdatesAvailable:
        return QStringLiteral("Updates available");
    case State::FilesMissing:
        return missingText();
    }
    return {};
}

QString SyncIndicator::tileSubtitle() const
{
    switch (state()) {
    case State::SessionExpired:
        return QStringLiteral("Downloaded charts still work - sign in to sync");
    case State::NeverSynced:
        return QStringLiteral("Tap to download your charts");
    case State::Offline:
        return QStringLiteral("Showing downloaded charts");
    case State::UpToDate:
        // Without a time the line stays empty rather than ending after "Last synced".
        return m_lastSyncedAt.isEmpty() ? QString() : QStringLiteral("Last synced ") + formatDateTimeString(m_lastSyncedAt);
    case State::UpdatesAvailable:
        return QStringLiteral("Tap to sync");
    case State::FilesMissing:
        return QStringLiteral("Tap to try again");
    default:
        return {};
    }
}

// Shared by tooltip() and tileTitle(); both ask only in FilesMissing, so m_missing is at least 1.
QString SyncIndicator::missingText() const
{
    return m_missing == 1 ? QStringLiteral("1 chart not downloaded")
                          : QStringLiteral("%1 charts not downloaded").arg(m_missing);
}

// Not the same as UpdatesAvailable: an ensemble never synced, with a status, a reachable server
// and 4 pending changes, has the state NeverSynced and still gets the badge.
bool SyncIndicator::badge() const
{
    const State s = state();
    if (s == State::SessionExpired || s == State::Running)
        return false;
    return m_hasStatus && m_reachable && m_pending >= 1;
}

// Without a total there is nothing to count against, so the text stays general.
QString SyncIndicator::progressLabel() const
{
    return m_total == 0 ? QStringLiteral("Syncing…") : QStringLiteral("Downloading %1 of %2").arg(m_done).arg(m_total);
}

// The -1 marks an unknown share and avoids dividing by a zero total; 3 of 12 gives 0.25. The
// result is not clamped, so it stays within 0 to 1 only while m_done is within m_total.
double SyncIndicator::progressValue() const
{
    return m_total == 0 ? -1.0 : double(m_done) / double(m_total);
}
