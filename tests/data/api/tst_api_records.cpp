// The server's reply records read from JSON: the defaults for missing and
// null members, and a type error for a member of the wrong type.
#include "data/api/auth_api.h"
#include "data/api/blobs_api.h"
#include "data/api/ensemble_api.h"
#include "data/api/invites_api.h"
#include "data/api/json_reader.h"
#include "data/api/members_api.h"
#include "data/api/parts_api.h"
#include "data/api/setlists_api.h"
#include "data/api/sync_api.h"
#include "data/api/titles_api.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Puts quotes around a present text, so that a present empty string prints as "" and stays
// distinct from absent. The overload is picked by the member's type, so the expected text of a row
// also shows whether a member is kept as text or as a date.
QString opt(const std::optional<QString> &v)
{
    return v ? u'"' + *v + u'"' : u"absent"_s;
}

// Numbers need no quotes, since digits cannot be mistaken for the word absent. A present zero
// prints as 0: the title row with "tacet_parts":0 ends in 0, while the row without that member
// ends in absent.
QString opt(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : u"absent"_s;
}

// Converting to UTC keeps the expected text independent of the time zone of the machine running
// the test. Qt::ISODate leaves out milliseconds, so 10:20:30.500Z prints as 10:20:30Z. A date that
// is present but invalid would print as an empty string, not as absent.
QString opt(const std::optional<QDateTime> &v)
{
    return v ? v->toUTC().toString(Qt::ISODate) : u"absent"_s;
}

// Keeps the order of the entries, so a row also checks that nothing was sorted on the way. The
// brackets make an empty list visible as [].
QString list(const QStringList &v)
{
    return u'[' + v.join(u',') + u']';
}

// Each record as one line of its fields, in declaration order.
const QHash<QString, std::function<QString(const QJsonObject &)>> &readers()
{
    // Built on the first call and kept for the rest of the run. The keys must match the record
    // column of the data rows exactly: value() gives an empty std::function for an unknown name,
    // and calling that throws std::bad_function_call rather than JsonTypeError.
    static const QHash<QString, std::function<QString(const QJsonObject &)>> table{
        {u"AuthUser"_s, [](const QJsonObject &o) {
             const AuthUser u = AuthUser::fromJson(o);
             // The id is read but not printed, so a user with nothing else gives just the two
             // separators. Passing all strings to one arg() call fills the markers in a single
             // pass, so a value that itself contains %2 is left alone.
             return u"%1|%2|%3"_s.arg(u.email, u.displayName, u.avatarId);
         }},
        {u"LoginResult"_s, [](const QJsonObject &o) {
             // The user is nested in the login reply. Its e-mail alone is enough to show that it
             // was read, as the AuthUser rows cover the other fields.
             const LoginResult r = AuthApi::_loginResult(o);
             return u"%1|%2|%3"_s.arg(r.accessToken, r.refreshToken, r.user.email);
         }},
        {u"RemoteEnsemble"_s, [](const QJsonObject &o) {
             const RemoteEnsemble e = RemoteEnsemble::fromJson(o);
             // Only the e-mail goes through opt(). The role and the avatar print bare, so here a
             // missing one and an empty one look the same.
             return u"%1|%2|%3|%4|%5"_s.arg(e.id, e.name, opt(e.email), e.role, e.avatarId);
         }},
        {u"SubscriptionInfo"_s, [](const QJsonObject &o) {
             const SubscriptionInfo s = SubscriptionInfo::fromJson(o);
             QStringList tiers;
             // One entry per tier, its fields parted by colons so that they don't mix with the
             // bars of the outer line. Each chained arg() fills the lowest marker still left, so
             // the calls must stay in the order of the numbers.
             for (const TierInfo &t : s.availableTiers)
                 tiers << u"%1:%2:%3:%4:%5:%6"_s.arg(t.key, t.displayName)
                              .arg(t.maxStorageBytes)
                              .arg(t.maxMembers)
                              .arg(t.maxGuests)
                              .arg(t.maxDevicesPerMember);
             // The status of the plan is not printed. A row of the failure test checks its type
             // instead.
             return u"%1|%2|%3"_s.arg(s.tier, s.current.key, list(tiers));
         }},
        {u"EnsembleUsage"_s, [](const QJsonObject &o) {
             const EnsembleUsage u = EnsembleUsage::fromJson(o);
             // The numbers come from three nested groups, storage, members and guests, each giving
             // a used or counted value followed by its limit.
             return u"%1|%2|%3|%4|%5|%6"_s.arg(u.storageUsedBytes)
                 .arg(u.storageLimitBytes)
                 .arg(u.memberCount)
                 .arg(u.memberLimit)
                 .arg(u.guestCount)
                 .arg(u.guestLimit);
         }},
        {u"MyInvite"_s, [](const QJsonObject &o) {
             const MyInvite i = MyInvite::fromJson(o);
             return u"%1|%2|%3"_s.arg(i.id, i.ensembleName, i.role);
         }},
        {u"MyJoinRequest"_s, [](const QJsonObject &o) { return MyJoinRequest::fromJson(o).ensembleName; }},
        {u"JoinToken"_s, [](const QJsonObject &o) { return JoinToken::fromJson(o).code; }},
        {u"RemoteInvite"_s, [](const QJsonObject &o) {
             const RemoteInvite i = RemoteInvite::fromJson(o);
             return u"%1|%2|%3|%4"_s.arg(i.id, i.email, i.role, i.status);
         }},
        {u"JoinRequest"_s, [](const QJsonObject &o) {
             const JoinRequest r = JoinRequest::fromJson(o);
             return u"%1|%2|%3|%4"_s.arg(r.id, r.email, r.displayName, r.avatarId);
         }},
        {u"RemoteMember"_s, [](const QJsonObject &o) {
             const RemoteMember m = RemoteMember::fromJson(o);
             return u"%1|%2|%3|%4|%5|%6|%7|%8|%9"_s.arg(m.id, m.email, m.role, m.displayName, m.status,
                                                       opt(m.lastSyncedAt), list(m.partIds), list(m.setlistIds),
                                                       m.avatarId);
         }},
        {u"RemotePart"_s, [](const QJsonObject &o) {
             const RemotePart p = RemotePart::fromJson(o);
             return u"%1|%2"_s.arg(p.id, p.name);
         }},
        {u"RemoteTitle"_s, [](const QJsonObject &o) {
             const RemoteTitle t = RemoteTitle::fromJson(o);
             // The deleted flag is spelled as a word to keep it apart from the two counts at the
             // end of the line.
             return u"%1|%2|%3|%4|%5|%6|%7|%8"_s.arg(t.id, t.name, opt(t.composer), opt(t.arranger),
                                                    t.deleted ? u"deleted"_s : u"kept"_s, opt(t.createdAt),
                                                    opt(t.filledParts), opt(t.tacetParts));
         }},
        {u"RemoteFile"_s, [](const QJsonObject &o) {
             const RemoteFile f = RemoteFile::fromJson(o);
             // The six texts fill %1 to %6 in one call, which leaves %7 for the size.
             return u"%1|%2|%3|%4|%5|%6|%7"_s.arg(f.id, f.titleId, opt(f.partId), f.blobSha, f.filename, f.kind)
                 .arg(f.sizeBytes);
         }},
        {u"RemoteTacet"_s, [](const QJsonObject &o) {
             const RemoteTacet t = RemoteTacet::fromJson(o);
             return u"%1|%2|%3"_s.arg(t.titleId, t.partId, t.note);
         }},
        {u"RemoteSetlist"_s, [](const QJsonObject &o) {
             const RemoteSetlist s = RemoteSetlist::fromJson(o);
             return u"%1|%2|%3|%4"_s.arg(s.id, s.name, opt(s.eventDate), opt(s.createdAt));
         }},
        {u"BlobUploadResult"_s, [](const QJsonObject &o) { return BlobUploadResult::fromJson(o).sha256; }},
        {u"SyncSetlist"_s, [](const QJsonObject &o) {
             const SyncSetlist s = SyncSetlist::fromJson(o);
             return u"%1|%2|%3|%4|%5"_s.arg(s.id, s.name, opt(s.eventDate), list(s.titleIds), opt(s.createdAt));
         }},
        {u"SyncSnapshot"_s, [](const QJsonObject &o) {
             // Files and setlists are shown by their ids in reply order, parts, titles and tacets
             // only by their number. The contents of the entries are covered by the rows of their
             // own records.
             const SyncSnapshot s = SyncSnapshot::fromJson(o);
             QStringList files;
             for (const RemoteFile &f : s.files)
                 files << f.id;
             QStringList setlists;
             for (const SyncSetlist &sl : s.setlists)
                 setlists << sl.id;
             // The two lists passed together fill %4 and %5, the lowest markers left after the
             // cursor and the two sizes. Moving a call in this chain would shift the values after
             // it.
             return u"%1|%2|%3|%4|%5|%6|%7"_s.arg(s.cursor)
                 .arg(s.parts.size())
                 .arg(s.titles.size())
                 .arg(list(files), list(setlists))
                 .arg(s.tacets.size())
                 .arg(list(s.myParts));
         }},
        {u"SyncPreview"_s, [](const QJsonObject &o) {
             const SyncPreview p = SyncPreview::fromJson(o);
             return u"%1|%2|%3|%4"_s.arg(p.titles).arg(p.setlists).arg(p.total).arg(p.blobBytes);
         }},
    };
    return table;
}
} // namespace

// QtTest runs the private slots and pairs each test with the slot of the same name plus _data, so
// the two must be renamed together. The first pair compares the values read, the second expects an
// exception.
class TestApiRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsReadTheirMembers_data();
    void recordsReadTheirMembers();
    void wrongTypesFailTheWholeReply_data();
    void wrongTypesFailTheWholeReply();
};

// Each row streams its values in the order of the columns and with their exact types. The json
// needs an explicit QByteArray, because QtTest stores a plain character literal as a QString.
void TestApiRecords::recordsReadTheirMembers_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("fields");

    QTest::newRow("user with only an id") << u"AuthUser"_s << QByteArray(R"({"id":"u1"})") << u"||"_s;
    QTest::newRow("user") << u"AuthUser"_s
                          << QByteArray(R"({"id":"u1","email":"a@b.c","display_name":"Ann","avatar_id":"a9","email_verified":true})")
                          << u"a@b.c|Ann|a9"_s;
    QTest::newRow("login") << u"LoginResult"_s
                           << QByteArray(R"({"access_token":"A","refresh_token":"R","user":{"id":"u1","email":"a@b.c"}})")
                           << u"A|R|a@b.c"_s;
    // An empty e-mail counts as absent, not as a present empty text. The missing role and the null
    // avatar both become empty strings, hence the two bars at the end.
    QTest::newRow("ensemble with empty e-mail and no role")
        << u"RemoteEnsemble"_s << QByteArray(R"({"id":"e1","name":"Band","email":"","avatar_id":null})")
        << u"e1|Band|absent||"_s;
    QTest::newRow("ensemble") << u"RemoteEnsemble"_s
                              << QByteArray(R"({"id":"e1","name":"Band","email":"b@x.y","role":"admin","avatar_id":"p"})")
                              << u"e1|Band|\"b@x.y\"|admin|p"_s;
    // The limits trace as follows: 1e3 is read as the whole number 1000, 2.9 devices are cut to 2,
    // and the missing max_guests becomes -1. The null status is accepted.
    QTest::newRow("plan: tier without max_guests is unlimited")
        << u"SubscriptionInfo"_s
        << QByteArray(R"({"tier":"free","status":null,"current":{"key":"free"},"available_tiers":[{"key":"free","display_name":"Free","max_storage_bytes":1e3,"max_members":10,"max_devices_per_member":2.9}]})")
        << u"free|free|[free:Free:1000:10:-1:2]"_s;
    // Nothing in a plan is required, so an empty object gives empty keys and no tiers.
    QTest::newRow("plan from an empty object") << u"SubscriptionInfo"_s << QByteArray("{}") << u"||[]"_s;
    // A limit of -1 in the reply comes through unchanged.
    QTest::newRow("usage") << u"EnsembleUsage"_s
                           << QByteArray(R"({"storage":{"used_bytes":5,"limit_bytes":-1},"members":{"count":3,"limit":10},"guests":{"count":0,"limit":2}})")
                           << u"5|-1|3|10|0|2"_s;
    // A missing ensemble name is replaced by the word Ensemble, not by an empty string. The next
    // row expects the same for a join request.
    QTest::newRow("invitation without ensemble name") << u"MyInvite"_s << QByteArray(R"({"id":"i1","role":"user"})")
                                                      << u"i1|Ensemble|user"_s;
    QTest::newRow("join request without ensemble name") << u"MyJoinRequest"_s << QByteArray(R"({"id":"r1"})")
                                                        << u"Ensemble"_s;
    QTest::newRow("join code") << u"JoinToken"_s << QByteArray(R"({"code":"ABCD2345","expires_at":null})")
                               << u"ABCD2345"_s;
    QTest::newRow("sent invitation") << u"RemoteInvite"_s << QByteArray(R"({"id":"i1"})") << u"i1|||"_s;
    QTest::newRow("request to join") << u"JoinRequest"_s << QByteArray(R"({"id":"r1","display_name":"Bo"})")
                                     << u"r1||Bo|"_s;
    // A null last sync and a missing part list are both accepted, giving absent and []. The empty
    // fields between the bars are the e-mail, the display name, the status and, at the end, the
    // avatar.
    QTest::newRow("member without sync or parts")
        << u"RemoteMember"_s << QByteArray(R"({"id":"m1","last_synced_at":null,"role":"guest","setlist_ids":["s1"]})")
        << u"m1||guest|||absent|[]|[s1]|"_s;
    // An empty time text reads as absent, just like null, and is neither an error nor an invalid
    // date.
    QTest::newRow("member with empty last sync") << u"RemoteMember"_s
                                                 << QByteArray(R"({"id":"m1","last_synced_at":"","part_ids":["p1","p2"]})")
                                                 << u"m1|||||absent|[p1,p2]|[]|"_s;
    QTest::newRow("part") << u"RemotePart"_s << QByteArray(R"({"id":"p1","name":"Tuba","order_index":3})")
                          << u"p1|Tuba"_s;
    QTest::newRow("title with defaults") << u"RemoteTitle"_s << QByteArray(R"({"id":"t1","name":"Song"})")
                                         << u"t1|Song|absent|absent|kept|absent|absent|absent"_s;
    // The fraction in "filled_parts":3.8 is cut, giving 3, and the 0 after it is a real value, not
    // absent. The null arranger reads as absent.
    QTest::newRow("title") << u"RemoteTitle"_s
                           << QByteArray(R"({"id":"t1","name":"Song","composer":"C","arranger":null,"deleted":true,"created_at":"2026-03-01T10:20:30.500Z","filled_parts":3.8,"tacet_parts":0})")
                           << u"t1|Song|\"C\"|absent|deleted|2026-03-01T10:20:30Z|3|0"_s;
    // Text that cannot be parsed as a time is dropped without an error. The failure test is about
    // members of the wrong JSON type, which a string here is not.
    QTest::newRow("title with a creation time that is no date")
        << u"RemoteTitle"_s << QByteArray(R"({"id":"t1","name":"Song","created_at":"yesterday"})")
        << u"t1|Song|absent|absent|kept|absent|absent|absent"_s;
    // A file without part_id belongs to no part. The kind falls back to pdf and the size to 0,
    // while the file name stays empty.
    QTest::newRow("file of no part") << u"RemoteFile"_s
                                     << QByteArray(R"({"id":"f1","title_id":"t1","blob_sha256":"ab"})")
                                     << u"f1|t1|absent|ab||pdf|0"_s;
    QTest::newRow("file") << u"RemoteFile"_s
                          << QByteArray(R"({"id":"f1","title_id":"t1","part_id":"p1","blob_sha256":"ab","filename":"x.pdf","kind":"pdf","size_bytes":2048})")
                          << u"f1|t1|\"p1\"|ab|x.pdf|pdf|2048"_s;
    QTest::newRow("tacet without note") << u"RemoteTacet"_s << QByteArray(R"({"title_id":"t1","part_id":"p1"})")
                                        << u"t1|p1|"_s;
    QTest::newRow("setlist with empty event date")
        << u"RemoteSetlist"_s << QByteArray(R"({"id":"s1","name":"Gig","event_date":"","created_at":null})")
        << u"s1|Gig|absent|absent"_s;
    // The event date is free text and is kept as written, which the quotes in the expected line
    // show. The creation time is parsed as a date.
    QTest::newRow("setlist") << u"RemoteSetlist"_s
                             << QByteArray(R"({"id":"s1","name":"Gig","event_date":"Fri 12 June","created_at":"2026-01-02T03:04:05Z"})")
                             << u"s1|Gig|\"Fri 12 June\"|2026-01-02T03:04:05Z"_s;
    // The null flag is accepted, but size_bytes has to be there: the failure test has a row
    // without it.
    QTest::newRow("upload") << u"BlobUploadResult"_s
                            << QByteArray(R"({"sha256":"ab","size_bytes":10,"deduplicated":null})") << u"ab"_s;
    // The title ids stay in the order of the reply, t2 before t1, which a sorted list would not
    // show.
    QTest::newRow("snapshot setlist") << u"SyncSetlist"_s
                                      << QByteArray(R"({"id":"s1","name":"Gig","event_date":"","title_ids":["t2","t1"],"created_at":"no date"})")
                                      << u"s1|Gig|absent|[t2,t1]|absent"_s;
    // One list is enough; the missing ones read as empty.
    QTest::newRow("snapshot with only titles") << u"SyncSnapshot"_s << QByteArray(R"({"titles":[{"id":"t1","name":"A"}]})")
                                               << u"|0|1|[]|[]|0|[]"_s;
    // The four content lists are present but empty, which is a valid answer. This differs from a
    // reply that has none of them, which the failure test expects to be refused.
    QTest::newRow("snapshot of an empty ensemble") << u"SyncSnapshot"_s
                                                   << QByteArray(R"({"cursor":"v1","parts":[],"titles":[],"files":[],"setlists":[]})")
                                                   << u"v1|0|0|[]|[]|0|[]"_s;
    // The files arrive as f2, f1 and must stay so. The raw string runs over several lines, which
    // JSON allows between its tokens.
    QTest::newRow("snapshot") << u"SyncSnapshot"_s
                              << QByteArray(R"({"version":4,"cursor":"v4","parts":[{"id":"p1","name":"Tuba"}],"titles":[{"id":"t1","name":"A"}],
                                 "files":[{"id":"f2","title_id":"t1","blob_sha256":"x"},{"id":"f1","title_id":"t1","blob_sha256":"y"}],
                                 "setlists":[{"id":"s1","name":"Gig"}],"tacets":[{"title_id":"t1","part_id":"p1"}],"my_parts":["p1"],"my_setlists":["s1"]})")
                              << u"v4|1|1|[f2,f1]|[s1]|1|[p1]"_s;
    // Both a missing count inside changes and the missing download group read as 0.
    QTest::newRow("preview with only a total") << u"SyncPreview"_s << QByteArray(R"({"changes":{"total":3}})")
                                               << u"0|0|3|0"_s;
    // Decimals are cut, not rounded: 2.7 becomes 2 and 99.9 becomes 99.
    QTest::newRow("preview decimals are cut") << u"SyncPreview"_s
                                              << QByteArray(R"({"changes":{"titles":1,"setlists":2,"total":2.7,"parts":0,"files":1},"download":{"blob_bytes":99.9,"blob_count":1},"to_cursor":"v9"})")
                                              << u"1|2|2|99"_s;
    // A null group reads like a missing one, whereas a group of another type, such as a list, is
    // an error.
    QTest::newRow("preview with null groups") << u"SyncPreview"_s << QByteArray(R"({"changes":null,"download":null})")
                                              << u"0|0|0|0"_s;
}

// Looks up the reader by the record's name, lets it turn the parsed object into one line and
// compares that with the expected text. A JsonTypeError is not caught here, so it fails the test.
void TestApiRecords::recordsReadTheirMembers()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, fields);
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Stops at a mistake in a row's json. Without this check, unreadable text would give an empty
    // object, which some records read without complaint.
    QVERIFY(doc.isObject());
    QCOMPARE(readers().value(record)(doc.object()), fields);
}

// The last column holds the JSON name that the error message must contain. For a nested or
// combined record this is the member where reading failed, not necessarily one at the top level.
void TestApiRecords::wrongTypesFailTheWholeReply_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("member");

    // A missing required member raises the same error as one of the wrong type.
    QTest::newRow("user id missing") << u"AuthUser"_s << QByteArray(R"({"email":"a@b.c"})") << u"id"_s;
    // The flag is not part of the printed line, so this row is what shows that its type is
    // checked.
    QTest::newRow("user verified flag as text") << u"AuthUser"_s << QByteArray(R"({"id":"u","email_verified":"yes"})")
                                                << u"email_verified"_s;
    QTest::newRow("login without refresh token") << u"LoginResult"_s
                                                 << QByteArray(R"({"access_token":"A","user":{"id":"u"}})")
                                                 << u"refresh_token"_s;
    QTest::newRow("login without user") << u"LoginResult"_s << QByteArray(R"({"access_token":"A","refresh_token":"R"})")
                                        << u"user"_s;
    QTest::newRow("ensemble name as number") << u"RemoteEnsemble"_s << QByteArray(R"({"id":"e","name":5})")
                                             << u"name"_s;
    QTest::newRow("plan status as number") << u"SubscriptionInfo"_s << QByteArray(R"({"status":1})") << u"status"_s;
    // The error names max_members, the member inside the tier, rather than the list around it.
    // Text made of digits is not converted to a number.
    QTest::newRow("tier limit as text") << u"SubscriptionInfo"_s
                                        << QByteArray(R"({"available_tiers":[{"max_members":"10"}]})")
                                        << u"max_members"_s;
    // The groups of the usage reply are required, unlike those of the preview, which may be
    // missing or null.
    QTest::newRow("usage without guests") << u"EnsembleUsage"_s
                                          << QByteArray(R"({"storage":{"used_bytes":1,"limit_bytes":2},"members":{"count":1,"limit":2}})")
                                          << u"guests"_s;
    QTest::newRow("join code missing") << u"JoinToken"_s << QByteArray(R"({"expires_at":null})") << u"code"_s;
    QTest::newRow("join request id as number") << u"MyJoinRequest"_s << QByteArray(R"({"id":1})") << u"id"_s;
    // An entry of a list has no name of its own, so the error names the list.
    QTest::newRow("member part ids hold a number") << u"RemoteMember"_s << QByteArray(R"({"id":"m","part_ids":[1]})")
                                                   << u"part_ids"_s;
    QTest::newRow("part order as text") << u"RemotePart"_s << QByteArray(R"({"id":"p","name":"n","order_index":"1"})")
                                        << u"order_index"_s;
    // A 1 is not taken for true; the flag has to be a JSON boolean.
    QTest::newRow("title deleted as number") << u"RemoteTitle"_s << QByteArray(R"({"id":"t","name":"n","deleted":1})")
                                             << u"deleted"_s;
    QTest::newRow("file without blob hash") << u"RemoteFile"_s << QByteArray(R"({"id":"f","title_id":"t"})")
                                            << u"blob_sha256"_s;
    QTest::newRow("upload without size") << u"BlobUploadResult"_s << QByteArray(R"({"sha256":"ab"})")
                                         << u"size_bytes"_s;
    // One bad entry after a good one refuses the whole reply, instead of keeping p1 and skipping
    // the 2.
    QTest::newRow("snapshot my parts hold a number") << u"SyncSnapshot"_s << QByteArray(R"({"my_parts":["p1",2]})")
                                                     << u"my_parts"_s;
    QTest::newRow("snapshot file list holds a text") << u"SyncSnapshot"_s << QByteArray(R"({"files":["f1"]})")
                                                     << u"files"_s;
    QTest::newRow("snapshot version as text") << u"SyncSnapshot"_s << QByteArray(R"({"version":"4"})") << u"version"_s;
    // The error raised while reading a nested setlist reaches the caller of the snapshot reader,
    // and it names the setlist's own missing member.
    QTest::newRow("snapshot setlist without name") << u"SyncSnapshot"_s << QByteArray(R"({"setlists":[{"id":"s"}]})")
                                                   << u"name"_s;
    // No content list at all: refused rather than read as an empty ensemble.
    QTest::newRow("snapshot {}") << u"SyncSnapshot"_s << QByteArray("{}") << u"parts"_s;
    // A version and a cursor do not count as content, so they don't make the snapshot acceptable.
    QTest::newRow("snapshot with only a cursor") << u"SyncSnapshot"_s << QByteArray(R"({"version":3,"cursor":"v3"})")
                                                 << u"parts"_s;
    // Tacets and my_parts don't count as content either. The rows without content look for
    // different list names, so the message has to mention parts, setlists and titles alike.
    QTest::newRow("snapshot with only the member's marks")
        << u"SyncSnapshot"_s << QByteArray(R"({"tacets":[{"title_id":"t1","part_id":"p1"}],"my_parts":["p1"]})")
        << u"setlists"_s;
    // Null lists count as missing here, while four empty lists are accepted by the other test.
    QTest::newRow("snapshot with null lists") << u"SyncSnapshot"_s
                                              << QByteArray(R"({"parts":null,"titles":null,"files":null,"setlists":null})")
                                              << u"titles"_s;
    // The cursor is not printed by the reader, so its type is checked only through this row.
    QTest::newRow("preview to_cursor as number") << u"SyncPreview"_s << QByteArray(R"({"to_cursor":4})")
                                                 << u"to_cursor"_s;
    QTest::newRow("preview changes as list") << u"SyncPreview"_s << QByteArray(R"({"changes":[]})") << u"changes"_s;
}

// The text returned by the reader is of no interest; only the exception counts. An exception of
// another type is not caught here and does not pass as a type error.
void TestApiRecords::wrongTypesFailTheWholeReply()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, member);
    try {
        readers().value(record)(QJsonDocument::fromJson(json).object());
        // Reached only when the reader returned normally, which means that a wrong member was
        // accepted. QFAIL records the failure and leaves the function.
        QFAIL("no type error");
    } catch (const JsonTypeError &e) {
        // The error names the member, never its value.
        QVERIFY2(e.message().contains(u'"' + member + u'"'), qPrintable(e.message()));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestApiRecords)
#include "tst_api_records.moc"
