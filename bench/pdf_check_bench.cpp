// Times the structure check that every PDF passes before PDFium opens it, and
// PDFium's own open of the same bytes, alternating, so the check's share of an
// open can be read off one run. Prints one line per file.
//
//   pdf_check_bench FILE... [--repeat R]
#include "bench_args.h"
#include "core/pdf/pdf_structure_check.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList files;
    int repeat = 20;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i].startsWith(QLatin1Char('-')))
            refuseArgument(args[i], "pdf_check_bench IN.pdf... [--repeat R]");
        else
            files << args[i];
    }
    if (files.isEmpty())
        refuseArgument(QStringLiteral("(no input)"), "pdf_check_bench IN.pdf... [--repeat R]");
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray bytes = f.readAll();
        std::vector<double> check, load, open;
        PdfStructure structure;
        for (int r = 0; r < repeat; ++r) {
            QElapsedTimer t;
            t.start();
            structure = PdfStructureCheck::check(bytes);
            check.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            QPdfDocument doc;
            doc.load(&buffer);
            // What the render service asks before the first page: the count
            // and the first two pages' sizes.
            (void)doc.pageCount();
            for (int i = 0; i < std::min(2, doc.pageCount()); ++i)
                (void)doc.pagePointSize(i);
            load.push_back(double(t.nsecsElapsed()) / 1e6);
            for (int i = 2; i < doc.pageCount(); ++i)
                (void)doc.pagePointSize(i);
            open.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        QJsonObject line{{QStringLiteral("file"), QFileInfo(path).fileName()},
                         {QStringLiteral("bytes"), double(bytes.size())},
                         {QStringLiteral("pages"), structure.pageCount},
                         {QStringLiteral("objects"), double(structure.objectCount)},
                         {QStringLiteral("check_median_ms"), median(check)},
                         {QStringLiteral("pdfium_load_median_ms"), median(load)},
                         {QStringLiteral("pdfium_open_median_ms"), median(open)}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
