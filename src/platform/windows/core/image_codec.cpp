// The Windows Imaging Component's PNG and JPEG codecs, on whichever thread
// calls: each call has COM for as long as it lasts.

#include "image/codec.hpp"

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pelkora {

namespace {

// A thread already in another apartment keeps it; COM works there all the same.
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

HRESULT make_factory(Com<IWICImagingFactory>& factory) {
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
}

bool is_png(std::string_view file) {
    return file.size() >= 8 && std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool is_jpeg(std::string_view file) {
    return file.size() >= 3 && std::memcmp(file.data(), "\xff\xd8\xff", 3) == 0;
}

void swap_red_blue(std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

// The file the encoder of `container` makes from straight BGRA pixels; a
// JPEG at `quality` (0..1), its alpha left out.
Result<std::string> encode(const Picture& picture, const GUID& container, float quality) {
    if (!decodable_size(picture.width, picture.height))
        return fail(std::string(image_text::too_large));
    if (picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return fail(std::string(image_text::not_encoded));
    const bool jpeg = IsEqualGUID(container, GUID_ContainerFormatJpeg);
    // WIC's PNG encoder takes BGRA everywhere; its JPEG encoder BGR.
    const UINT channels = jpeg ? 3 : 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(picture.width) * picture.height *
                                     channels);
    for (std::size_t i = 0, o = 0; i < picture.rgba.size(); i += 4, o += channels) {
        pixels[o] = picture.rgba[i + 2];
        pixels[o + 1] = picture.rgba[i + 1];
        pixels[o + 2] = picture.rgba[i];
        if (!jpeg) pixels[o + 3] = picture.rgba[i + 3];
    }

    const ComScope com;
    Com<IWICImagingFactory> factory;
    HRESULT hr = make_factory(factory);
    Com<IStream> stream;
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    Com<IWICBitmapEncoder> encoder;
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(container, nullptr, encoder.out());
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.out(), options.out());
    if (SUCCEEDED(hr) && jpeg && options.get() != nullptr) {
        PROPBAG2 option{};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = quality;
        // An encoder that does not know the option writes its default quality.
        (void)options->Write(1, &option, &value);
    }
    if (SUCCEEDED(hr)) hr = frame->Initialize(options.get());
    if (SUCCEEDED(hr))
        hr = frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
    const WICPixelFormatGUID wanted =
        jpeg ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
    WICPixelFormatGUID format = wanted;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    // The encoder may only offer another format; then it would misread ours.
    if (SUCCEEDED(hr) && !IsEqualGUID(format, wanted)) hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(static_cast<UINT>(picture.height),
                                static_cast<UINT>(picture.width) * channels,
                                static_cast<UINT>(pixels.size()), pixels.data());
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream.get(), &memory);
    if (FAILED(hr)) return fail(std::string(image_text::not_encoded));
    const void* data = GlobalLock(memory);
    if (data == nullptr) return fail(std::string(image_text::not_encoded));
    std::string file(static_cast<const char*>(data),
                     static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return file;
}

}  // namespace

Result<Picture> decode_image(std::string_view file) {
    const bool png = is_png(file);
    if ((!png && !is_jpeg(file)) || file.size() > UINT32_MAX)
        return fail(std::string(image_text::unreadable));
    if (auto claimed = check_claimed_size(file); !claimed.ok()) return fail(claimed.error());
    const ComScope com;
    Com<IWICImagingFactory> factory;
    HRESULT hr = make_factory(factory);
    Com<IWICStream> stream;
    if (SUCCEEDED(hr)) hr = factory->CreateStream(stream.out());
    // WIC only reads from the buffer; its signature wants it writable.
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(file.data())),
                                          static_cast<DWORD>(file.size()));
    Com<IWICBitmapDecoder> decoder;
    if (SUCCEEDED(hr))
        hr = factory->CreateDecoder(png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg,
                                    nullptr, decoder.out());
    if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    Com<IWICBitmapFrameDecode> frame;
    if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.out());
    UINT width = 0, height = 0;
    if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return fail(std::string(image_text::unreadable));
    // Before a pixel is read: the header alone may claim gigabytes.
    if (!decodable_size(width, height)) return fail(std::string(image_text::too_large));

    Com<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    if (SUCCEEDED(hr))
        hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.rgba.size()),
                                   picture.rgba.data());
    if (FAILED(hr)) return fail(std::string(image_text::unreadable));
    swap_red_blue(picture.rgba);
    return picture;
}

Result<std::string> encode_png(const Picture& picture) {
    return encode(picture, GUID_ContainerFormatPng, 1.0f);
}

Result<std::string> encode_jpeg(const Picture& picture, int quality) {
    return encode(picture, GUID_ContainerFormatJpeg,
                  static_cast<float>(std::clamp(quality, 1, 100)) / 100.0f);
}

}  // namespace pelkora
