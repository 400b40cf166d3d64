// Reads part names and file names as instruments and assigns the files of a
// title's import to the ensemble's parts, one file per part, best score first.
// Pure and synchronous: no storage, no I/O, no state besides the alias table.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

enum class InstrumentFamily {
    altoSax,
    tenorSax,
    bariSax,
    sopranoSax,
    clarinet,
    flute,
    trumpet,
    trombone,
    horn,
    tuba,
    piano,
    guitar,
    bass,
    drums,
    vibes,
    voice,
    score,
};

// The enumerator's own name ("altoSax"), as the token's text form spells it.
QString instrumentFamilyName(InstrumentFamily family);

// The reading of one name: an instrument, an optional part number, the
// qualifier suffixes cut off the word, and whether it is a bass trombone.
struct PartToken {
    InstrumentFamily family = InstrumentFamily::altoSax;
    std::optional<qint64> number;
    QStringList qualifiers; // a set, in insertion order
    bool isBass = false;

    // "bass trombone", "trumpet2", "altoSax1 solo+sub".
    QString toString() const;
    bool operator==(const PartToken &) const = default;
};

// One ensemble part as the matcher sees it; no token when the name is not
// recognised, and then only a file of exactly its name is assigned to it.
struct PartSlot {
    QString id;
    QString name;
    std::optional<PartToken> token;
};

// A file being imported into a title. Its id is unique within one title
// editor: "f", a running number, ":" and the file name ("f0:Trumpet 1.pdf"),
// so two files of the same name stay apart.
struct ImportFile {
    QString id;
    QString name;
    QByteArray bytes;

    static QString idFor(qint64 runningNumber, const QString &name);
    static ImportFile numbered(qint64 runningNumber, const QString &name, const QByteArray &bytes);
};

// The outcome for one file: its part (none when it got no part), the winning
// score, and a one-line explanation for diagnostics.
struct PartMatch {
    ImportFile file;
    std::optional<QString> partId;
    double confidence = 0;
    QString reason;
};

class PartMatcher {
public:
    using AliasTable = QHash<QString, InstrumentFamily>;

    static constexpr double defaultThreshold = 0.5;

    // The built-in table: lower-case words without blanks, in several
    // languages and abbreviations, to their instrument family.
    static const AliasTable &builtInAliases();

    explicit PartMatcher(AliasTable aliases = builtInAliases(), double threshold = defaultThreshold);

    const AliasTable &aliases() const { return m_aliases; }
    double threshold() const { return m_threshold; }

    // Reads an ensemble part's name: first as one joined word, then word by word.
    std::optional<PartToken> resolvePartName(const QString &name) const;

    // Exactly one match per file, in the order of files. A file named as a
    // part goes to it first; the rest are scored. Every slot takes part,
    // whatever it already holds: deciding what to accept is the caller's.
    QList<PartMatch> matchAll(const QList<ImportFile> &files, const QList<PartSlot> &slotList) const;

    // The reading of a file name (word by word only, never as one joined word).
    std::optional<PartToken> readFileName(const QString &fileName) const;

    static QString normalise(const QString &name);

private:
    struct Resolved {
        bool isBass = false;
        InstrumentFamily family = InstrumentFamily::altoSax;
        std::optional<qint64> number;
        QStringList qualifiers;
    };
    std::optional<Resolved> resolveToken(const QString &word) const;
    std::optional<PartToken> scanTokens(const QString &normalised) const;
    static double score(const PartToken &file, const PartSlot &slot, int familyCount, qint64 maxNumber);

    AliasTable m_aliases;
    double m_threshold;
};

// The ensemble's parts, as (id, name) in ensemble part order, as slots in
// the same order with each name's reading.
QList<PartSlot> partSlotsFrom(const PartMatcher &matcher, const QList<std::pair<QString, QString>> &parts);
