// The rows of the members page as one list: section headers, join requests,
// pending invitations, members and the dividers between the sections, with
// every text a row shows already worked out. A reload publishes a new list.
#pragma once

#include "data/api/invites_api.h"
#include "data/api/members_api.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct PeopleRow {
    enum Kind { Header, Request, Invite, Member, Divider };
    Kind kind = Header;
    QString key;      // the request, invitation or member id
    QString title;
    QString subtitle;
    QString avatarId; // "" for no picture
    QString letter;   // a member's circle without picture
    QString pill;     // the member's gap pill; "" for none
    QString role;
};

namespace people {
// "Admin", "Member", "Guest"; any other word unchanged.
QString roleLabel(const QString &role);
// The display name, or the e-mail address when it is empty, in its display
// form (core/util/display_text.h).
QString shownName(const QString &displayName, const QString &email);
QString memberSubtitle(const RemoteMember &member);
// "No parts", "No setlists" or "" (no pill).
QString gapLabel(const RemoteMember &member);
// The capital first letter of the role word; "?" for none.
QString avatarLetter(const QString &role);
QList<PeopleRow> buildRows(const QList<JoinRequest> &requests, const QList<RemoteInvite> &invites,
                           const QList<RemoteMember> &members);
} // namespace people

class PeopleRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("PeopleRowsModel belongs to the members page's view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Roles { KindRole = Qt::UserRole + 1, KeyRole, TitleRole, SubtitleRole, AvatarIdRole, LetterRole, PillRole, RoleRole };
    enum Kind {
        Header = PeopleRow::Header,
        Request = PeopleRow::Request,
        Invite = PeopleRow::Invite,
        Member = PeopleRow::Member,
        Divider = PeopleRow::Divider,
    };
    Q_ENUM(Kind)

    explicit PeopleRowsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<PeopleRow> &rows() const { return m_rows; }
    void setRows(QList<PeopleRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<PeopleRow> m_rows;
};
