// The update feed: an RSS appcast whose items name a version, a download and
// the Ed25519 signature of the downloaded bytes.
#pragma once

#include "core/util/display_text.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct AppcastItem {
    QString title;
    QString version;            // compared with the running version
    QString shortVersionString; // shown to the user, when given
    QUrl url;
    qint64 length = -1;
    QString edSignature; // base64 of the 64-byte signature
    QString os;          // "windows", "linux", ... or empty for any
    QUrl releaseNotesUrl;
    QString pubDate;

    // The feed's text in its display form (core/util/display_text.h).
    QString displayVersion() const { return displayText(shortVersionString.isEmpty() ? version : shortVersionString); }
};

// Items of the feed; malformed XML gives std::nullopt, items without a
// version or download address are skipped.
std::optional<QList<AppcastItem>> parseAppcast(const QByteArray &xml);

// Compares dotted versions part by part, numbers as numbers ("1.10" > "1.9",
// "1.2" == "1.2.0"); a build suffix after "+" counts as a further part.
int compareVersions(const QString &a, const QString &b);

// The newest item for `os` that is newer than `current`.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem> &items, const QString &current, const QString &os);
