// Times the part matcher on a large ensemble: 60 file names against 40 parts,
// read and assigned as one drop onto the title editor. Prints one JSON line
// with the median of 20 runs (and the fastest and slowest).
//
//   part_match_bench [--runs N]
#include "bench_args.h"
#include "features/ensemble/import/part_matcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A symphonic wind band with a rhythm section: 40 parts.
QList<std::pair<QString, QString>> largeEnsemble()
{
    const QStringList names{
        u"Piccolo"_s,     u"Flute 1"_s,      u"Flute 2"_s,      u"Flute 3"_s,     u"Clarinet 1"_s,
        u"Clarinet 2"_s,  u"Clarinet 3"_s,   u"Clarinet 4"_s,   u"Bass Clarinet"_s, u"Alto Sax 1"_s,
        u"Alto Sax 2"_s,  u"Tenor Sax 1"_s,  u"Tenor Sax 2"_s,  u"Baritone Sax"_s, u"Soprano Sax"_s,
        u"Horn 1"_s,      u"Horn 2"_s,       u"Horn 3"_s,       u"Horn 4"_s,      u"Trumpet 1"_s,
        u"Trumpet 2"_s,   u"Trumpet 3"_s,    u"Trumpet 4"_s,    u"Trumpet 5"_s,   u"Trombone 1"_s,
        u"Trombone 2"_s,  u"Trombone 3"_s,   u"Bass Trombone"_s, u"Tuba 1"_s,      u"Tuba 2"_s,
        u"Piano"_s,       u"Guitar"_s,       u"Bass"_s,         u"Drums"_s,       u"Percussion 1"_s,
        u"Percussion 2"_s, u"Vibraphone"_s,  u"Vocals"_s,       u"Narrator"_s,    u"Conductor"_s,
    };
    QList<std::pair<QString, QString>> parts;
    for (qsizetype i = 0; i < names.size(); ++i)
        parts.append({u"part-"_s + QString::number(i), names.at(i)});
    return parts;
}

// 60 names as they come out of notation programs and scanners: the song
// title first, track numbers, transpositions, copies and unrecognised scans.
QList<ImportFile> dropOfSixty(const QList<std::pair<QString, QString>> &parts)
{
    QList<ImportFile> files;
    qint64 no = 0;
    for (const auto &[id, name] : parts)
        files.append(ImportFile::numbered(no++, u"Festive Overture - "_s + name + u".pdf"_s, {}));
    const QStringList extra{
        u"01_Fl1.pdf"_s,          u"02 Bb Clarinet 2.pdf"_s, u"BbTrumpet3.pdf"_s, u"Trumpet1solo.pdf"_s,
        u"Tpt 2 (copy).pdf"_s,    u"Eb Alto Sax 2.pdf"_s,    u"Horn in F 3.pdf"_s, u"Posaune 2.pdf"_s,
        u"Btbn.pdf"_s,            u"Tromba II.pdf"_s,        u"Cor 4.pdf"_s,       u"Partitur.pdf"_s,
        u"Scan 0001.pdf"_s,       u"Scan 0002.pdf"_s,        u"IMG_2041.pdf"_s,    u"Upright Bass.pdf"_s,
        u"Drumset (alt).pdf"_s,   u"Keys - Rhodes.pdf"_s,    u"Lead Sheet.pdf"_s,  u"Vibes 2.pdf"_s,
    };
    for (const QString &name : extra)
        files.append(ImportFile::numbered(no++, name, {}));
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 20;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--runs"_s && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else
            refuseArgument(args[i], "part_match_bench [--runs N]");
    }

    const auto parts = largeEnsemble();
    const QList<ImportFile> files = dropOfSixty(parts);

    QList<double> times;
    qsizetype assigned = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        // What the title page and the assembly do per drop: a matcher, the
        // part readings, and the assignment.
        const PartMatcher matcher;
        const QList<PartSlot> slotList = partSlotsFrom(matcher, parts);
        const QList<PartMatch> matches = matcher.matchAll(files, slotList);
        times.append(double(clock.nsecsElapsed()) / 1e6);
        assigned = std::count_if(matches.cbegin(), matches.cend(), [](const PartMatch &m) { return m.partId.has_value(); });
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times.at(times.size() / 2)
                                           : (times.at(times.size() / 2 - 1) + times.at(times.size() / 2)) / 2;

    const QJsonObject o{{u"bench"_s, u"part_match"_s}, {u"files"_s, files.size()}, {u"parts"_s, parts.size()},
                        {u"runs"_s, runs},           {u"assigned"_s, assigned},  {u"match_ms"_s, median},
                        {u"min_ms"_s, times.first()}, {u"max_ms"_s, times.last()}};
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    return 0;
}
