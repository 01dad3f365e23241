// libpng and libjpeg(-turbo). Both report a fatal error by jumping back to a
// setjmp: each jump target sits in a function that holds no C++ object with a
// destructor, so the jump skips none.

#include "image/codec.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace pelkora {

namespace {

// ---- PNG ---------------------------------------------------------------

bool is_png(std::string_view file) {
    // The length test must come first, since png_sig_cmp reads eight bytes.
    return file.size() >= 8 &&
           png_sig_cmp(reinterpret_cast<png_const_bytep>(file.data()), 0, 8) == 0;
}

bool is_jpeg(std::string_view file) {
    // The casts matter where char is signed: there the byte 0xFF reads as -1 and would never equal
    // 0xFF.
    return file.size() >= 3 && static_cast<unsigned char>(file[0]) == 0xFF &&
           static_cast<unsigned char>(file[1]) == 0xD8 &&
           static_cast<unsigned char>(file[2]) == 0xFF;
}

// Uses libpng's simplified API, which reports errors by return value, so C++ objects may live here
// without a setjmp.
Result<Picture> decode_png(std::string_view file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return fail(std::string(image_text::unreadable));
    // The size comes from the header alone, so an oversized picture is turned away before its
    // pixel buffer is allocated.
    if (!decodable_size(image.width, image.height)) {
        png_image_free(&image);
        return fail(std::string(image_text::too_large));
    }
    // libpng converts any source layout to four 8-bit channels, so a 3 by 2 picture needs 24
    // bytes.
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, as Picture holds them. On success
    // libpng frees its own state here.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(std::string(image_text::unreadable));
    }
    return picture;
}

struct PngSink {
    std::string* out;
};

void png_append(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->append(reinterpret_cast<const char*>(data), size);
}

// Needed although it does nothing: given a null flush function, libpng would use its default one,
// which takes the io pointer for a FILE.
void png_no_flush(png_structp) {}

// False when libpng gave up; `out` then holds a part of a file.
bool write_png(const Picture& picture, PngSink* sink, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // From here on a libpng error lands in this branch. Both pointers were set before the setjmp
    // and do not change after it, so they are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, png_append, png_no_flush);
    // Speed over the last few per cent: the picture goes out at once, once.
    png_set_compression_level(png, 1);
    // Limits libpng to two cheap row filters to choose between.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG --------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg only knows a pointer to mgr, and jpeg_give_up casts it
    // back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. The function that last called
// setjmp on this buffer must still be running.
[[noreturn]] void jpeg_give_up(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A warning (data cut off, a damaged segment) is taken as failure: libjpeg
// would fill the rest with grey and the model would read a part of a picture.
void jpeg_warning_fails(j_common_ptr info, int level) {
    // Negative levels are warnings; zero and above are trace messages and are dropped.
    if (level < 0) jpeg_give_up(info);
}

// On success the decompressor stays open and the caller must see that it is destroyed; on failure
// it is already destroyed.
bool read_jpeg_header(jpeg_decompress_struct* info, JpegError* error, std::string_view file) {
    info->err = jpeg_std_error(&error->mgr);
    error->mgr.error_exit = jpeg_give_up;
    error->mgr.emit_message = jpeg_warning_fails;
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(file.data()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(info, TRUE);
    // Must come after jpeg_read_header, which sets a default colour space, and before
    // decompression starts. JCS_EXT_RGBA is a libjpeg-turbo extension.
    info->out_color_space = JCS_EXT_RGBA;
    return true;
}

// Sets its own jump target, because the one from read_jpeg_header died when that function
// returned. Destroys the decompressor on success and on failure, so the caller must not touch it
// again.
bool read_jpeg_pixels(jpeg_decompress_struct* info, JpegError* error, std::uint8_t* pixels) {
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_start_decompress(info);
    const std::size_t stride = static_cast<std::size_t>(info->output_width) * 4;
    while (info->output_scanline < info->output_height) {
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the
        // next row: at width 3 the stride is 12, and row 2 starts at byte 24.
        JSAMPROW row = pixels + stride * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

// Split around the two setjmp functions so that the Picture is created here, outside both. Once
// the header is read, either the size check or read_jpeg_pixels destroys the decompressor.
Result<Picture> decode_jpeg(std::string_view file) {
    jpeg_decompress_struct info;
    JpegError error;
    if (!read_jpeg_header(&info, &error, file)) return fail(std::string(image_text::unreadable));
    if (!decodable_size(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return fail(std::string(image_text::too_large));
    }
    Picture picture;
    picture.width = static_cast<int>(info.image_width);
    picture.height = static_cast<int>(info.image_height);
    // The cast makes the whole product size_t arithmetic; 100 by 50 gives 20000 bytes.
    picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    if (!read_jpeg_pixels(&info, &error, picture.rgba.data()))
        return fail(std::string(image_text::unreadable));
    return picture;
}

// Hands the JPEG back through a raw buffer and a size, since a std::string here could be skipped
// by the jump.
bool write_jpeg(const Picture& picture, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpeg_give_up;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    // Reads in_color_space to choose the defaults, so it must follow the input fields and come
    // before the quality, whose tables it would overwrite.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 4;
    while (info.next_scanline < info.image_height) {
        // libjpeg's rows are not const; it only reads them.
        JSAMPROW row = const_cast<std::uint8_t*>(picture.rgba.data()) + stride * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// Checks the size the file claims before either decoder runs, then picks the decoder by the
// leading bytes.
Result<Picture> decode_image(std::string_view file) {
    if (auto claimed = check_claimed_size(file); !claimed.ok()) return fail(claimed.error());
    if (is_png(file)) return decode_png(file);
    if (is_jpeg(file)) return decode_jpeg(file);
    return fail(std::string(image_text::unreadable));
}

Result<std::string> encode_png(const Picture& picture) {
    if (!decodable_size(picture.width, picture.height))
        return fail(std::string(image_text::too_large));
    // The row table is built here and passed in as a bare pointer, because a vector inside
    // write_png could be skipped by its jump. The rows point into the picture and copy nothing.
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 4;
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(picture.rgba.data() + y * stride);
    std::string out;
    // A starting guess of a quarter of the raw size: 100 by 100 pixels reserve 10000 bytes. The
    // string still grows if the file turns out larger.
    out.reserve(stride * rows.size() / 4);
    PngSink sink{&out};
    if (!write_png(picture, &sink, rows.data())) return fail(std::string(image_text::not_encoded));
    return out;
}

Result<std::string> encode_jpeg(const Picture& picture, int quality) {
    if (!decodable_size(picture.width, picture.height))
        return fail(std::string(image_text::too_large));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool written = write_jpeg(picture, quality, &buffer, &size);
    std::string out;
    // The bytes are copied because the buffer belongs to malloc and has to go back through free.
    if (written) out.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    if (!written) return fail(std::string(image_text::not_encoded));
    return out;
}

}  // namespace pelkora
