// Why a reader cannot show a chart. Loaders throw ChartUnavailable; the reader
// views turn any failure into the ChartNotice they draw.
#pragma once

#include "core/util/display_text.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>

// What the unavailable-chart view draws. `icon` is a Material Icons glyph name;
// an empty partLabel or quote is not shown. The texts hold chart and part names
// and the tacet note from the server or a file: QML reads them in their display
// form (core/util/display_text.h).
struct ChartNotice {
    Q_GADGET
    QML_VALUE_TYPE(chartNotice)
    Q_PROPERTY(QString title READ shownTitle FINAL)
    Q_PROPERTY(QString body READ shownBody FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(QString partLabel READ shownPartLabel FINAL)
    Q_PROPERTY(QString quote READ shownQuote FINAL)
public:
    QString shownTitle() const { return displayText(title); }
    QString shownBody() const { return displayText(body); }
    QString shownPartLabel() const { return displayText(partLabel); }
    QString shownQuote() const { return displayText(quote); }

    QString title;
    QString body;
    QString icon;
    QString partLabel;
    QString quote;
    bool operator==(const ChartNotice &) const = default;
};

class ChartUnavailable : public std::exception {
public:
    explicit ChartUnavailable(ChartNotice notice);

    static ChartUnavailable notDownloaded(const QString &name);
    static ChartUnavailable partNotInChart(const QString &name, const QString &part);
    static ChartUnavailable tacet(const QString &text, const QString &label, const QString &note);
    static ChartUnavailable noPart(const QString &name, const QStringList &partNames);
    static ChartUnavailable removed(const QString &name);
    // "a", "a or b", "a, b or c".
    static QString formatPartList(const QStringList &names);

    const ChartNotice &notice() const { return m_notice; }
    QString title() const { return m_notice.title; }
    QString body() const { return m_notice.body; }
    QString icon() const { return m_notice.icon; }
    std::optional<QString> partLabel() const;
    std::optional<QString> quote() const;
    // "<title>. <body>"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ChartNotice m_notice;
    QByteArray m_what;
};

// The notice for a load that failed or gave no bytes (error == nullptr), and
// whether it offers a retry: only failures other than ChartUnavailable do.
struct ChartNoticeForError {
    ChartNotice notice;
    bool retryAvailable = false;
};
ChartNoticeForError chartNoticeForError(std::exception_ptr error);
