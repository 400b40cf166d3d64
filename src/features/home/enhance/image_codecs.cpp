/*
 * Passes picture decoding and encoding on to OpenCV, by direct calls or, when
 * TAMBREL_IMGCODECS_SONAME is defined, through function pointers looked up in a library opened on
 * first use. In that build both calls go through one shared record, which holds either the two
 * pointers or the reason why loading failed.
 */
#include "features/home/enhance/image_codecs.h"

#include <opencv2/imgcodecs.hpp>

#if defined(TAMBREL_IMGCODECS_SONAME)
#include "core/diagnostics/app_log.h"

#include <dlfcn.h>
#endif

namespace image_codecs {

#if defined(TAMBREL_IMGCODECS_SONAME)
namespace {
// The exact overloads, checked against OpenCV's own declarations (unevaluated:
// naming them here does not link the library).
using DecodeFn = decltype(static_cast<cv::Mat (*)(cv::InputArray, int)>(&cv::imdecode));
using EncodeFn = decltype(static_cast<bool (*)(const cv::String &, cv::InputArray, std::vector<uchar> &,
                                               const std::vector<int> &)>(&cv::imencode));

// An empty error means that both pointers are set; codecs() hands the record out only in that
// state.
struct Codecs {
    DecodeFn decode = nullptr;
    EncodeFn encode = nullptr;
    std::string error;
};

template <typename Fn>
Fn symbol(void *library, const char *name, std::string &error)
{
    // The first missing name is the one reported; a later miss does not overwrite it.
    void *address = dlsym(library, name);
    if (!address && error.empty())
        error = std::string("missing ") + name;
    return reinterpret_cast<Fn>(address);
}

const Codecs &codecs()
{
    // Loaded once, by whichever thread asks first; the library stays loaded.
    static const Codecs loaded = [] {
        Codecs c;
        // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load and
        // not a later decode. RTLD_LOCAL keeps its symbols out of the lookup for other libraries.
        void *library = dlopen(TAMBREL_IMGCODECS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror may return null, and a std::string must not be built from a null pointer.
            const char *why = dlerror();
            c.error = why ? why : "dlopen failed";
        } else {
            // The mangled names of the two overloads above (Itanium C++ ABI).
            c.decode = symbol<DecodeFn>(library, "_ZN2cv8imdecodeERKNS_11_InputArrayEi", c.error);
            c.encode = symbol<EncodeFn>(
                library,
                "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6"
                "vectorIhSaIhEERKSB_IiSaIiEE",
                c.error);
        }
        if (!c.error.empty())
            AppLog::warn(lcImages, QStringLiteral("the image codecs could not be loaded: %1")
                             .arg(QString::fromLocal8Bit(c.error.c_str())));
        // The failure is returned and not thrown: a static whose initialiser throws is initialised
        // again on the next call, which would repeat the load and the warning.
        return c;
    }();
    if (!loaded.error.empty())
        CV_Error(cv::Error::StsError, "the image codecs could not be loaded: " + loaded.error);
    return loaded;
}
} // namespace

cv::Mat decode(cv::InputArray data, int flags)
{
    return codecs().decode(data, flags);
}

bool encode(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out,
            const std::vector<int> &params)
{
    return codecs().encode(extension, image, out, params);
}

#else

cv::Mat decode(cv::InputArray data, int flags)
{
    return cv::imdecode(data, flags);
}

bool encode(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out,
            const std::vector<int> &params)
{
    return cv::imencode(extension, image, out, params);
}

#endif

} // namespace image_codecs
