// The same frame painted by a host written on OpenCV, as a baseline: one ROI scaleAdd of the run's
// stamp per channel and run, then merge and convertTo for the image. Built only where OpenCV is
// found; the library never depends on it. (Its right-edge handling clips instead of wrapping, and
// convertTo rounds instead of truncating: a timing baseline, not a second oracle.)
#pragma once

#include <VantorLibCpp/VantorLibCpp.h>

#include "support/Workloads.h"

#include <opencv2/core.hpp>

#include <vector>

namespace opencvhost {

template <class Stamp>
std::vector<cv::Mat> StampMats(const VantorLib::Aperture& aperture, std::int32_t rasterHeight,
                               int type) {
  std::vector<cv::Mat> mats;
  for (std::int32_t n = 1; n < 2 * rasterHeight; ++n) {
    const Stamp stamp(n, aperture);
    mats.push_back(cv::Mat(stamp.Size().Height, stamp.Size().Width, type,
                           const_cast<void*>(static_cast<const void*>(stamp.Pixels())))
                       .clone());
  }
  return mats;
}

class FloatHost {
 public:
  FloatHost(const VantorLib::Aperture& aperture, std::int32_t spl, std::int32_t rh,
            std::int32_t lines)
      : stamps_(StampMats<VantorLibCpp::ApertureStampCpp>(aperture, rh, CV_64F)) {
    const int w = 2 * aperture.Size().Width + spl * rh, h = 2 * aperture.Size().Height + lines * rh;
    for (cv::Mat& m : acc_) m.create(h, w, CV_64F);
  }
  void Frame(const std::vector<workloads::Run>& runs) {
    for (cv::Mat& m : acc_) m.setTo(0.0);
    const cv::Rect whole(0, 0, acc_[0].cols, acc_[0].rows);
    for (const workloads::Run& run : runs) {
      const cv::Mat& s = stamps_[static_cast<std::size_t>(run.n - 1)];
      const cv::Rect roi = cv::Rect(run.p.X, run.p.Y, s.cols, s.rows) & whole;
      const cv::Mat part = s(cv::Rect(roi.x - run.p.X, roi.y - run.p.Y, roi.width, roi.height));
      const double channel[3] = {run.b, run.g, run.r};
      for (int c = 0; c < 3; ++c) {
        cv::Mat target = acc_[c](roi);
        cv::scaleAdd(part, channel[c], target, target);
      }
    }
    cv::merge(acc_, 3, merged_);
    merged_.convertTo(image_, CV_8UC3, 255.0);
  }
  const cv::Mat& Image() const { return image_; }

 private:
  std::vector<cv::Mat> stamps_;
  cv::Mat acc_[3], merged_, image_;
};

class FixedHost {
 public:
  FixedHost(const VantorLib::Aperture& aperture, std::int32_t spl, std::int32_t rh,
            std::int32_t lines)
      : stamps_(StampMats<VantorLibCppInt::ApertureStampCppInt>(aperture, rh, CV_32S)) {
    const int w = aperture.Size().Width + spl * rh, h = aperture.Size().Height + lines * rh;
    for (cv::Mat& m : acc_) m.create(h, w, CV_32S);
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
        target += part * static_cast<int>(255.0 * channel[c]);
      }
    }
    cv::merge(acc_, 3, merged_);
    merged_.convertTo(image_, CV_8UC3, 1.0 / 256.0);
  }
  const cv::Mat& Image() const { return image_; }

 private:
  std::vector<cv::Mat> stamps_;
  cv::Mat acc_[3], merged_, image_;
};

}  // namespace opencvhost
