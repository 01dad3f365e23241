#include "platform/windows/clipboard/clipboard_image.hpp"

#include <windows.h>
#include <wincodec.h>

#include <cstring>

#include "platform/windows/messages.hpp"

namespace pelkora {

namespace {

// 256 MiB of pixels: beyond that a clipboard image is not worth the memory.
constexpr std::uint64_t kMaxPixels = 64u * 1024 * 1024;

std::string hresult_text(HRESULT result) {
    return system_message(static_cast<DWORD>(result));
}

// COM for the calling thread, as long as the scope lasts. A thread already
// in another apartment keeps it; COM works there all the same.
class ComScope {
public:
    ComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope() {
        if (initialized_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialized_;
};

template <class T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_ != nullptr) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

bool make_factory(Com<IWICImagingFactory>& factory, std::string& error) {
    const HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
    if (SUCCEEDED(result)) return true;
    error = "the imaging component is not available: " + hresult_text(result);
    return false;
}

// Decodes the first frame of an image in `bytes` with the decoder of
// `container` into straight BGRA.
Result<Pixels> decode(std::string_view bytes, const GUID& container, const char* what) {
    if (bytes.size() > UINT32_MAX) return fail(std::string("the ") + what + " is too large");
    const ComScope com;
    Com<IWICImagingFactory> factory;
    std::string error;
    if (!make_factory(factory, error)) return fail(error);

    const std::string prefix = std::string("cannot read the ") + what + ": ";
    Com<IWICStream> stream;
    HRESULT hr = factory->CreateStream(stream.out());
    // WIC only reads from the buffer; its signature wants it writable.
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size()));
    Com<IWICBitmapDecoder> decoder;
    if (SUCCEEDED(hr)) hr = factory->CreateDecoder(container, nullptr, decoder.out());
    if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    Com<IWICBitmapFrameDecode> frame;
    if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.out());
    UINT width = 0, height = 0;
    if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return fail(prefix + hresult_text(hr));
    if (width == 0 || height == 0) return fail(prefix + "it has no pixels");
    if (std::uint64_t{width} * height > kMaxPixels)
        return fail(prefix + "it is too large (" + std::to_string(width) + " x " +
                    std::to_string(height) + ")");

    Com<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    Pixels pixels{width, height, {}};
    pixels.bgra.resize(std::size_t{width} * height * 4);
    if (SUCCEEDED(hr))
        hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.bgra.size()),
                                   reinterpret_cast<BYTE*>(pixels.bgra.data()));
    if (FAILED(hr)) return fail(prefix + hresult_text(hr));
    return pixels;
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

// Where the pixels of a packed DIB start: after the header, the colour
// masks that follow an old header, and the colour table.
Result<std::size_t> dib_pixel_offset(std::string_view dib) {
    if (dib.size() < 12) return fail("the bitmap is shorter than its header");
    const std::uint32_t header = read_u32(dib, 0);
    if (header == sizeof(BITMAPCOREHEADER)) {
        const std::uint16_t bits = read_u16(dib, 10);
        const std::size_t colours = bits <= 8 ? std::size_t{1} << bits : 0;
        return std::size_t{header} + colours * 3;
    }
    if (header < sizeof(BITMAPINFOHEADER) || header > dib.size())
        return fail("the bitmap's header has a size of " + std::to_string(header) + " bytes");
    const std::uint16_t bits = read_u16(dib, 14);
    const std::uint32_t compression = read_u32(dib, 16);
    const std::uint32_t used = read_u32(dib, 32);
    std::size_t offset = header;
    if (header == sizeof(BITMAPINFOHEADER) && compression == BI_BITFIELDS) offset += 12;
    // BI_ALPHABITFIELDS, which older headers lack a name for.
    if (header == sizeof(BITMAPINFOHEADER) && compression == 6) offset += 16;
    if (used > 256) return fail("the bitmap's colour table is too long");
    const std::size_t colours = used != 0 ? used : bits <= 8 ? std::size_t{1} << bits : 0;
    return offset + colours * 4;
}

}  // namespace

Result<Pixels> decode_png(std::string_view png) {
    return decode(png, GUID_ContainerFormatPng, "PNG image");
}

Result<Pixels> decode_dib(std::string_view dib) {
    const auto offset = dib_pixel_offset(dib);
    if (!offset) return fail(offset.error());
    if (*offset > dib.size()) return fail("the bitmap is shorter than its colour table");
    // The bitmap decoder reads files: a file header in front makes one.
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfSize = static_cast<DWORD>(sizeof file + dib.size());
    file.bfOffBits = static_cast<DWORD>(sizeof file + *offset);
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(dib);
    return decode(bytes, GUID_ContainerFormatBmp, "bitmap");
}

Result<std::string> encode_png(const Pixels& pixels) {
    if (pixels.width == 0 || pixels.height == 0) return fail("an image without pixels");
    if (pixels.bgra.size() != std::size_t{pixels.width} * pixels.height * 4)
        return fail("the image's pixels do not match its size");
    if (std::uint64_t{pixels.width} * pixels.height > kMaxPixels)
        return fail("the image is too large");
    const ComScope com;
    Com<IWICImagingFactory> factory;
    std::string error;
    if (!make_factory(factory, error)) return fail(error);

    Com<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    Com<IWICBitmapEncoder> encoder;
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.out(), options.out());
    if (SUCCEEDED(hr)) hr = frame->Initialize(options.get());
    if (SUCCEEDED(hr)) hr = frame->SetSize(pixels.width, pixels.height);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    // The encoder may only offer another format; then it would misread ours.
    if (SUCCEEDED(hr) && !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(pixels.height, pixels.width * 4,
                                static_cast<UINT>(pixels.bgra.size()),
                                reinterpret_cast<BYTE*>(const_cast<char*>(pixels.bgra.data())));
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream.get(), &memory);
    if (FAILED(hr)) return fail("cannot write the PNG image: " + hresult_text(hr));

    const void* data = GlobalLock(memory);
    if (data == nullptr)
        return fail("cannot write the PNG image: " + system_message(GetLastError()));
    std::string png(static_cast<const char*>(data), static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return png;
}

std::string dibv5_from(const Pixels& pixels) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(pixels.width);
    header.bV5Height = static_cast<LONG>(pixels.height);  // positive: rows from the bottom
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5SizeImage = pixels.width * pixels.height * 4;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    header.bV5CSType = 0x73524742;  // LCS_sRGB, "sRGB", spelled out of its character constant
    header.bV5Intent = LCS_GM_IMAGES;
    std::string dib(reinterpret_cast<const char*>(&header), sizeof header);
    const std::size_t row = std::size_t{pixels.width} * 4;
    dib.reserve(dib.size() + row * pixels.height);
    for (std::uint32_t y = pixels.height; y-- > 0;) dib.append(pixels.bgra, y * row, row);
    return dib;
}

}  // namespace pelkora
