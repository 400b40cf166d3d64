// The application's navigation targets: every location resolves to one route
// (or to the plain "not found" page) with its path and query parameters and
// the page properties built from them.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

struct RouteDefinition {
    QString path;     // e.g. "/ensembles/:id/titles/:titleId"
    QString name;     // lower kebab case, e.g. "ensemble-title-detail"
    QString pageFile; // QML file below the module root, e.g. "features/home/views/HomePage.qml"
};

struct RouteMatch {
    QString location;       // as asked for
    QString path;           // the location's path, without the query
    QString name;           // the route's name; "" when nothing matched
    QString pattern;        // the route's path pattern; "" when nothing matched
    QVariantMap pathParams; // texts, percent-decoded
    QVariantMap queryParams;
    QUrl page;                  // the QML page to build
    QVariantMap pageProperties; // what the page is built with
    bool found = false;
};

// The table in its fixed order.
const QList<RouteDefinition> &routeTable();
// Resolves a location such as "/?setlist=12" or "/ensembles/e1/sync".
RouteMatch matchRoute(const QString &location);
// The path of the named route with its parameters filled in (percent-encoded
// as one segment each); "" for an unknown name or a missing parameter.
QString routeLocation(const QString &name, const QVariantMap &params = {}, const QVariantMap &query = {});
