/*
 * Turns PNG bytes in memory into a square icon through the Windows Imaging Component. The data
 * passes along a chain of stream, decoder, first frame, scaler and converter, and CopyPixels at
 * its end pulls the finished pixels into a bitmap. That bitmap and a mask make the icon, which the
 * caller owns and releases with DestroyIcon. Errors come back as text, with the HRESULT where
 * there is one.
 */
#include "platform/windows/tray/png_icon.hpp"

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <string>

namespace pelkora {

namespace {

// Releases a COM interface on every path out.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    // For a single fill: an interface already held would be overwritten without being released.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// COM for the calling thread, for as long as the decoding takes. A thread
// already in another apartment keeps it.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        // S_FALSE, COM already set up in this mode, is a success as well and needs its own
        // balancing call. RPC_E_CHANGED_MODE added no reference, so there is nothing to give back.
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

std::string hr_text(const char* what, HRESULT hr) {
    char code[16];
    // E_OUTOFMEMORY reads "0x8007000E": ten characters and the terminator, within the 16.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(what) + " (" + code + ")";
}

}  // namespace

Result<HICON> icon_from_png(std::span<const std::uint8_t> png, int size) {
    if (png.empty()) return fail("no tray image");
    if (size <= 0 || size > 256) return fail("no usable icon size");
    // The stream takes its length as a DWORD, so a larger size would be cut off by the cast below.
    if (png.size() > 0xFFFFFFFFu) return fail("the tray image is too large");
    // Declared before the interfaces so that it is destroyed after them: they must be released
    // while COM is still up.
    ComScope com;
    if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE)
        return fail(hr_text("COM is unavailable", com.hr));

    Com<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr)) return fail(hr_text("the imaging component is unavailable", hr));
    Com<IWICStream> stream;
    // The stream points at the caller's bytes without copying them, so `png` must stay valid until
    // CopyPixels has run.
    hr = factory->CreateStream(stream.out());
    // The stream only reads the bytes.
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                          static_cast<DWORD>(png.size()));
    if (FAILED(hr)) return fail(hr_text("cannot read the tray image", hr));
    Com<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.out());
    if (FAILED(hr)) return fail(hr_text("the tray image cannot be decoded", hr));
    GUID container{};
    // The decoder is picked by content, so other formats WIC knows would get this far.
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatPng)
        return fail("the tray image is not a PNG");
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICBitmapScaler> scaler;
    Com<IWICFormatConverter> converter;
    // Each step runs only if the one before succeeded, so the single check at the end reports the
    // first failure.
    hr = decoder->GetFrame(0, frame.out());
    if (SUCCEEDED(hr)) hr = factory->CreateBitmapScaler(scaler.out());
    if (SUCCEEDED(hr))
        hr = scaler->Initialize(frame.p, static_cast<UINT>(size), static_cast<UINT>(size),
                                WICBitmapInterpolationModeFant);
    if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.out());
    // Icons take straight (not premultiplied) alpha.
    if (SUCCEEDED(hr))
        hr = converter->Initialize(scaler.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return fail(hr_text("the tray image cannot be decoded", hr));

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // top-down, as WIC writes rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // The masks apply to a little-endian DWORD, which matches WIC's B, G, R, A byte order: bytes
    // 20 40 FF 80 read as 0x80FF4020, so red is FF and alpha 80.
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return fail("cannot make the tray icon's bitmap");
    // Four bytes a pixel keep rows DWORD-aligned without padding: size 16 gives a stride of 64 and
    // 1024 bytes in all.
    const UINT stride = static_cast<UINT>(size) * 4;
    hr = converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(size),
                               static_cast<BYTE*>(bits));
    if (FAILED(hr)) {
        DeleteObject(color);
        return fail(hr_text("the tray image cannot be decoded", hr));
    }
    // The mask is required but unused: the colour bitmap's alpha decides.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(color);
    if (icon == nullptr) return fail("cannot make the tray icon");
    return icon;
}

}  // namespace pelkora
