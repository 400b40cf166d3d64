// Where the member's ensemble reader stands: which sequence it reads (all
// charts, or one setlist's running order) and at which chart, kept per
// ensemble in its cache as "<kind>|<id>|<index>|<titleId>"; and the two
// choices made from it when the reader opens (which chart, which file).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class EnsembleLastOpened {
public:
    EnsembleLastOpened(QString kind, QString id, int index, QString titleId)
        : m_kind(std::move(kind)), m_id(std::move(id)), m_index(index), m_titleId(std::move(titleId))
    {
    }

    const QString &kind() const { return m_kind; }
    const QString &id() const { return m_id; }
    int index() const { return m_index; }
    const QString &titleId() const { return m_titleId; }
    bool isSetlist() const { return m_kind == QLatin1String("setlist"); }

    QString encode() const;
    // None for none, "", a kind other than "browse" or "setlist", a field
    // count other than 3 or 4, or an index that is not a whole number >= 0.
    static std::optional<EnsembleLastOpened> decode(const std::optional<QString> &text);

    // The position to open in `sequence` (title ids in reading order): the
    // first occurrence of the remembered title, else the index clamped into
    // the sequence; -1 for an empty sequence.
    int resolveIndex(const QStringList &sequence) const;

    friend bool operator==(const EnsembleLastOpened &, const EnsembleLastOpened &) = default;

private:
    QString m_kind;
    QString m_id;
    int m_index = 0;
    QString m_titleId;
};

// Which file of a title to show, given the part slots of its files in file order
// and the remembered slot: the first file without a remembered slot, else the
// first file of that slot, else -1 (that part has no file in this title).
int resolvePreferredFileIndex(const QStringList &fileSlots, const std::optional<QString> &preferred);
