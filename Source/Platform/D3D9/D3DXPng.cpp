// The PNG reader, on libpng: every colour type, bit depth and interlacing, expanded to
// 8-bit ARGB (16-bit channels keep their high byte; no gamma is applied). A transparent
// colour (tRNS) counts as alpha. A file too short for the rows it declares is refused
// before any texel is allocated. libpng's errors unwind to the entry point through longjmp;
// the functions that call it hold no object that needs a destructor, and what they fill
// lives in the caller's frame. Warnings are dropped.
#include "D3DXImage.h"

#include <png.h>

#include <cstring>

namespace D3DXImage
{
namespace
{
// Ancillary chunks (text, profiles) are never kept beyond this size.
constexpr png_alloc_size_t kMaxChunkBytes = 1u << 20;
// Deflate makes at most 1032 bytes of one: a file shorter than its rows allow is refused
// before the texels are allocated.
constexpr uint64_t kMaxInflation = 1032;

struct PngSource
{
    const uint8_t* Data;
    size_t Size;
    size_t Position;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->Size - source->Position)
        png_error(png, "file cut short");
    std::memcpy(out, source->Data + source->Position, count);
    source->Position += count;
}

void Quiet(png_structp /*png*/, png_const_charp /*message*/) {}

[[noreturn]] void Fail(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

// The rows as stored (a filter byte each) could come out of the file's bytes.
bool RowsFit(png_structp png, png_infop info, size_t fileSize)
{
    const uint64_t rowBytes =
        (uint64_t(png_get_image_width(png, info)) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
    return (rowBytes + 1) * png_get_image_height(png, info) <= kMaxInflation * fileSize;
}

// The header, the size checks and the expansion to 8-bit RGBA.
bool ReadHeader(png_structp png, png_infop info, uint32_t maxSize, size_t fileSize, bool& hasAlpha)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, maxSize, maxSize);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    if (!RowsFit(png, info, fileSize))
        return false;
    const png_byte colour = png_get_color_type(png, info);
    hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png); // B, G, R, A: D3DCOLOR's byte order
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == size_t(png_get_image_width(png, info)) * 4;
}

bool ReadTexels(png_structp png, Image& image, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (uint32_t y = 0; y < image.Height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(image.Texels.data() + size_t(y) * image.Width);
    png_read_image(png, rows);
    return true;
}

// Owns the read structures from their creation to their destruction.
class PngSession
{
public:
    explicit PngSession(PngSource* source)
        : Png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet)),
          Info(Png != nullptr ? png_create_info_struct(Png) : nullptr)
    {
        if (Png != nullptr)
            png_set_read_fn(Png, source, ReadBytes);
    }
    ~PngSession() { png_destroy_read_struct(&Png, Info != nullptr ? &Info : nullptr, nullptr); }
    PngSession(const PngSession&) = delete;
    PngSession& operator=(const PngSession&) = delete;

    png_structp Png;
    png_infop Info;
};
}

bool LooksLikePng(const void* data, size_t size) { return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0; }

HRESULT DecodePng(const uint8_t* data, size_t size, uint32_t maxSize, DecodedFile& out)
{
    out.Kind = FileKind::Png;
    PngSource source{data, size, 0};
    PngSession session(&source);
    bool hasAlpha = false;
    if (session.Info == nullptr || !ReadHeader(session.Png, session.Info, maxSize, size, hasAlpha))
        return D3DXERR_INVALIDDATA;
    const uint32_t width = png_get_image_width(session.Png, session.Info);
    const uint32_t height = png_get_image_height(session.Png, session.Info);
    if (width == 0 || height == 0 || width > maxSize || height > maxSize)
        return D3DXERR_INVALIDDATA;
    out.Top = Image{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    std::vector<png_bytep> rows(height);
    if (!ReadTexels(session.Png, out.Top, rows.data())) {
        out.Top = Image{};
        return D3DXERR_INVALIDDATA;
    }
    out.HasAlpha = hasAlpha;
    return D3D_OK;
}
}
