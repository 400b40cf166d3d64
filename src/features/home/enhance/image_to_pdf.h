// Admits an imported file as a chart: a PDF passes unchanged once it is known
// to open, a picture becomes a PDF, anything else is refused with a message
// for the user.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// A refusal whose message is shown to the user beside the file name.
class FormatException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("FormatException"); }
};

struct AdmittedFile {
    QByteArray bytes;
    QString name;
};

class ImageToPdf {
public:
    // No picture is decoded above this many pixels (per page).
    static constexpr qint64 maxPixels = 50'000'000;
    // A TIFF with more pages than this is refused.
    static constexpr int maxPages = 500;

    static QCoro::Task<AdmittedFile> admit(QString name, QByteArray bytes);
    static bool looksLikeImage(const QByteArray &bytes);
    // Picture bytes to PDF bytes; throws FormatException on refusal. Every
    // page of a multi-page TIFF becomes a page of the PDF.
    static QByteArray convert(const QByteArray &picture);
    // Throws FormatException when QtPdf cannot open the bytes or they have
    // no pages.
    static void checkPdfOpens(const QByteArray &pdf);
};
