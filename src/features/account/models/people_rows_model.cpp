/*
 * Turns join requests, invitations and members into one flat list of display rows and serves it to
 * QML. buildRows() works out the texts with the small label functions above it, and setRows() then
 * swaps the finished list into the model as a whole. data() only looks values up and puts server
 * text into its display form.
 */
#include "features/account/models/people_rows_model.h"

#include "core/util/display_text.h"
#include "core/util/format_date.h"

#include <QStringList>

namespace people {

QString roleLabel(const QString &role)
{
    if (role == QLatin1String("admin"))
        return QStringLiteral("Admin");
    if (role == QLatin1String("user"))
        return QStringLiteral("Member");
    if (role == QLatin1String("guest"))
        return QStringLiteral("Guest");
    return role;
}

QString shownName(const QString &displayName, const QString &email)
{
    return displayText(displayName.isEmpty() ? email : displayName);
}

// Joins the pieces that apply, in a fixed order. A pending guest with 2 parts and 1 setlist who
// never synced reads "Guest · pending · 2 part(s) · 1 setlist(s)"; an admin without parts reads
// "Admin · All parts".
QString memberSubtitle(const RemoteMember &m)
{
    QStringList pieces{roleLabel(m.role)};
    if (m.status == QLatin1String("pending"))
        pieces << QStringLiteral("pending");
    if (m.role == QLatin1String("admin") && m.partIds.isEmpty())
        pieces << QStringLiteral("All parts");
    else
        pieces << QStringLiteral("%1 part(s)").arg(m.partIds.size());
    if (m.role == QLatin1String("guest"))
        pieces << QStringLiteral("%1 setlist(s)").arg(m.setlistIds.size());
    if (m.lastSyncedAt)
        pieces << QStringLiteral("synced ") + formatDateTimeString(*m.lastSyncedAt);
    return pieces.join(QStringLiteral(" \u00b7 "));
}

// A row has room for one gap, and missing parts win over missing setlists. Admins get no pill,
// since an admin without parts counts as having all of them.
QString gapLabel(const RemoteMember &m)
{
    if ((m.role == QLatin1String("user") || m.role == QLatin1String("guest")) && m.partIds.isEmpty())
        return QStringLiteral("No parts");
    if (m.role == QLatin1String("guest") && m.setlistIds.isEmpty())
        return QStringLiteral("No setlists");
    return {};
}

// Works on the stored role word, not its label: "user" gives "U" although the label is "Member".
QString avatarLetter(const QString &role)
{
    return role.isEmpty() ? QStringLiteral("?") : role.left(1).toUpper();
}

namespace {
PeopleRow row(PeopleRow::Kind kind, QString key = {}, QString title = {}, QString subtitle = {})
{
    PeopleRow r;
    r.kind = kind;
    r.key = std::move(key);
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    return r;
}
} // namespace

// Requests and invitations appear only when there are some, each section closed by a divider; the
// People header is there even without members. One request, no invitations and two members give
// six rows: header, request, divider, header, member, member.
QList<PeopleRow> buildRows(const QList<JoinRequest> &requests, const QList<RemoteInvite> &invites,
                           const QList<RemoteMember> &members)
{
    QList<PeopleRow> rows;
    if (!requests.isEmpty()) {
        rows.append(row(PeopleRow::Header, {}, QStringLiteral("Requests")));
        for (const JoinRequest &r : requests) {
            PeopleRow request = row(PeopleRow::Request, r.id, shownName(r.displayName, r.email),
                                    r.email + QStringLiteral(" \u00b7 wants to join"));
            request.avatarId = r.avatarId;
            rows.append(request);
        }
        rows.append(row(PeopleRow::Divider));
    }
    if (!invites.isEmpty()) {
        rows.append(row(PeopleRow::Header, {}, QStringLiteral("Pending invites")));
        for (const RemoteInvite &i : invites) {
            // The role word as stored, not its label.
            PeopleRow invite = row(PeopleRow::Invite, i.id, i.email, i.role + QStringLiteral(" \u00b7 pending"));
            invite.role = i.role;
            rows.append(invite);
        }
        rows.append(row(PeopleRow::Divider));
    }
    rows.append(row(PeopleRow::Header, {}, QStringLiteral("People")));
    for (const RemoteMember &m : members) {
        PeopleRow member = row(PeopleRow::Member, m.id, shownName(m.displayName, m.email), memberSubtitle(m));
        member.avatarId = m.avatarId;
        member.letter = avatarLetter(m.role);
        member.pill = gapLabel(m);
        member.role = m.role;
        rows.append(member);
    }
    return rows;
}

} // namespace people

int PeopleRowsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PeopleRowsModel::data(const QModelIndex &index, int role) const
{
    // The lookup below needs a row in range, so a stale or foreign index ends here with an empty
    // value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PeopleRow &r = m_rows.at(index.row());
    switch (role) {
    case KindRole: return int(r.kind);
    case KeyRole: return r.key;
    // The names, addresses and role words in these texts are the server's.
    case Qt::DisplayRole:
    case TitleRole: return displayText(r.title);
    case SubtitleRole: return displayText(r.subtitle);
    case AvatarIdRole: return r.avatarId;
    case LetterRole: return displayText(r.letter);
    case PillRole: return r.pill;
    case RoleRole: return r.role;
    default: return {};
    }
}

QHash<int, QByteArray> PeopleRowsModel::roleNames() const
{
    return {{KindRole, "kind"},         {KeyRole, "key"},       {TitleRole, "title"}, {SubtitleRole, "subtitle"},
            {AvatarIdRole, "avatarId"}, {LetterRole, "letter"}, {PillRole, "pill"},   {RoleRole, "role"}};
}

void PeopleRowsModel::setRows(QList<PeopleRow> rows)
{
    // The sizes must be compared before the old rows are replaced. The signal waits until the
    // reset has ended, so that its listeners already read the new count.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}
