// The same frame painted by a host written on OpenCV, as a baseline: one ROI scaleAdd of the run's
// stamp per channel and run, then merge and convertTo for the image. Built only where OpenCV is
// found; the library never depends on it. (Its right-edge handling clips instead of wrapping, and
// convertTo rounds instead of truncating: a timing baseline, not a second oracle.)
#pragma once

#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/Workloads.h"

#include <opencv2/core.hpp>

#include <type_traits>
#include <vector>

namespace opencvhost {

// Host<double> paints as the floating-point buffer does (CV_64F accumulators, two apertures of
// margin, channels as they are, converted x 255); Host<std::int32_t> as the fixed-point one
// (CV_32S, one aperture of margin, channels x 255 truncated, converted / 256).
template <class T>
class Host {
  static constexpr bool kFloat = std::is_same_v<T, double>;
  using Stamp = std::conditional_t<kFloat, VantorLibCpp::ApertureStampCpp,
                                   VantorLibCppInt::ApertureStampCppInt>;
  static constexpr int kType = kFloat ? CV_64F : CV_32S;
  static constexpr int kMargin = kFloat ? 2 : 1;

 public:
  Host(const VantorLib::Aperture& aperture, std::int32_t spl, std::int32_t rh, std::int32_t lines) {
    for (std::int32_t n = 1; n < 2 * rh; ++n) {
      const Stamp stamp(n, aperture);
      stamps_.push_back(cv::Mat(stamp.Size().Height, stamp.Size().Width, kType,
                                const_cast<void*>(static_cast<const void*>(stamp.Pixels())))
                            .clone());
    }
    const int w = kMargin * aperture.Size().Width + spl * rh;
    const int h = kMargin * aperture.Size().Height + lines * rh;
    for (cv::Mat& m : acc_) m.create(h, w, kType);
  }

  void Frame(const std::vector<workloads::Run>& runs) {
    for (cv::Mat& m : acc_) m.setTo(0);
    const cv::Rect whole(0, 0, acc_[0].cols, acc_[0].rows);
    for (const workloads::Run& run : runs) {
      const cv::Mat& s = stamps_[static_cast<std::size_t>(run.n - 1)];
      const cv::Rect roi = cv::Rect(run.p.X, run.p.Y, s.cols, s.rows) & whole;
      const cv::Mat part = s(cv::Rect(roi.x - run.p.X, roi.y - run.p.Y, roi.width, roi.height));
      const double channel[3] = {run.b, run.g, run.r};
      for (int c = 0; c < 3; ++c) {
        cv::Mat target = acc_[c](roi);
        if constexpr (kFloat) {
          cv::scaleAdd(part, channel[c], target, target);
        } else {
          target += part * static_cast<int>(255.0 * channel[c]);
        }
      }
    }
    cv::merge(acc_, 3, merged_);
    merged_.convertTo(image_, CV_8UC3, kFloat ? 255.0 : 1.0 / 256.0);
  }
  const cv::Mat& Image() const { return image_; }

 private:
  std::vector<cv::Mat> stamps_;
  cv::Mat acc_[3], merged_, image_;
};

}  // namespace opencvhost
