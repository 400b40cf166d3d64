// OpenCV's image codecs (decode, encode) behind two calls.
// On Linux the codec library is loaded when it is first needed: it brings in
// about a hundred further libraries (GDAL and the formats it reads), whose
// loading and relocation would otherwise cost every start a few hundred
// milliseconds, while only importing a picture or cleaning up a page needs it.
// Elsewhere these are the plain OpenCV calls.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace image_codecs {
// cv::imdecode; throws cv::Exception as it does (also when the codecs cannot be loaded).
cv::Mat decode(cv::InputArray data, int flags);
// cv::imencode.
bool encode(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out,
            const std::vector<int> &params);
} // namespace image_codecs
