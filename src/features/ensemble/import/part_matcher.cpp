// The part matcher's tables and its reading and scoring rules.
#include "part_matcher.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// A file and a part it could go to, with the file's reading and its score.
struct MatchCandidate {
    QString fileId;
    QString partId;
    double score = 0;
    PartToken tok;
};

struct Ordinal {
    const char16_t *word;
    int value;
};
// Spelled in lower case because the words compared with them come out of normalise.
constexpr std::array<Ordinal, 15> ordinalWords{{
    {u"i", 1},   {u"ii", 2},  {u"iii", 3}, {u"iv", 4},  {u"v", 5},
    {u"one", 1}, {u"two", 2}, {u"three", 3}, {u"four", 4}, {u"five", 5},
    {u"1st", 1}, {u"2nd", 2}, {u"3rd", 3}, {u"4th", 4},  {u"5th", 5},
}};

// In the built-in table these words are trombone aliases as well: the table supplies the family,
// this list only the bass mark.
constexpr std::array<const char16_t *, 4> bassTromboneNames{u"btbn", u"btb", u"basstrombone", u"bassbone"};

// Tried in this order: the first that fits wins.
constexpr std::array<const char16_t *, 6> keyPrefixes{u"eb", u"bb", u"f", u"c", u"a", u"d"};

// Tried in this order, pass after pass, until a pass cuts nothing.
constexpr std::array<const char16_t *, 15> qualifierSuffixes{
    u"solo", u"solos", u"large", u"big", u"xl", u"small", u"sm", u"double",
    u"dbl", u"doubles", u"nodoubles", u"sub", u"alt", u"alternate", u"cued",
};

// Compares the whole word: "iv" gives 4, while "vi" or a plain "2" gives nothing. Plain digits are
// left to parseInteger.
std::optional<qint64> ordinalValue(const QString &word)
{
    for (const Ordinal &o : ordinalWords) {
        if (word == QStringView(o.word))
            return o.value;
    }
    return std::nullopt;
}

bool isBassTromboneName(const QString &word)
{
    return std::any_of(bassTromboneNames.begin(), bassTromboneNames.end(),
                       [&](const char16_t *name) { return word == QStringView(name); });
}

// QChar::isDigit would also accept the digits of other scripts, so the range is spelled out.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Digits that do not fit a 64-bit integer read as no number at all.
std::optional<qint64> parseDigits(QStringView digits, int base)
{
    // Needed for a bare sign or a bare "0x": the digit checks in parseInteger hold for an empty
    // rest, which then arrives here.
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return value;
}

// A whole word read as an integer: an optional sign, then decimal digits or
// a "0x"-prefixed hexadecimal number.
std::optional<qint64> parseInteger(const QString &word)
{
    // "+3" gives 3 and "0x1f" gives 31, while "3a" gives nothing. scanTokens passes words from
    // normalise, where "-" has already become a blank, so of the two signs only "+" can reach this
    // from there.
    QStringView rest(word);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    std::optional<qint64> value;
    if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) {
        const QStringView hex = rest.mid(2);
        const bool allHex = std::all_of(hex.begin(), hex.end(), [](QChar c) {
            return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
        if (allHex)
            value = parseDigits(hex, 16);
    } else if (std::all_of(rest.begin(), rest.end(), isAsciiDigit)) {
        value = parseDigits(rest, 10);
    }
    // The digits were read without their sign, so the value is zero or more and negating it cannot
    // overflow.
    if (value && negative)
        return -*value;
    return value;
}

// The word without its final run of ASCII digits, and those digits as a
// number ("trumpet12" gives "trumpet" and 12; "2nd" has no final digits).
std::pair<QString, std::optional<qint64>> splitNumber(const QString &word)
{
    qsizetype start = word.size();
    while (start > 0 && isAsciiDigit(word.at(start - 1)))
        --start;
    if (start == word.size())
        return {word, std::nullopt};
    // The digits are cut off even when they are too long for a number: the word is then still
    // recognised, only without a part number.
    return {word.left(start), parseDigits(QStringView(word).mid(start), 10)};
}

// JavaScript's "\s": what a file name may carry as a blank.
bool isBlank(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// Every other character stays part of its word, "+" and "&" included, so "flute+horn" is one word.
bool isSeparator(QChar c)
{
    return isBlank(c) || c == u'.' || c == u'_' || c == u'-' || c == u'(' || c == u')';
}

} // namespace

QString instrumentFamilyName(InstrumentFamily family)
{
    // There is no default branch, so a compiler that checks enum switches can report a family
    // added without a name. The empty string after the switch is reached only by a value outside
    // the enumerators.
    switch (family) {
    case InstrumentFamily::altoSax: return u"altoSax"_s;
    case InstrumentFamily::tenorSax: return u"tenorSax"_s;
    case InstrumentFamily::bariSax: return u"bariSax"_s;
    case InstrumentFamily::sopranoSax: return u"sopranoSax"_s;
    case InstrumentFamily::clarinet: return u"clarinet"_s;
    case InstrumentFamily::flute: return u"flute"_s;
    case InstrumentFamily::trumpet: return u"trumpet"_s;
    case InstrumentFamily::trombone: return u"trombone"_s;
    case InstrumentFamily::horn: return u"horn"_s;
    case InstrumentFamily::tuba: return u"tuba"_s;
    case InstrumentFamily::piano: return u"piano"_s;
    case InstrumentFamily::guitar: return u"guitar"_s;
    case InstrumentFamily::bass: return u"bass"_s;
    case InstrumentFamily::drums: return u"drums"_s;
    case InstrumentFamily::vibes: return u"vibes"_s;
    case InstrumentFamily::voice: return u"voice"_s;
    case InstrumentFamily::score: return u"score"_s;
    }
    return {};
}

QString PartToken::toString() const
{
    QString text;
    if (isBass)
        text += u"bass "_s;
    text += instrumentFamilyName(family);
    if (number)
        text += QString::number(*number);
    if (!qualifiers.isEmpty())
        text += u' ' + qualifiers.join(u'+');
    return text;
}

QString ImportFile::idFor(qint64 runningNumber, const QString &name)
{
    return u"f"_s + QString::number(runningNumber) + u':' + name;
}

ImportFile ImportFile::numbered(qint64 runningNumber, const QString &name, const QByteArray &bytes)
{
    return ImportFile{idFor(runningNumber, name), name, bytes};
}

const PartMatcher::AliasTable &PartMatcher::builtInAliases()
{
    using F = InstrumentFamily;
    struct Group {
        F family;
        const char16_t *keys; // blank-separated, in table order
    };
    // A key must be lower case and free of blanks, and must not end in a digit or in a longer
    // word's qualifier suffix: resolveToken cuts those off before the lookup, so such a key would
    // not be found.
    static constexpr Group groups[] = {
        {F::altoSax, u"asax as altosax alto asx ea"},
        {F::tenorSax, u"tsax ts tenorsax tenor tsx"},
        {F::bariSax, u"bsax bari baritonesax baritone barisax bsx bs"},
        {F::sopranoSax, u"ssax ss sopranosax soprano sop"},
        {F::clarinet, u"cl clar clarinet clt bcl bassclarinet"},
        {F::flute, u"fl flt flute picc piccolo"},
        {F::trumpet, u"tpt tp trp tr trumpet cnt cornet tromba"},
        {F::trombone, u"tbn tb tbne trombone bone btbn btb bassbone basstrombone pos posaune"},
        {F::horn, u"hn hrn horn frenchhorn cor fhorn"},
        {F::tuba, u"tba tuba"},
        {F::piano, u"pf pno pia piano keys keyboard rhodes"},
        {F::guitar, u"gtr gt guit guitar egtr"},
        {F::bass, u"bgtr bass bassgtr bassguitar db doublebass stringbass upright ebass electricbass contrabass cb"},
        {F::drums, u"dr drm drms dms drums drumset drumkit kit perc percussion aux auxperc"},
        {F::vibes, u"vib vibes vibraphone vibe"},
        {F::voice, u"vox voc vocal vocals voice lead leadsheet sing"},
        {F::score, u"score cond conductor fullscore cscore partitur"},
    };
    // Built once, on the first call, and shared by reference afterwards. insert replaces, so a key
    // entered in two groups would end up with the later group's family.
    static const AliasTable table = [] {
        AliasTable t;
        for (const Group &g : groups) {
            for (const QString &key : QString::fromUtf16(g.keys).split(u' '))
                t.insert(key, g.family);
        }
        return t;
    }();
    return table;
}

PartMatcher::PartMatcher(AliasTable aliases, double threshold)
    : m_aliases(std::move(aliases)), m_threshold(threshold)
{
}

// Lowers the case, drops one extension and turns each run of separators into a single blank.
// "Trumpet_1 (solo).pdf" becomes "trumpet_1 (solo)" and then "trumpet 1 solo". File names and part
// names both pass through here, which is what makes them comparable in matchAll.
QString PartMatcher::normalise(const QString &name)
{
    QString text = name.toLower();

    // One trailing extension: a dot and lower-case ASCII letters or digits.
    qsizetype dot = text.size();
    // Steps back over the final run of letters and digits; it is an extension only if it is not
    // empty and a dot stands before it. "horn." therefore keeps its dot, which becomes a blank and
    // is trimmed, and ".pdf" becomes an empty name.
    while (dot > 0) {
        const QChar c = text.at(dot - 1);
        if (!(isAsciiDigit(c) || (c >= u'a' && c <= u'z')))
            break;
        --dot;
    }
    if (dot > 0 && dot < text.size() && text.at(dot - 1) == u'.')
        text.truncate(dot - 1);

    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : std::as_const(text)) {
        if (isSeparator(c)) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out.trimmed();
}

// Reads one word from its end: first the qualifier suffixes, then the digits, then the alias
// lookup on what is left. "trumpet2solo" loses "solo", splits into "trumpet" and 2, and is a
// trumpet. The order matters, since the digits are final only once the suffixes are gone. Returns
// nothing when the rest is no known alias.
std::optional<PartMatcher::Resolved> PartMatcher::resolveToken(const QString &word) const
{
    Resolved r;
    QString rest = word;
    bool cut = true;
    // Suffixes can be stacked in an order other than the table's. "altosaxsolodbl" loses "dbl" in
    // the first pass and "solo" in the second; the third cuts nothing and ends the loop.
    while (cut) {
        cut = false;
        for (const char16_t *suffixChars : qualifierSuffixes) {
            const QStringView suffix(suffixChars);
            // The suffix must be shorter than the word, so a word that is nothing but "solo" stays
            // whole and the rest cannot become empty.
            if (suffix.size() < rest.size() && rest.endsWith(suffix)) {
                rest.chop(suffix.size());
                const QString q = suffix.toString();
                // Keeps the list free of duplicates, as PartToken expects of its qualifiers.
                if (!r.qualifiers.contains(q))
                    r.qualifiers.append(q);
                cut = true;
            }
        }
    }

    auto [base, number] = splitNumber(rest);
    r.number = number;

    // The full word is looked up before any key prefix is cut. Otherwise "ebass" would lose its
    // "eb" instead of being found as a bass.
    auto alias = m_aliases.constFind(base);
    if (alias == m_aliases.constEnd()) {
        for (const char16_t *prefixChars : keyPrefixes) {
            const QStringView prefix(prefixChars);
            if (prefix.size() < base.size() && base.startsWith(prefix)) {
                // Each prefix is cut from the unchanged base, so at most one is removed:
                // "bbclarinet" is found as "clarinet". A rest that is not in the table leaves the
                // iterator at the end, and the next prefix is tried.
                alias = m_aliases.constFind(base.mid(prefix.size()));
                if (alias != m_aliases.constEnd())
                    break;
            }
        }
    }
    if (alias == m_aliases.constEnd())
        return std::nullopt;
    r.family = alias.value();
    r.isBass = isBassTromboneName(base);
    return r;
}

// Rates each word that resolves to an instrument and returns the best one, or nothing when no word
// does. Words that are not instruments count only as neighbours that may supply a number or the
// bass mark.
std::optional<PartToken> PartMatcher::scanTokens(const QString &normalised) const
{
    const QStringList words = normalised.split(u' ', Qt::SkipEmptyParts);
    std::optional<PartToken> best;
    double bestScore = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const std::optional<Resolved> word = resolveToken(words.at(i));
        if (!word)
            continue;
        const bool hasNext = i + 1 < words.size();
        // "bass clarinet", "upright bass": the bass word qualifies the next instrument.
        if (word->family == InstrumentFamily::bass && hasNext && resolveToken(words.at(i + 1)))
            continue;

        // In "bass trombone" the first word was skipped above as a qualifier, so the trombone has
        // to look back to learn that it is a bass trombone.
        const bool isBass = word->isBass
            || (word->family == InstrumentFamily::trombone && i > 0 && words.at(i - 1) == u"bass"_s);

        // The word's own digits come first, then the next word as an integer or ordinal, then the
        // previous word as an ordinal only. "trumpet 2", "trumpet ii" and "2nd trumpet" all give
        // 2, but in "02 trumpet" the leading number is not taken for a part number.
        std::optional<qint64> number = word->number;
        if (!number && hasNext) {
            number = parseInteger(words.at(i + 1));
            if (!number)
                number = ordinalValue(words.at(i + 1));
        }
        if (!number && i > 0)
            number = ordinalValue(words.at(i - 1));

        // Only digits attached to the word earn 3.5. A word without them reaches 3.0 at most (1.0,
        // 1.5 for the first or last place, 0.5 for bass), so it cannot beat one with them. In
        // "blues trumpet2 score" the trumpet gets 3.5 and the score 2.5.
        double wordScore = word->number ? 3.5 : 1.0;
        if (i == 0 || i == words.size() - 1)
            wordScore += 1.5;
        if (isBass)
            wordScore += 0.5;

        // Strictly greater, so of two equally rated words the earlier one wins.
        if (wordScore > bestScore) {
            bestScore = wordScore;
            best = PartToken{word->family, number, word->qualifiers, isBass};
        }
    }
    return best;
}

std::optional<PartToken> PartMatcher::resolvePartName(const QString &name) const
{
    const QString normalised = normalise(name);
    // Joining keeps the number of a name of several words: "Alto Sax 1" becomes "altosax1" and
    // gives 1. The word scan would find "alto", see "sax" next to it and return no number. "1st
    // Trumpet" does not resolve when joined and falls through to the scan.
    QString joined = normalised;
    joined.remove(u' ');
    if (const std::optional<Resolved> whole = resolveToken(joined))
        return PartToken{whole->family, whole->number, whole->qualifiers, whole->isBass};
    return scanTokens(normalised);
}

std::optional<PartToken> PartMatcher::readFileName(const QString &fileName) const
{
    return scanTokens(normalise(fileName));
}

// familyCount and maxNumber must describe the slot's own family, as matchAll gathers them. The
// bass-trombone rules come first, and the numbers are compared only if none of them set a result.
// Another family, or a part without a reading, scores 0.
double PartMatcher::score(const PartToken &file, const PartSlot &slot, int familyCount, qint64 maxNumber)
{
    if (!slot.token || slot.token->family != file.family)
        return 0;
    const PartToken &part = *slot.token;

    std::optional<double> result;
    if (file.isBass && part.isBass) {
        result = 1.0;
    } else if (file.isBass && !part.isBass) {
        // A bass-trombone file goes to the highest-numbered trombone of a
        // section that has no bass-trombone part.
        if (part.number && *part.number == maxNumber && familyCount > 1)
            result = 0.9;
    } else if (part.isBass && !file.isBass) {
        // "Trombone 4" goes to the bass-trombone part of four trombones.
        if (file.number && *file.number == familyCount && familyCount > 1)
            result = 0.9;
    }
    if (!result) {
        // If only one side has a number, a family's sole part is still a good match (0.9), but one
        // of several is a weak one (0.4). Past this test both have a number or neither has, so a
        // missing file number means that both are missing. With the default threshold of 0.5, the
        // 0.4 and 0.2 cases are dropped.
        if (file.number.has_value() != part.number.has_value())
            result = familyCount == 1 ? 0.9 : 0.4;
        else if (!file.number || *file.number == *part.number)
            result = 1.0;
        else
            result = 0.2;
    }
    // Ranks a qualified file behind a plain one for the same part: 1.0 becomes 0.9, and 0.9
    // becomes 0.81.
    if (!file.qualifiers.isEmpty())
        *result *= 0.9;
    return *result;
}

QList<PartMatch> PartMatcher::matchAll(const QList<ImportFile> &files, const QList<PartSlot> &slotList) const
{
    struct FamilyFigures {
        int count = 0;
        qint64 maxNumber = 0;
    };
    // Counted over all slots before any scoring, because score needs the size and the highest
    // number of the whole family. Numbers below 1 leave maxNumber at 0.
    QHash<InstrumentFamily, FamilyFigures> figures;
    for (const PartSlot &slot : slotList) {
        if (!slot.token)
            continue;
        FamilyFigures &f = figures[slot.token->family];
        ++f.count;
        if (slot.token->number)
            f.maxNumber = std::max(f.maxNumber, *slot.token->number);
    }

    // Keyed by file id, so the ids must be unique within the list: two files sharing one would
    // also share a reading and a result.
    QHash<QString, std::optional<PartToken>> tokens;
    for (const ImportFile &file : files)
        tokens.insert(file.id, readFileName(file.name));

    QList<MatchCandidate> candidates;
    for (const ImportFile &file : files) {
        const std::optional<PartToken> &tok = tokens[file.id];
        if (!tok)
            continue;
        for (const PartSlot &slot : slotList) {
            const FamilyFigures f = slot.token ? figures.value(slot.token->family) : FamilyFigures{};
            const double s = score(*tok, slot, f.count, f.maxNumber);
            // A score of 0 stands for no relation at all, so only a threshold above 0 keeps parts
            // of other families out.
            if (s >= m_threshold)
                candidates.append(MatchCandidate{file.id, slot.id, s, *tok});
        }
    }
    // Stable: on equal scores the earlier file, then the earlier part, wins.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MatchCandidate &a, const MatchCandidate &b) { return a.score > b.score; });

    QHash<QString, QString> partNames;
    for (const PartSlot &slot : slotList) {
        if (!partNames.contains(slot.id))
            partNames.insert(slot.id, slot.name);
    }

    // Shared by the exact-name pass and the scored pass, so across both a file gets at most one
    // part and a part at most one file.
    QSet<QString> usedFiles;
    QSet<QString> usedParts;
    QHash<QString, std::pair<QString, MatchCandidate>> won; // file id -> (reason, candidate)

    // A file named exactly as a part ("Tenor Sax 1.pdf" for "Tenor Sax 1") is
    // that part's before any reading of its words: the word scan cannot tie a
    // number to a family word that is followed by "sax".
    QList<QString> slotNames;
    slotNames.reserve(slotList.size());
    for (const PartSlot &slot : slotList)
        slotNames.append(normalise(slot.name));
    for (const ImportFile &file : files) {
        const QString name = normalise(file.name);
        // A name such as ".pdf" normalises to nothing and would otherwise equal any part name that
        // does the same.
        if (name.isEmpty() || usedFiles.contains(file.id))
            continue;
        // Parts already taken are passed over, so with two parts named "Violin" two files
        // "Violin.pdf" get one each, in list order.
        for (qsizetype i = 0; i < slotList.size(); ++i) {
            const PartSlot &slot = slotList.at(i);
            if (slotNames.at(i) != name || usedParts.contains(slot.id))
                continue;
            usedFiles.insert(file.id);
            usedParts.insert(slot.id);
            // A file matched by name may have no reading; the reason then shows its normalised
            // name. The default token is mere filler, as the result takes only the part id and the
            // score from this candidate.
            const std::optional<PartToken> &tok = tokens[file.id];
            won.insert(file.id, {(tok ? tok->toString() : name) + u" \u2192 "_s + partNames.value(slot.id)
                                     + u" (exact)"_s,
                                 MatchCandidate{file.id, slot.id, 1.0, tok.value_or(PartToken{})}});
            break;
        }
    }

    // Goes down the sorted list and never revisits a choice. For the part "Trumpet 1",
    // "Trumpet1.pdf" (1.0) beats "Trumpet1solo.pdf" (0.9) whatever their order in the list, and
    // the second file then has to find another part.
    for (const MatchCandidate &c : std::as_const(candidates)) {
        if (usedFiles.contains(c.fileId) || usedParts.contains(c.partId))
            continue;
        usedFiles.insert(c.fileId);
        usedParts.insert(c.partId);
        // A score of 0.81, a confident match lowered by a qualifier, is already labelled a guess.
        const QString label = c.score >= 1.0 ? u"exact"_s : c.score >= 0.9 ? u"confident"_s : u"guess"_s;
        won.insert(c.fileId, {c.tok.toString() + u" \u2192 "_s + partNames.value(c.partId) + u" ("_s + label
                                  + u')',
                              c});
    }

    QList<PartMatch> result;
    result.reserve(files.size());
    // Walks the input rather than the winners, which gives one result per file in the caller's
    // order and lets unmatched files say why they got no part.
    for (const ImportFile &file : files) {
        const auto it = won.constFind(file.id);
        if (it != won.constEnd()) {
            result.append(PartMatch{file, it->second.partId, it->second.score, it->first});
        } else {
            result.append(PartMatch{file, std::nullopt, 0,
                                    tokens[file.id] ? u"no free matching part"_s : u"no instrument recognised"_s});
        }
    }
    return result;
}

QList<PartSlot> partSlotsFrom(const PartMatcher &matcher, const QList<std::pair<QString, QString>> &parts)
{
    QList<PartSlot> slotList;
    slotList.reserve(parts.size());
    for (const auto &[id, name] : parts)
        slotList.append(PartSlot{id, name, matcher.resolvePartName(name)});
    return slotList;
}
