/*
 * Turns the bytes of an update feed into a list of items and picks from it the release to offer.
 * parseAppcast makes one pass over the XML and returns the usable items in feed order.
 * newestUpdate then passes over items for other systems and those not above the running version,
 * and ranks the rest with compareVersions. The signature is only copied out as text here, not
 * checked.
 */
#include "core/updates/appcast.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
// Returns an empty string when the attribute is absent, so callers cannot tell that from an empty
// value.
QString attribute(const QXmlStreamAttributes &attrs, const QString &name)
{
    // Feeds differ in whether they bind the prefix; accept either form.
    for (const QXmlStreamAttribute &a : attrs) {
        if (a.name() == name || a.qualifiedName() == QStringLiteral("sparkle:") + name)
            return a.value().toString();
    }
    return {};
}

// "1.2.0-beta" gives 1, 2, 0, beta. Empty parts are dropped, so "1..2" equals "1.2" and an empty
// version has no parts.
QList<QString> versionParts(const QString &v)
{
    static const QRegularExpression separators(QStringLiteral("[.+\\-_]"));
    return v.trimmed().split(separators, Qt::SkipEmptyParts);
}
} // namespace

std::optional<QList<AppcastItem>> parseAppcast(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QList<AppcastItem> items;
    // Holds a value only between the start and end tags of an item, so the channel's own title and
    // similar elements are ignored.
    std::optional<AppcastItem> current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The local name without its prefix, so sparkle:version arrives here as "version".
            const QStringView name = reader.name();
            if (name == QLatin1String("item")) {
                current.emplace();
            } else if (current) {
                if (name == QLatin1String("enclosure")) {
                    const auto attrs = reader.attributes();
                    current->url = QUrl(attrs.value(QLatin1String("url")).toString());
                    bool ok = false;
                    const qint64 length = attrs.value(QLatin1String("length")).toLongLong(&ok);
                    // A missing or unreadable length becomes -1, which keeps it apart from a
                    // stated 0.
                    current->length = ok ? length : -1;
                    // Set only when present, so that an enclosure without the attribute does not
                    // wipe a version read from a separate element before it.
                    if (const QString v = attribute(attrs, QStringLiteral("version")); !v.isEmpty())
                        current->version = v;
                    if (const QString v = attribute(attrs, QStringLiteral("shortVersionString")); !v.isEmpty())
                        current->shortVersionString = v;
                    current->edSignature = attribute(attrs, QStringLiteral("edSignature"));
                    current->os = attribute(attrs, QStringLiteral("os"));
                } else if (name == QLatin1String("title")) {
                    // readElementText stops at this element's end tag, so the loop carries on with
                    // its sibling. A child element inside is an error to it, which fails the whole
                    // feed.
                    current->title = reader.readElementText().trimmed();
                } else if (name == QLatin1String("version")) {
                    current->version = reader.readElementText().trimmed();
                } else if (name == QLatin1String("shortVersionString")) {
                    current->shortVersionString = reader.readElementText().trimmed();
                } else if (name == QLatin1String("releaseNotesLink")) {
                    current->releaseNotesUrl = QUrl(reader.readElementText().trimmed());
                } else if (name == QLatin1String("pubDate")) {
                    current->pubDate = reader.readElementText().trimmed();
                }
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && current) {
            if (!current->version.isEmpty() && current->url.isValid() && !current->url.isEmpty())
                items.append(*current);
            current.reset();
        }
    }
    // Items read before the error are discarded too. A well-formed feed without usable items gives
    // an empty list instead.
    if (reader.hasError())
        return std::nullopt;
    return items;
}

int compareVersions(const QString &a, const QString &b)
{
    const QList<QString> pa = versionParts(a);
    const QList<QString> pb = versionParts(b);
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter version is padded with zeros. This also ranks "1.2.0-beta" below "1.2.0": at
        // the fourth place the label meets a padded 0, and the number wins.
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okX = false, okY = false;
        const qulonglong nx = x.toULongLong(&okX);
        const qulonglong ny = y.toULongLong(&okY);
        if (okX && okY) {
            if (nx != ny)
                return nx < ny ? -1 : 1;
        } else if (okX != okY) {
            // A number ranks above a label such as "beta" at the same place.
            return okX ? 1 : -1;
        } else if (const int c = x.compare(y, Qt::CaseInsensitive); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::optional<AppcastItem> newestUpdate(const QList<AppcastItem> &items, const QString &current, const QString &os)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        if (!item.os.isEmpty() && item.os.compare(os, Qt::CaseInsensitive) != 0)
            continue;
        if (compareVersions(item.version, current) <= 0)
            continue;
        // Strictly greater, so of two items with equal versions the one earlier in the feed is
        // kept.
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}
