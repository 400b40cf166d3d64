// libFuzzer target over the picture header readers that are our own code (the
// EXIF orientation, PNG, BMP and WebP sizes, the JPEG frame the PDF writer
// reads). tst_image_header_fuzz makes a small corpus and runs it for a bounded
// time; by hand: fuzz_image_headers -max_total_time=600 CORPUS_DIR
#include "core/exceptions/app_exception.h"
#include "features/home/enhance/image_headers.h"
#include "features/home/enhance/image_pdf_writer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const int orientation = ImageHeaders::exifOrientation(bytes);
    if (orientation < 0 || orientation > 0xFFFF)
        __builtin_trap();
    if (const auto size = ImageHeaders::declaredSize(bytes); size && (size->w < 0 || size->h < 0))
        __builtin_trap();
    if (ImagePdfWriter::isJpeg(bytes)) {
        try {
            const JpegFrame frame = ImagePdfWriter::jpegFrame(bytes);
            if (frame.width < 0 || frame.height < 0 || frame.components < 0)
                __builtin_trap();
        } catch (const StateError &) {
        }
    }
    return 0;
}
