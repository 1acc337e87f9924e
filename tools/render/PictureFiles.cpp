#include "render/PictureFiles.h"

#include <png.h>
#if defined(VANTOR_RENDER_HAVE_JPEG)
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#endif

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace render {

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw UsageError(path + ": is a folder, not a picture");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw UsageError(path + ": cannot be read");
  return bytes;
}

Picture FromBytes(std::int32_t width, std::int32_t height, const std::uint8_t* rgb) {
  Picture picture(width, height);
  for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = rgb[i] / 255.0f;
  return picture;
}

Picture ReadPng(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw UsageError(path + ": not a valid PNG (" + image.message + ")");
  }
  image.format = PNG_FORMAT_RGB;
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535) {
    png_image_free(&image);
    throw UsageError(path + ": a " + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + " picture is outside 1 to 65535 each way");
  }
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw UsageError(path + ": not a valid PNG (" + message + ")");
  }
  return FromBytes(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                   rgb.data());
}

#if defined(VANTOR_RENDER_HAVE_JPEG)
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->escape, 1);
}

// Only plain C objects live in this frame, so leaving it through longjmp skips no destructor.
bool DecodeJpeg(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& rgb,
                std::uint32_t& width, std::uint32_t& height, char* message) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = &OnJpegError;
  if (setjmp(errors.escape)) {
    std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    std::snprintf(message, JMSG_LENGTH_MAX, "a %u x %u picture is outside 1 to 65535 each way",
                  width, height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  rgb.resize(static_cast<std::size_t>(width) * height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

Picture ReadJpeg(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> rgb;
  std::uint32_t width = 0, height = 0;
  char message[JMSG_LENGTH_MAX] = {};
  if (!DecodeJpeg(bytes, rgb, width, height, message)) {
    throw UsageError(path + ": not a valid JPEG (" + message + ")");
  }
  return FromBytes(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), rgb.data());
}
#endif

}  // namespace

bool JpegSupported() {
#if defined(VANTOR_RENDER_HAVE_JPEG)
  return true;
#else
  return false;
#endif
}

Picture ReadPicture(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) {
    return ReadPng(path, bytes);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
#if defined(VANTOR_RENDER_HAVE_JPEG)
    return ReadJpeg(path, bytes);
#else
    throw UsageError(path + ": is a JPEG, and this build has no JPEG support (PNG only)");
#endif
  }
  throw UsageError(path +
                   (JpegSupported() ? ": not a PNG or JPEG picture" : ": not a PNG picture"));
}

void WritePngAtomically(const std::string& path, std::int32_t width, std::int32_t height,
                        const std::vector<std::uint8_t>& rgb) {
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    std::remove(temporary.c_str());
    throw UsageError(path + ": cannot be written (" + message + ")");
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw UsageError(path + ": cannot be written (" + ec.message() + ")");
  }
}

}  // namespace render
