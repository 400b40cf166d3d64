/*
 * Words the notices for charts that cannot be shown and maps a caught failure to one of them. The
 * static factories fill a ChartNotice in field order, and the constructor derives the exception
 * text from it once. chartNoticeForError() takes the notice back out of a ChartUnavailable, and
 * gives a general one with a retry for anything else.
 */
#include "features/home/widgets/chart_unavailable/chart_unavailable.h"

ChartUnavailable::ChartUnavailable(ChartNotice notice) : m_notice(std::move(notice))
{
    // what() returns a pointer into these bytes, so they have to live as long as the exception
    // object.
    m_what = toString().toUtf8();
}

ChartUnavailable ChartUnavailable::notDownloaded(const QString &name)
{
    return ChartUnavailable({QStringLiteral("Not downloaded yet"),
                             QStringLiteral("Sync this ensemble while you have a connection to read ") + name
                                 + QStringLiteral(" offline."),
                             QStringLiteral("cloud_off"), {}, {}});
}

ChartUnavailable ChartUnavailable::partNotInChart(const QString &name, const QString &part)
{
    return ChartUnavailable({QStringLiteral("No ") + part + QStringLiteral(" in ") + name,
                             QStringLiteral("Use the Part switcher below to read one of the parts this chart does have."),
                             QStringLiteral("music_off"), {}, {}});
}

ChartUnavailable ChartUnavailable::tacet(const QString &text, const QString &label, const QString &note)
{
    return ChartUnavailable({QStringLiteral("Tacet"), text, QStringLiteral("music_off"), label, note});
}

ChartUnavailable ChartUnavailable::noPart(const QString &name, const QStringList &partNames)
{
    // Flute and Oboe give "No Flute or Oboe part in" and the name; an empty list needs its own
    // wording.
    const QString title = partNames.isEmpty()
                              ? QStringLiteral("No part for you in ") + name
                              : QStringLiteral("No ") + formatPartList(partNames) + QStringLiteral(" part in ") + name;
    return ChartUnavailable(
        {title, QStringLiteral("Ask your ensemble admin if you should be on this chart."), QStringLiteral("person_off"), {}, {}});
}

ChartUnavailable ChartUnavailable::removed(const QString &name)
{
    return ChartUnavailable({name + QStringLiteral(" was removed from the library"),
                             QStringLiteral("It stays in this setlist as a record of what was played."),
                             QStringLiteral("history"), {}, {}});
}

QString ChartUnavailable::formatPartList(const QStringList &names)
{
    // value(0) gives an empty string for an empty list, where last() below needs at least one
    // name. Three names a, b, c become "a, b" and then " or c".
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
}

std::optional<QString> ChartUnavailable::partLabel() const
{
    return m_notice.partLabel.isEmpty() ? std::nullopt : std::optional(m_notice.partLabel);
}

std::optional<QString> ChartUnavailable::quote() const
{
    return m_notice.quote.isEmpty() ? std::nullopt : std::optional(m_notice.quote);
}

QString ChartUnavailable::toString() const
{
    return m_notice.title + QStringLiteral(". ") + m_notice.body;
}

ChartNoticeForError chartNoticeForError(std::exception_ptr error)
{
    // std::rethrow_exception must not be given a null pointer, so a load without an error goes
    // straight to the general notice.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const ChartUnavailable &unavailable) {
            // A type test: it reads what failed; the caller handles the failure.
            return {unavailable.notice(), false};
        } catch (...) {
            // Any other failure gets the general notice below.
        }
    }
    return {{QStringLiteral("Couldn't open this chart"), QStringLiteral("Check your connection and try again."),
             QStringLiteral("picture_as_pdf"), {}, {}},
            true};
}
