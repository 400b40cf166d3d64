/*
 * Translates between location strings and pages, in both directions, from a single table of
 * patterns. matchRoute splits a location into path and query, finds the first pattern that fits
 * segment by segment, and lets buildPage turn the parameters into page properties. routeLocation
 * goes the other way, filling a named pattern with encoded values. Route names tie the two
 * together and also steer buildPage, so renaming a route means changing its branch there too.
 */
#include "app/route_table.h"

#include <QUrlQuery>

#include <optional>

namespace {
const QString kModuleRoot = QStringLiteral("qrc:/qt/qml/Tambrel/");

QUrl pageUrl(const QString &file)
{
    return QUrl(kModuleRoot + file);
}

// An integer in plain decimal (optional leading minus), nothing else.
std::optional<qint64> parseRouteInteger(const QString &text)
{
    bool ok = false;
    // toLongLong skips surrounding spaces, so the check below compares with the trimmed text: "12"
    // passes, " 12" does not. A number too large for 64 bits clears ok.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || text.trimmed() != text || text.isEmpty())
        return std::nullopt;
    return value;
}

// Expects the name, path parameters, query parameters and default page to be filled in already,
// and may replace that page.
void buildPage(RouteMatch &m)
{
    const auto &p = m.pathParams;
    // The name prefix separates text ids from numeric ones: "ensemble-sync" gets ensembleId as it
    // stands, while "setlist-edit" has its id parsed below.
    if (p.contains(QStringLiteral("id")) && m.name.startsWith(QLatin1String("ensemble-")))
        m.pageProperties.insert(QStringLiteral("ensembleId"), p.value(QStringLiteral("id")));
    if (m.name == QLatin1String("home")) {
        // An absent or unparsable "setlist" means none.
        const auto setlist = parseRouteInteger(m.queryParams.value(QStringLiteral("setlist")).toString());
        // The test is for presence, not value, so "setlist=0" passes on 0. The property is set
        // even without a number, to an invalid QVariant.
        m.pageProperties.insert(QStringLiteral("setlist"), setlist ? QVariant(*setlist) : QVariant());
    } else if (m.name == QLatin1String("setlist-edit")) {
        // "/setlists/12/edit" passes setlistId 12; "/setlists/abc/edit" still counts as a found
        // route but shows the invalid-id page.
        const auto id = parseRouteInteger(p.value(QStringLiteral("id")).toString());
        if (id)
            m.pageProperties.insert(QStringLiteral("setlistId"), *id);
        else
            m.page = pageUrl(QStringLiteral("app/InvalidSetlistIdPage.qml"));
    } else if (m.name == QLatin1String("ensemble-title-detail")) {
        m.pageProperties.insert(QStringLiteral("titleId"), p.value(QStringLiteral("titleId")));
    } else if (m.name == QLatin1String("ensemble-setlist-editor")) {
        m.pageProperties.insert(QStringLiteral("setlistId"), p.value(QStringLiteral("setlistId")));
    }
}
} // namespace

const QList<RouteDefinition> &routeTable()
{
    // Each row holds pattern, name and page file. The first fitting row wins, so a literal pattern
    // that overlaps one with a ":" segment has to stand above it.
    static const QList<RouteDefinition> table = {
        {"/", "home", "features/home/views/HomePage.qml"},
        {"/library", "library", "features/library/views/LibraryPage.qml"},
        {"/setlists", "setlists", "features/setlists/views/SetlistsPage.qml"},
        {"/setlists/:id/edit", "setlist-edit", "features/setlists/views/SetlistEditorPage.qml"},
        {"/settings", "settings", "features/settings/views/SettingsPage.qml"},
        {"/settings/advanced", "settings-advanced", "features/settings/views/AdvancedSettingsPage.qml"},
        {"/settings/licences", "settings-licences", "features/settings/views/OpenSourceLicencesPage.qml"},
        {"/account", "account", "features/account/views/AccountCenterPage.qml"},
        {"/register", "register", "features/account/views/RegisterPage.qml"},
        {"/signin", "signin", "features/account/views/SignInPage.qml"},
        {"/verify", "verify", "features/account/views/VerifyEmailPage.qml"},
        {"/forgot-password", "forgot-password", "features/account/views/ForgotPasswordPage.qml"},
        {"/ensembles/create", "ensemble-create", "features/account/views/EnsembleCreatePage.qml"},
        {"/ensembles/:id/parts", "ensemble-parts", "features/ensemble/views/ManagePartsPage.qml"},
        {"/ensembles/:id/titles", "ensemble-titles", "features/ensemble/views/ManageTitlesPage.qml"},
        {"/ensembles/:id/titles/:titleId", "ensemble-title-detail", "features/ensemble/views/TitleDetailPage.qml"},
        {"/ensembles/:id/library", "ensemble-library", "features/ensemble/views/EnsembleLibraryPage.qml"},
        {"/ensembles/:id/members", "ensemble-members", "features/account/views/ManageMembersPage.qml"},
        {"/ensembles/:id/sync", "ensemble-sync", "features/ensemble/views/EnsembleSyncPage.qml"},
        {"/ensembles/:id/plan", "ensemble-plan", "features/account/views/EnsemblePlanPage.qml"},
        {"/ensembles/:id/setlists", "ensemble-setlists", "features/ensemble/views/EnsembleSetlistsPage.qml"},
        {"/ensembles/:id/setlists/:setlistId", "ensemble-setlist-editor",
         "features/ensemble/views/EnsembleSetlistEditorPage.qml"},
    };
    return table;
}

RouteMatch matchRoute(const QString &location)
{
    RouteMatch m;
    m.location = location;
    // For "/?setlist=4" q is 1, which gives the path "/" and the query "setlist=4".
    const int q = location.indexOf(QLatin1Char('?'));
    QString path = q < 0 ? location : location.left(q);
    const int hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        path = path.left(hash);
    // A location with only a query, such as "?setlist=4", counts as home.
    if (path.isEmpty())
        path = QStringLiteral("/");
    m.path = path;
    if (q >= 0) {
        const QUrlQuery query(location.mid(q + 1));
        // Inserting replaces, so the last value wins when a key is repeated.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
            m.queryParams.insert(key, value);
    }

    // Split keeping empty segments: "/ensembles//sync" has an empty id and
    // matches nothing (a route is built only when its parameters are present).
    const QStringList segments = path == QLatin1String("/") ? QStringList() : path.mid(1).split(QLatin1Char('/'));
    for (const RouteDefinition &route : routeTable()) {
        const QStringList pattern =
            route.path == QLatin1String("/") ? QStringList() : route.path.mid(1).split(QLatin1Char('/'));
        // Splitting dropped the first character unseen, so the slash is checked here; otherwise
        // "xlibrary" would match "/library". A trailing slash adds an empty segment, so
        // "/library/" is not found.
        if (pattern.size() != segments.size() || !path.startsWith(QLatin1Char('/')))
            continue;
        // Fresh for each candidate, so a pattern that fails halfway leaves no parameters behind.
        QVariantMap params;
        bool ok = true;
        for (int i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':'))) {
                // Decoding comes after the split, so an encoded slash stays inside its value:
                // "/ensembles/a%2Fb/sync" has the id "a/b".
                const QString value = QUrl::fromPercentEncoding(segments[i].toUtf8());
                ok = !segments[i].isEmpty();
                params.insert(pattern[i].mid(1), value);
            } else {
                // Literal segments are compared undecoded and case-sensitively.
                ok = pattern[i] == segments[i];
            }
        }
        if (!ok)
            continue;
        m.found = true;
        m.name = route.name;
        m.pattern = route.path;
        m.pathParams = params;
        m.page = pageUrl(route.pageFile);
        // Runs last because it reads the fields set above and may override the page.
        buildPage(m);
        return m;
    }
    // Path and query parameters stay filled in for an unknown location; the page also receives the
    // full text.
    m.page = pageUrl(QStringLiteral("app/NotFoundPage.qml"));
    m.pageProperties.insert(QStringLiteral("location"), location);
    return m;
}

// Builds the location that matchRoute would resolve to this route: "ensemble-sync" with id "a/b"
// gives "/ensembles/a%2Fb/sync". An unknown name or a missing path parameter gives an empty
// string, which callers need to check.
QString routeLocation(const QString &name, const QVariantMap &params, const QVariantMap &query)
{
    for (const RouteDefinition &route : routeTable()) {
        if (route.name != name)
            continue;
        QStringList out;
        // Skipping empty parts leaves no segments for "/", so the join below yields just "/" for
        // home.
        const QStringList pattern = route.path.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &segment : pattern) {
            if (!segment.startsWith(QLatin1Char(':'))) {
                out.append(segment);
                continue;
            }
            const QString value = params.value(segment.mid(1)).toString();
            // An empty value would make an empty segment, which matchRoute rejects.
            if (value.isEmpty())
                return {};
            out.append(QString::fromUtf8(QUrl::toPercentEncoding(value)));
        }
        QString location = QLatin1Char('/') + out.join(QLatin1Char('/'));
        if (!query.isEmpty()) {
            // Keys and values are encoded before they are added, so a "&", "=" or "%" inside one
            // is not read as query syntax. The map iterates in key order, so equal parameters give
            // equal locations.
            QUrlQuery q;
            for (auto it = query.cbegin(); it != query.cend(); ++it)
                q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(it.key())),
                               QString::fromUtf8(QUrl::toPercentEncoding(it.value().toString())));
            location += QLatin1Char('?') + q.toString(QUrl::FullyEncoded);
        }
        return location;
    }
    return {};
}
