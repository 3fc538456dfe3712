// The JPEG reader. libjpeg(-turbo) parses the file and decodes its entropy-coded data into
// DCT coefficients (baseline and progressive Huffman-coded files); the inverse DCT, the
// chroma upsampling and the colour conversion are done here with the same integer
// arithmetic as the decoder the data set was made with (12-bit IDCT constants, triangle
// upsampling, 20-bit YCbCr conversion), so pictures keep their texels. Refused: arithmetic
// coding, components other than 1, 3 or 4, sampling factors that are not whole ratios,
// progressive files with more scans than any encoder writes, and files far too short for
// the coefficients they declare (a header cannot make the decoder take more than 64 MB).
//
// libjpeg's errors unwind to the entry point through longjmp; the functions that call it
// hold no object that needs a destructor, and what they fill lives in the caller's frame.
// Warnings (damaged but readable data) are dropped: such a file decodes as far as it goes.
#include "D3DXImage.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace D3DXImage
{
namespace
{
// Real progressive files have about ten scans; each scan walks the whole image again.
constexpr int kMaxScans = 100;
// libjpeg holds every DCT coefficient (128 bytes per 8 x 8 block) while it decodes; a whole
// file spends at least 2 bits on each block, so 4096 bytes of memory per byte of file is
// far above what one needs, and no header alone can make it allocate more than the floor.
constexpr long kMemoryPerFileByte = 4096;
constexpr long kMemoryFloor = 64l << 20;

struct JpegReader
{
    jpeg_decompress_struct Info;
    jpeg_error_mgr Errors;
    jpeg_progress_mgr Progress;
    std::jmp_buf Failed;
};

[[noreturn]] void Fail(j_common_ptr info) { std::longjmp(static_cast<JpegReader*>(info->client_data)->Failed, 1); }

void Quiet(j_common_ptr /*info*/) {}

void CountScans(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        Fail(info);
}

// One component's samples at its own resolution, a whole number of blocks each way.
struct Plane
{
    uint32_t Width = 0, Height = 0; // the samples that belong to the image
    uint32_t Stride = 0;            // samples per row, whole blocks
    uint32_t H = 1, V = 1;          // the image's sampling maximum over the component's own
    std::vector<uint8_t> Samples;
};

bool Create(JpegReader& reader)
{
    reader.Info.err = jpeg_std_error(&reader.Errors);
    reader.Errors.error_exit = Fail;
    reader.Errors.output_message = Quiet;
    reader.Info.client_data = &reader;
    if (setjmp(reader.Failed))
        return false;
    jpeg_create_decompress(&reader.Info);
    reader.Progress.progress_monitor = CountScans;
    reader.Info.progress = &reader.Progress;
    return true;
}

bool WholeRatios(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (info.max_h_samp_factor % component.h_samp_factor != 0 ||
            info.max_v_samp_factor % component.v_samp_factor != 0)
            return false;
    }
    return true;
}

// The source and the header; false for what this reader refuses.
bool ReadHeader(JpegReader& reader, const uint8_t* data, size_t size, uint32_t maxSize)
{
    if (setjmp(reader.Failed))
        return false;
    jpeg_decompress_struct& info = reader.Info;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    const long budget = static_cast<long>(std::min<size_t>(size, 1u << 20)) * kMemoryPerFileByte;
    info.mem->max_memory_to_use = std::max(budget, kMemoryFloor);
    jpeg_read_header(&info, TRUE);
    const bool components = info.num_components == 1 || info.num_components == 3 || info.num_components == 4;
    return !info.arith_code && components && info.image_width > 0 && info.image_height > 0 &&
           info.image_width <= maxSize && info.image_height <= maxSize && WholeRatios(info);
}

// The inverse DCT's constants in 12-bit fixed point.
constexpr int64_t Fixed(double x) { return int64_t(x * 4096 + 0.5); }
constexpr int64_t k0_5411961 = Fixed(0.5411961);
constexpr int64_t kMinus1_847759065 = Fixed(-1.847759065);
constexpr int64_t k0_765366865 = Fixed(0.765366865);
constexpr int64_t k1_175875602 = Fixed(1.175875602);
constexpr int64_t k0_298631336 = Fixed(0.298631336);
constexpr int64_t k2_053119869 = Fixed(2.053119869);
constexpr int64_t k3_072711026 = Fixed(3.072711026);
constexpr int64_t k1_501321110 = Fixed(1.501321110);
constexpr int64_t kMinus0_899976223 = Fixed(-0.899976223);
constexpr int64_t kMinus2_562915447 = Fixed(-2.562915447);
constexpr int64_t kMinus1_961570560 = Fixed(-1.961570560);
constexpr int64_t kMinus0_390180644 = Fixed(-0.390180644);

// One pass of the 8-point inverse DCT over s[0], s[step], ..., s[7 step]; even[] and odd[]
// receive the two halves that the caller adds and subtracts.
void InverseDct1D(const int64_t* s, int step, int64_t even[4], int64_t odd[4])
{
    const int64_t p2 = s[2 * step], p3 = s[6 * step];
    const int64_t p1 = (p2 + p3) * k0_5411961;
    const int64_t t2 = p1 + p3 * kMinus1_847759065, t3 = p1 + p2 * k0_765366865;
    const int64_t t0 = (int64_t(s[0]) + s[4 * step]) * 4096, t1 = (int64_t(s[0]) - s[4 * step]) * 4096;
    even[0] = t0 + t3, even[3] = t0 - t3, even[1] = t1 + t2, even[2] = t1 - t2;
    int64_t u0 = s[7 * step], u1 = s[5 * step], u2 = s[3 * step], u3 = s[step];
    int64_t q3 = u0 + u2, q4 = u1 + u3, q1 = u0 + u3, q2 = u1 + u2;
    const int64_t p5 = (q3 + q4) * k1_175875602;
    u0 *= k0_298631336, u1 *= k2_053119869, u2 *= k3_072711026, u3 *= k1_501321110;
    q1 = p5 + q1 * kMinus0_899976223, q2 = p5 + q2 * kMinus2_562915447;
    q3 *= kMinus1_961570560, q4 *= kMinus0_390180644;
    odd[0] = u3 + q1 + q4, odd[1] = u2 + q2 + q3, odd[2] = u1 + q2 + q4, odd[3] = u0 + q1 + q3;
}

uint8_t Clamp255(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Dequantised coefficients (natural order) to 8 x 8 samples, columns first.
void InverseDct(const std::array<int64_t, 64>& block, uint8_t* out, uint32_t stride)
{
    std::array<int64_t, 64> v;
    int64_t even[4], odd[4];
    for (int x = 0; x < 8; ++x) {
        const int64_t* d = block.data() + x;
        if (d[8] == 0 && d[16] == 0 && d[24] == 0 && d[32] == 0 && d[40] == 0 && d[48] == 0 && d[56] == 0) {
            for (int y = 0; y < 8; ++y)
                v[y * 8 + x] = d[0] * 4;
            continue;
        }
        InverseDct1D(d, 8, even, odd);
        for (int k = 0; k < 4; ++k) {
            v[k * 8 + x] = (even[k] + 512 + odd[k]) >> 10;
            v[(7 - k) * 8 + x] = (even[k] + 512 - odd[k]) >> 10;
        }
    }
    for (int y = 0; y < 8; ++y, out += stride) {
        InverseDct1D(v.data() + y * 8, 1, even, odd);
        constexpr int64_t kBias = 65536 + (int64_t(128) << 17);
        for (int k = 0; k < 4; ++k) {
            out[k] = Clamp255((even[k] + kBias + odd[k]) >> 17);
            out[7 - k] = Clamp255((even[k] + kBias - odd[k]) >> 17);
        }
    }
}

void PlaceComponent(const jpeg_decompress_struct& info, int c, Plane& plane)
{
    const jpeg_component_info& component = info.comp_info[c];
    plane.Width = component.downsampled_width;
    plane.Height = component.downsampled_height;
    plane.Stride = component.width_in_blocks * DCTSIZE;
    plane.H = uint32_t(info.max_h_samp_factor / component.h_samp_factor);
    plane.V = uint32_t(info.max_v_samp_factor / component.v_samp_factor);
    plane.Samples.assign(size_t(plane.Stride) * component.height_in_blocks * DCTSIZE, 128);
}

// Every block of one component through the inverse DCT. A component that no scan carried
// has no quantisation table and stays mid-grey.
void ComponentSamples(jpeg_decompress_struct& info, jvirt_barray_ptr coefficients, int c, Plane& plane)
{
    const jpeg_component_info& component = info.comp_info[c];
    const JQUANT_TBL* quant = component.quant_table;
    if (quant == nullptr)
        return;
    std::array<int64_t, 64> block;
    for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
        JBLOCKARRAY blocks =
            info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), coefficients, row, 1, FALSE);
        for (JDIMENSION column = 0; column < component.width_in_blocks; ++column) {
            for (int k = 0; k < 64; ++k)
                block[size_t(k)] = int64_t(blocks[0][column][k]) * quant->quantval[k];
            InverseDct(block, &plane.Samples[(size_t(row) * plane.Stride + column) * DCTSIZE], plane.Stride);
        }
    }
}

bool ReadSamples(JpegReader& reader, std::array<Plane, 4>& planes)
{
    if (setjmp(reader.Failed))
        return false;
    jpeg_decompress_struct& info = reader.Info;
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&info);
    if (coefficients == nullptr)
        return false;
    for (int c = 0; c < info.num_components; ++c)
        ComponentSamples(info, coefficients[c], c, planes[size_t(c)]);
    return true;
}

// Walks a plane's rows for the image's rows: the nearer and the farther source row of
// the triangle filter, the last row repeated at the bottom.
class RowWalker
{
public:
    explicit RowWalker(const Plane& plane)
        : P(plane), Step(plane.V >> 1), Upper(plane.Samples.data()), Lower(plane.Samples.data())
    {}
    // The upsampled row for the next image row, in out (image width + 3 samples) or in
    // the plane itself.
    const uint8_t* Next(uint8_t* out)
    {
        const bool bottom = Step >= (P.V >> 1);
        const uint8_t* result = Upsample(bottom ? Lower : Upper, bottom ? Upper : Lower, out);
        if (++Step >= P.V) {
            Step = 0;
            Upper = Lower;
            if (++Row < P.Height)
                Lower += P.Stride;
        }
        return result;
    }

private:
    static uint8_t Div4(int v) { return uint8_t(v >> 2); }
    static uint8_t Div16(int v) { return uint8_t(v >> 4); }

    const uint8_t* Upsample(const uint8_t* nearRow, const uint8_t* farRow, uint8_t* out) const
    {
        const uint32_t w = P.Width;
        if (P.H == 1 && P.V == 1)
            return nearRow;
        if (P.H == 1 && P.V == 2) {
            for (uint32_t i = 0; i < w; ++i)
                out[i] = Div4(3 * nearRow[i] + farRow[i] + 2);
        } else if (P.H == 2 && P.V == 1) {
            Horizontal(nearRow, out, w);
        } else if (P.H == 2 && P.V == 2) {
            Both(nearRow, farRow, out, w);
        } else {
            for (uint32_t i = 0; i < w; ++i)
                for (uint32_t j = 0; j < P.H; ++j)
                    out[i * P.H + j] = nearRow[i];
        }
        return out;
    }
    static void Horizontal(const uint8_t* in, uint8_t* out, uint32_t w)
    {
        if (w == 1) {
            out[0] = out[1] = in[0];
            return;
        }
        out[0] = in[0];
        out[1] = Div4(in[0] * 3 + in[1] + 2);
        uint32_t i = 1;
        for (; i < w - 1; ++i) {
            const int n = 3 * in[i] + 2;
            out[i * 2] = Div4(n + in[i - 1]);
            out[i * 2 + 1] = Div4(n + in[i + 1]);
        }
        out[i * 2] = Div4(in[w - 2] * 3 + in[w - 1] + 2);
        out[i * 2 + 1] = in[w - 1];
    }

    static void Both(const uint8_t* nearRow, const uint8_t* farRow, uint8_t* out, uint32_t w)
    {
        int t1 = 3 * nearRow[0] + farRow[0];
        if (w == 1) {
            out[0] = out[1] = Div4(t1 + 2);
            return;
        }
        out[0] = Div4(t1 + 2);
        for (uint32_t i = 1; i < w; ++i) {
            const int t0 = t1;
            t1 = 3 * nearRow[i] + farRow[i];
            out[i * 2 - 1] = Div16(3 * t0 + t1 + 8);
            out[i * 2] = Div16(3 * t1 + t0 + 8);
        }
        out[w * 2 - 1] = Div4(t1 + 2);
    }

    const Plane& P;
    uint32_t Step;
    uint32_t Row = 0;
    const uint8_t* Upper; // the two source rows the filter reads, the upper one first
    const uint8_t* Lower;
};

int FixedColour(float x) { return int(x * 4096.0f + 0.5f) << 8; }

D3DCOLOR YCbCrToArgb(int y, int cb, int cr)
{
    const int yFixed = (y << 20) + (1 << 19);
    cb -= 128, cr -= 128;
    const int r = yFixed + cr * FixedColour(1.40200f);
    const int g = yFixed + cr * -FixedColour(0.71414f) + int(uint32_t(cb * -FixedColour(0.34414f)) & 0xFFFF0000u);
    const int b = yFixed + cb * FixedColour(1.77200f);
    return D3DCOLOR_ARGB(255, Clamp255(r >> 20), Clamp255(g >> 20), Clamp255(b >> 20));
}

// x times y over 255, rounded.
uint32_t Scale255(uint32_t x, uint32_t y)
{
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

D3DCOLOR Channels(D3DCOLOR c, int shift) { return (c >> shift) & 0xFF; }

// How the components become colours: Adobe's transform 0 makes three components RGB
// (unless a JFIF marker says YCbCr) and four CMYK, transform 2 makes four YCCK; three
// components named 'R', 'G', 'B' are RGB.
struct ColourModel
{
    int Components = 3;
    bool Rgb = false;
    int Transform = -1;

    D3DCOLOR Texel(const uint8_t* const rows[4], uint32_t x) const
    {
        const int a = rows[0][x];
        if (Components == 1)
            return D3DCOLOR_ARGB(255, a, a, a);
        if (Components == 3 && Rgb)
            return D3DCOLOR_ARGB(255, a, rows[1][x], rows[2][x]);
        if (Components == 4 && Transform == 0) {
            const uint32_t k = rows[3][x];
            return D3DCOLOR_ARGB(255, Scale255(a, k), Scale255(rows[1][x], k), Scale255(rows[2][x], k));
        }
        const D3DCOLOR rgb = YCbCrToArgb(a, rows[1][x], rows[2][x]);
        if (Components == 4 && Transform == 2) {
            const uint32_t k = rows[3][x];
            return D3DCOLOR_ARGB(255, Scale255(255 - Channels(rgb, 16), k), Scale255(255 - Channels(rgb, 8), k),
                                 Scale255(255 - Channels(rgb, 0), k));
        }
        return rgb;
    }
};

ColourModel ModelOf(const jpeg_decompress_struct& info)
{
    ColourModel model;
    model.Components = info.num_components;
    model.Transform = info.saw_Adobe_marker ? info.Adobe_transform : -1;
    bool named = info.num_components == 3;
    for (int c = 0; c < info.num_components && named; ++c)
        named = info.comp_info[c].component_id == "RGB"[c];
    model.Rgb = info.num_components == 3 && (named || (model.Transform == 0 && !info.saw_JFIF_marker));
    return model;
}

void ConvertRows(const std::array<Plane, 4>& planes, const ColourModel& model, Image& image)
{
    std::vector<RowWalker> walkers;
    for (int c = 0; c < model.Components; ++c)
        walkers.emplace_back(planes[size_t(c)]);
    std::vector<std::vector<uint8_t>> buffers(size_t(model.Components), std::vector<uint8_t>(image.Width + 8));
    const uint8_t* rows[4] = {};
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (size_t c = 0; c < walkers.size(); ++c)
            rows[c] = walkers[c].Next(buffers[c].data());
        D3DCOLOR* out = image.Texels.data() + size_t(y) * image.Width;
        for (uint32_t x = 0; x < image.Width; ++x)
            out[x] = model.Texel(rows, x);
    }
}

// Owns the decompressor from its creation to its destruction.
class JpegSession
{
public:
    JpegSession() : Created(Create(Reader)) {}
    ~JpegSession()
    {
        if (Created)
            jpeg_destroy_decompress(&Reader.Info);
    }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;

    JpegReader Reader{};
    bool Created;
};
}

bool LooksLikeJpeg(const void* data, size_t size)
{
    const auto* d = static_cast<const uint8_t*>(data);
    return size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

HRESULT DecodeJpeg(const uint8_t* data, size_t size, uint32_t maxSize, DecodedFile& out)
{
    out.Kind = FileKind::Jpg;
    JpegSession session;
    if (!session.Created || !ReadHeader(session.Reader, data, size, maxSize))
        return D3DXERR_INVALIDDATA;
    const jpeg_decompress_struct& info = session.Reader.Info;
    std::array<Plane, 4> planes;
    for (int c = 0; c < info.num_components; ++c)
        PlaceComponent(info, c, planes[size_t(c)]);
    if (!ReadSamples(session.Reader, planes))
        return D3DXERR_INVALIDDATA;
    out.Top =
        Image{info.image_width, info.image_height, std::vector<D3DCOLOR>(size_t(info.image_width) * info.image_height)};
    ConvertRows(planes, ModelOf(info), out.Top);
    out.HasAlpha = false;
    return D3D_OK;
}
}
