/*
 * Turns a reader position into one line of text and back, and picks the chart or file to open from
 * it. Malformed text is refused as a whole, never repaired, while an outdated position is fitted
 * to the current sequence only in resolveIndex.
 */
#include "features/ensemble/models/ensemble_reader_state.h"

#include <algorithm>

QString EnsembleLastOpened::encode() const
{
    // Nothing is escaped, so neither id may contain "|": the text would then have more than four
    // fields and decode would refuse it.
    return m_kind + QLatin1Char('|') + m_id + QLatin1Char('|') + QString::number(m_index) + QLatin1Char('|') +
           m_titleId;
}

std::optional<EnsembleLastOpened> EnsembleLastOpened::decode(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QStringList fields = text->split(QLatin1Char('|'));
    // Empty fields count, so "browse||0|t7" has four. With three, as in "setlist|s1|4", the title
    // id stays empty and resolveIndex goes by the index.
    if (fields.size() != 3 && fields.size() != 4)
        return std::nullopt;
    if (fields.at(0) != QLatin1String("setlist") && fields.at(0) != QLatin1String("browse"))
        return std::nullopt;
    bool ok = false;
    const int index = fields.at(2).toInt(&ok);
    // toInt accepts a leading "+" and blanks around the digits; the stored
    // form never has them, so only plain digits count.
    const bool digitsOnly = !fields.at(2).isEmpty() &&
                            std::all_of(fields.at(2).cbegin(), fields.at(2).cend(),
                                        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (!ok || !digitsOnly || index < 0)
        return std::nullopt;
    return EnsembleLastOpened(fields.at(0), fields.at(1), index, fields.size() == 4 ? fields.at(3) : QString());
}

int EnsembleLastOpened::resolveIndex(const QStringList &sequence) const
{
    if (sequence.isEmpty())
        return -1;
    if (!m_titleId.isEmpty()) {
        const qsizetype at = sequence.indexOf(m_titleId);
        if (at >= 0)
            return int(at);
    }
    // Index 9 in a sequence of 4 gives 3. The empty case has to return earlier, since std::clamp
    // needs an upper bound not below 0.
    return std::clamp(m_index, 0, int(sequence.size()) - 1);
}

int resolvePreferredFileIndex(const QStringList &fileSlots, const std::optional<QString> &preferred)
{
    if (fileSlots.isEmpty())
        return -1;
    if (!preferred || preferred->isEmpty())
        return 0;
    return int(fileSlots.indexOf(*preferred));
}
