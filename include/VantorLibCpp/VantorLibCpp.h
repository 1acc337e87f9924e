/// \file
/// VantorLibCpp: the picture output stage of a decoder for a line-scanned picture signal.
///
/// A host decodes the signal into samples (red, green, blue on a 0-to-1 scale and a place on the
/// raster) and paints each one as an aperture-shaped spot, or a horizontal run of spots, into three
/// colour accumulators; on request the accumulators become a 32-bit blue-green-red image.
///
/// Two arithmetic variants, chosen by the host:
///   VantorLibCpp::PixelOutBufferCpp       64-bit floating accumulators
///   VantorLibCppInt::PixelOutBufferCppInt 32-bit fixed-point accumulators, scale 255
///
/// Errors are C++ exceptions (see each class): std::bad_alloc for memory and size limits,
/// std::invalid_argument and std::out_of_range for bad arguments, std::logic_error for an object
/// used after Dispose(). Every message names the operation and the offending value. A failed
/// operation changes nothing. Objects are not thread-safe; one thread at a time per object.
#pragma once

#include <VantorLibCpp/version.h>

#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>
#include <VantorLibCpp/imaging/Limits.h>

#include <VantorLibCpp/aperture/Aperture.h>

#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>
#include <VantorLibCpp/float_renderer/PixelOutBufferCpp.h>

#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>
#include <VantorLibCpp/fixed_renderer/PixelOutBufferCppInt.h>

#include <VantorLibCpp/picture/Picture.h>
#include <VantorLibCpp/picture/PngWriter.h>
