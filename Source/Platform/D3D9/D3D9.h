// The Direct3D-9-style device: our own fixed-function device over OpenGL, with Direct3D 9's
// names, numeric values and behaviour, so the engine and the screen code read as written
// for Direct3D.
//
// What it does:
// - A compatibility-profile GL context through SDL2 on the window handed to CreateDevice.
//   The back buffer is the window's own framebuffer when the window has its size and was
//   made after D3D9PrepareWindow (Present then only swaps); a window without a stencil
//   buffer serves until the first stencil state is enabled, which moves the back buffer,
//   with its picture, off the window for good (said once in the log). Otherwise the device
//   draws into a framebuffer of its own, which Present blits (scaled to the drawable) to the
//   window. Either way the back buffer and every render target have Direct3D's top-left
//   origin, depth range 0..1 and pixel centres on integers.
// - The fixed-function pipeline is emulated by GLSL programs generated from a key of the
//   current state (vertex format, stages, lights, fog, colour sources, alpha test); all
//   24 stage operations, texture-coordinate generation, point/spot/directional lights with
//   Direct3D's attenuation and range, linear/exp/exp2 vertex fog with range fog.
// - State starts at Direct3D 9's documented defaults and lasts until set again; Get*State
//   and GetTransform return what was set. GL state is applied lazily at draw and clear
//   through a cache that can be bypassed (SetStateCaching) to prove it right.
// - The back buffer and every render target have a depth-stencil buffer of their own
//   (24-bit depth, 8-bit stencil, cleared at creation). The device knows when a stencil
//   holds one value everywhere, so that a depth-only clear of the whole target can write
//   the stencil along with it rather than keep it texel by texel.
// - Pools: managed textures and vertex buffers keep a CPU copy of every level and upload
//   lazily; default-pool render targets and cube maps are GPU-only (LockRect fails);
//   system-memory vertex buffers stream.
// - A headless device (CreateDevice with D3DDEVTYPE_NULLREF, no window needed) keeps the
//   same state store and CPU copies of resources and draws nothing.
//
// What it does not do: index buffers, vertex/pixel shaders, volume textures, two-sided
// stencil, scissor rectangles in Clear, multisampling, user clip
// planes, vertex blending, texture transforms (stored only), point sizes and sprites,
// RESULTARG (results always go to CURRENT; TEMP reads 0). GL has no lost device: loss is
// reported only for a minimised full-screen window and after SimulateLoss.
//
// Lifetimes: every interface is reference counted; ComPtr holds one reference. The device
// holds references to bound textures, stream sources and render targets. Resources that
// outlive their device keep their CPU copies and lose their GL objects.
#pragma once

#include "D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using ULONG = uint32_t;
using LONG = int32_t;
using INT = int;
using BOOL = int;
using FLOAT = float;
using HWND = void*; // an SDL_Window* for the device; never dereferenced outside the device

#ifndef FALSE
constexpr BOOL FALSE = 0;
#endif
#ifndef TRUE
constexpr BOOL TRUE = 1;
#endif

struct RECT
{
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

struct POINT
{
    LONG x = 0, y = 0;
};

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : uint32_t
{
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4, // here: the headless device, which needs no window and draws nothing
};

constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x02;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x04;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

enum D3DRENDERSTATETYPE : uint32_t
{
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,   // float bits
    D3DRS_FOGEND = 37,     // float bits
    D3DRS_FOGDENSITY = 38, // float bits
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_WRAP0 = 128,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
constexpr UINT kD3DRenderStateCount = 210; // one past the highest render state

enum D3DTEXTURESTAGESTATETYPE : uint32_t
{
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7, // float bits
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,  // float bits
    D3DTSS_BUMPENVLOFFSET = 23, // float bits
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
constexpr UINT kD3DStageStateCount = 33;

enum D3DTEXTUREOP : uint32_t
{
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};

// Texture-stage arguments.
constexpr DWORD D3DTA_SELECTMASK = 0x0F;
constexpr DWORD D3DTA_DIFFUSE = 0x00;
constexpr DWORD D3DTA_CURRENT = 0x01;
constexpr DWORD D3DTA_TEXTURE = 0x02;
constexpr DWORD D3DTA_TFACTOR = 0x03;
constexpr DWORD D3DTA_SPECULAR = 0x04;
constexpr DWORD D3DTA_TEMP = 0x05;
constexpr DWORD D3DTA_CONSTANT = 0x06;
constexpr DWORD D3DTA_COMPLEMENT = 0x10;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

// Texture-coordinate index: the low bits pick the set, the high word the generation mode.
constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr DWORD D3DTSS_TCI_SPHEREMAP = 0x40000;

enum D3DTEXTURETRANSFORMFLAGS : uint32_t
{
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT1 = 1,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    D3DTTFF_COUNT4 = 4,
    D3DTTFF_PROJECTED = 256,
};

enum D3DSAMPLERSTATETYPE : uint32_t
{
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8, // float bits
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
constexpr UINT kD3DSamplerStateCount = 14;

enum D3DTEXTUREFILTERTYPE : uint32_t
{
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
    D3DTEXF_PYRAMIDALQUAD = 6,
    D3DTEXF_GAUSSIANQUAD = 7,
};

enum D3DTEXTUREADDRESS : uint32_t
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};

enum D3DBLEND : uint32_t
{
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};

enum D3DBLENDOP : uint32_t
{
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};

enum D3DCULL : uint32_t
{
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2, // culls triangles whose vertices run clockwise on screen
    D3DCULL_CCW = 3,
};

enum D3DCMPFUNC : uint32_t
{
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

enum D3DSTENCILOP : uint32_t
{
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7, // wraps
    D3DSTENCILOP_DECR = 8, // wraps
};

enum D3DFOGMODE : uint32_t
{
    D3DFOG_NONE = 0,
    D3DFOG_EXP = 1,
    D3DFOG_EXP2 = 2,
    D3DFOG_LINEAR = 3,
};

enum D3DFILLMODE : uint32_t
{
    D3DFILL_POINT = 1,
    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3,
};

enum D3DSHADEMODE : uint32_t
{
    D3DSHADE_FLAT = 1,
    D3DSHADE_GOURAUD = 2,
    D3DSHADE_PHONG = 3,
};

enum D3DZBUFFERTYPE : uint32_t
{
    D3DZB_FALSE = 0,
    D3DZB_TRUE = 1,
    D3DZB_USEW = 2,
};

enum D3DMATERIALCOLORSOURCE : uint32_t
{
    D3DMCS_MATERIAL = 0,
    D3DMCS_COLOR1 = 1, // the vertex diffuse colour
    D3DMCS_COLOR2 = 2, // the vertex specular colour
};

enum D3DPRIMITIVETYPE : uint32_t
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

constexpr uint32_t D3DMakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

enum D3DFORMAT : uint32_t
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,   // 3 bytes per texel: B, G, R
    D3DFMT_A8R8G8B8 = 21, // a D3DCOLOR per texel
    D3DFMT_X8R8G8B8 = 22, // as A8R8G8B8; the top byte is ignored and alpha reads 1
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_V8U8 = 60,
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_DXT1 = D3DMakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = D3DMakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = D3DMakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = D3DMakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = D3DMakeFourCC('D', 'X', 'T', '5'),
};

enum D3DPOOL : uint32_t
{
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

enum D3DRESOURCETYPE : uint32_t
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DMULTISAMPLE_TYPE : uint32_t
{
    D3DMULTISAMPLE_NONE = 0,
};

enum D3DCUBEMAP_FACES : uint32_t
{
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum D3DBACKBUFFER_TYPE : uint32_t
{
    D3DBACKBUFFER_TYPE_MONO = 0,
};

enum D3DSWAPEFFECT : uint32_t
{
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};

enum D3DTRANSFORMSTATETYPE : uint32_t
{
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16, // applied with D3DTSS_TEXTURETRANSFORMFLAGS COUNT2 to COUNT4 (PROJECTED divides not)
    D3DTS_TEXTURE7 = 23,
    D3DTS_WORLD = 256,
};

enum D3DLIGHTTYPE : uint32_t
{
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x001;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x002;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x008;
constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x010;
constexpr DWORD D3DUSAGE_DONOTCLIP = 0x020;
constexpr DWORD D3DUSAGE_POINTS = 0x040;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;

constexpr DWORD D3DLOCK_READONLY = 0x0010;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x0800;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Flexible vertex format bits. Fields sit in this order in a vertex: position, (blend
// weights), normal, point size, diffuse, specular, texture coordinate sets.
constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004; // pre-transformed: skips transform, lighting and fog
constexpr DWORD D3DFVF_XYZB1 = 0x006;
constexpr DWORD D3DFVF_XYZB2 = 0x008;
constexpr DWORD D3DFVF_XYZB3 = 0x00A;
constexpr DWORD D3DFVF_XYZB4 = 0x00C;
constexpr DWORD D3DFVF_XYZB5 = 0x00E;
constexpr DWORD D3DFVF_XYZW = 0x4002;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_PSIZE = 0x020;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX0 = 0x000;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;
constexpr DWORD D3DFVF_TEX3 = 0x300;
constexpr DWORD D3DFVF_TEX4 = 0x400;
constexpr DWORD D3DFVF_TEX5 = 0x500;
constexpr DWORD D3DFVF_TEX6 = 0x600;
constexpr DWORD D3DFVF_TEX7 = 0x700;
constexpr DWORD D3DFVF_TEX8 = 0x800;
constexpr DWORD D3DFVF_TEXTUREFORMAT1 = 3;
constexpr DWORD D3DFVF_TEXTUREFORMAT2 = 0;
constexpr DWORD D3DFVF_TEXTUREFORMAT3 = 1;
constexpr DWORD D3DFVF_TEXTUREFORMAT4 = 2;
constexpr DWORD D3DFVF_TEXCOORDSIZE1(UINT set) { return D3DFVF_TEXTUREFORMAT1 << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE2(UINT set) { return D3DFVF_TEXTUREFORMAT2 << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE3(UINT set) { return D3DFVF_TEXTUREFORMAT3 << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE4(UINT set) { return D3DFVF_TEXTUREFORMAT4 << (set * 2 + 16); }

constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x00000000;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x00000001;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;

constexpr DWORD D3DSGR_NO_CALIBRATION = 0;
constexpr DWORD D3DSGR_CALIBRATE = 1;

// Capability bits that callers read from D3DCAPS9.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x00000002;
constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x00000004;
constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x00004000;
constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x00000800;
constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x00010000;
constexpr DWORD D3DTEXOPCAPS_BUMPENVMAP = 0x00200000;
constexpr DWORD D3DTEXOPCAPS_DOTPRODUCT3 = 0x00800000;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;

struct D3DLIGHT9
{
    D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;  // world space
    D3DVECTOR Direction; // world space, need not be unit length
    float Range = 0;
    float Falloff = 0;
    float Attenuation0 = 0;
    float Attenuation1 = 0;
    float Attenuation2 = 0;
    float Theta = 0; // inner cone angle, radians
    float Phi = 0;   // outer cone angle, radians
};

struct D3DMATERIAL9
{
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power = 0;
};

struct D3DVIEWPORT9
{
    DWORD X = 0, Y = 0; // top-left corner in the render target, pixels
    DWORD Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DVERTEXBUFFER_DESC
{
    D3DFORMAT Format = D3DFMT_UNKNOWN; // always D3DFMT_VERTEXDATA in Direct3D; reported as 0 here
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_MANAGED;
    UINT Size = 0;
    DWORD FVF = 0;
};

struct D3DINDEXBUFFER_DESC
{
    D3DFORMAT Format = D3DFMT_INDEX16;
    D3DRESOURCETYPE Type = D3DRTYPE_INDEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_MANAGED;
    UINT Size = 0;
};

struct D3DLOCKED_RECT
{
    INT Pitch = 0; // bytes from one row to the next (a row of 4x4 blocks for DXT formats)
    void* pBits = nullptr;
};

// The 14 fields in Direct3D's order.
struct D3DPRESENT_PARAMETERS
{
    UINT BackBufferWidth = 0;                    // 0: the window's drawable width
    UINT BackBufferHeight = 0;                   // 0: the window's drawable height
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN; // A8R8G8B8 keeps alpha; any other is 8-bit RGB
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = nullptr;
    BOOL Windowed = TRUE;
    BOOL EnableAutoDepthStencil = FALSE;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

struct D3DDISPLAYMODE
{
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512] = {};
    char Description[512] = {}; // GL_RENDERER, or empty when no GL context can be made
    char DeviceName[32] = {};
    DWORD VendorId = 0;
    DWORD DeviceId = 0;
    DWORD SubSysId = 0;
    DWORD Revision = 0;
};

// The fields of Direct3D 9's capability record that the system reads, in Direct3D's order.
struct D3DCAPS9
{
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD Caps = 0;
    DWORD Caps2 = 0;
    DWORD Caps3 = 0;
    DWORD PresentationIntervals = 0;
    DWORD CursorCaps = 0;
    DWORD DevCaps = 0;
    DWORD PrimitiveMiscCaps = 0;
    DWORD RasterCaps = 0;
    DWORD ZCmpCaps = 0;
    DWORD SrcBlendCaps = 0;
    DWORD DestBlendCaps = 0;
    DWORD AlphaCmpCaps = 0;
    DWORD ShadeCaps = 0;
    DWORD TextureCaps = 0;
    DWORD TextureFilterCaps = 0;
    DWORD CubeTextureFilterCaps = 0;
    DWORD VolumeTextureFilterCaps = 0;
    DWORD TextureAddressCaps = 0;
    DWORD VolumeTextureAddressCaps = 0;
    DWORD LineCaps = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxVolumeExtent = 0;
    DWORD MaxTextureRepeat = 0;
    DWORD MaxTextureAspectRatio = 0;
    DWORD MaxAnisotropy = 0;
    float MaxVertexW = 0;
    float GuardBandLeft = 0, GuardBandTop = 0, GuardBandRight = 0, GuardBandBottom = 0;
    float ExtentsAdjust = 0;
    DWORD StencilCaps = 0;
    DWORD FVFCaps = 0;
    DWORD TextureOpCaps = 0;
    DWORD MaxTextureBlendStages = 0;
    DWORD MaxSimultaneousTextures = 0;
    DWORD VertexProcessingCaps = 0;
    DWORD MaxActiveLights = 0;
    DWORD MaxUserClipPlanes = 0;
    DWORD MaxVertexBlendMatrices = 0;
    DWORD MaxVertexBlendMatrixIndex = 0;
    float MaxPointSize = 0;
    DWORD MaxPrimitiveCount = 0;
    DWORD MaxVertexIndex = 0;
    DWORD MaxStreams = 0;
    DWORD MaxStreamStride = 0;
    DWORD VertexShaderVersion = 0;
    DWORD MaxVertexShaderConst = 0;
    DWORD PixelShaderVersion = 0;
};

struct D3DGAMMARAMP
{
    WORD red[256] = {};
    WORD green[256] = {};
    WORD blue[256] = {};
};

// Optional GL features the device can do without. Tests mask them (IDirect3D9::MaskCapabilities)
// to run the fall-back path on a driver that has them.
enum D3D9Capability : uint32_t
{
    dcS3TC = 0x1,               // compressed upload of DXT textures; without it they are decoded on the CPU
    dcAnisotropy = 0x2,         // anisotropic filtering; without it ANISOTROPIC acts as LINEAR
    dcCopyImage = 0x4,          // texel copies between surfaces; without it StretchRect always blits
    dcWindowBackBuffer = 0x8,   // the window's framebuffer as the back buffer; without it one of the device's own
    dcWholeStencilClear = 0x10, // a whole depth clear writes the stencil along while it holds one value;
                                // without it depth alone is written, the stencil kept texel by texel
};

// What the device found at creation; filled once and never changed.
struct D3D9CapabilityRecord
{
    bool S3TC = false;
    bool Anisotropy = false;
    bool CopyImage = false; // StretchRect copies same-size, same-format surfaces without drawing
    int MaxTextureSize = 2048;
    int MaxTextureUnits = 8; // capped at Direct3D's 8 stages
    int MaxLights = 8;
    float MaxAnisotropy = 1;
    int GLMajor = 0, GLMinor = 0;
    std::string Renderer; // GL_RENDERER; "Headless" for the null device
    std::string Version;  // GL_VERSION
};

// Developer counters of the device, reset by ResetStatistics.
struct D3D9Statistics
{
    uint64_t Draws = 0;
    uint64_t Primitives = 0;
    uint64_t GLStateChanges = 0; // GL calls made by the state cache
    uint64_t ProgramSwitches = 0;
    uint64_t TextureUploads = 0;
    uint64_t DepthClearsWithStencil = 0; // depth-only clears that rewrote the stencil with the one value it held
    uint32_t ProgramsBuilt = 0;          // generated programs alive in the cache
};

// Not Direct3D: a run of blended draws into an 8-bit target folded into one draw. Over a target
// cleared to zero (transparent black), each step blends its source into the colour Count times
// with (SrcBlend, DestBlend), as an 8-bit blending unit does: every product of two 8-bit values
// rounded as x = a * b; (x + (x >> 8) + 128) >> 8, the two terms added and saturated; alpha takes
// the factors' alpha as the blending unit does. The draw writes the result with blending off.
// A step's source: kFoldStages, the colour the stages give; 0 to 7, that stage's texture colour
// times the diffuse colour (the stage samples it whatever its operation); kFoldTexelAtPixel + 0
// to 7, the texel of that stage's flat texture at the pixel drawn, unfiltered, for a texture of
// the target's size whose rows run as the target's (a render-target texture; not the window),
// transparent black without one. Factors: ZERO, ONE,
// SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA; a count of 0 leaves a step out, counts above 256
// act as 256 (every step settles by then).
// Texels in memory: Height rows of Pitch bytes, the top row first, each texel 4 bytes, red,
// green, blue and alpha in that order.
struct D3D9Texels
{
    const uint8_t* Bytes = nullptr;
    UINT Width = 0, Height = 0, Pitch = 0;
};

struct D3D9BlendFold
{
    static constexpr int kFoldStages = -1;
    static constexpr int kFoldTexelAtPixel = 8;
    struct Step
    {
        int Source = kFoldStages;
        DWORD SrcBlend = D3DBLEND_ONE, DestBlend = D3DBLEND_ZERO;
        UINT Count = 0;
    };
    Step Steps[2];
};

class IDirect3DDevice9;
class IDirect3DBaseTexture9;
class IDirect3DSurface9;

// Reference counting of every interface. Release frees the object when the count reaches 0.
class IUnknown
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDirect3DResource9 : public IUnknown
{
public:
    // Hands out the owning device with a reference; INVALIDCALL after the device has gone.
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9
{
public:
    // Size 0 with offset 0 locks the whole buffer. DISCARD gives fresh storage (the GPU may
    // still read the old), NOOVERWRITE promises not to touch data in use, READONLY uploads
    // nothing on Unlock. INVALIDCALL for a range outside the buffer or a second lock.
    virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9
{
public:
    // As the vertex buffer's.
    virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9
{
public:
    virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
    // The size the texture was given, halved per level (at least 1). INVALIDCALL past the chain.
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    // Managed and system-memory textures only: a pointer into the CPU copy of the level (a
    // sub-rectangle when rect is given). INVALIDCALL for default-pool textures, a level past
    // the chain, a rectangle outside the level, or a level already locked.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
    // As the 2D texture's LockRect, per face; cube maps in the default pool cannot be locked.
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                             DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9
{
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Lockable where the pool allows: a level of a managed or system-memory texture, or an
    // offscreen plain surface outside the default pool. INVALIDCALL otherwise.
    virtual HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
    // The texture this surface is a level (or cube face level) of, with a reference;
    // INVALIDCALL for the back buffer and offscreen plain surfaces.
    virtual HRESULT GetContainer(IDirect3DBaseTexture9** container) = 0;
    virtual UINT GetLevel() = 0;            // level within the container; 0 without one
    virtual D3DCUBEMAP_FACES GetFace() = 0; // face within a cube container; POSITIVE_X otherwise
    virtual bool IsBackBuffer() = 0;
};

class IDirect3DDevice9 : public IUnknown
{
public:
    // D3D_OK; DEVICELOST while a full-screen window is minimised or after SimulateLoss; then
    // DEVICENOTRESET until Reset succeeds.
    virtual HRESULT TestCooperativeLevel() = 0;
    // Keeps all state; resizes the back buffer (0 means the drawable size); a default-pool
    // resource still alive is logged, not fatal. DEVICELOST while the loss lasts.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** backBuffer) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    // Index 0 only. The surface must be the back buffer or a level of a render-target texture;
    // the viewport becomes the whole target. INVALIDCALL otherwise (nothing changes).
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    // Stored; applied to the window only in full screen (a windowed device ignores gamma).
    virtual void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) = 0;

    // Scenes are bookkeeping only: draws outside a scene still happen. Scenes nest (Direct3D
    // refuses a nested BeginScene); EndScene without a scene is INVALIDCALL.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Blits the back buffer to the window, scaled to the drawable, and swaps.
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) = 0;
    // Clears the viewport (or the given rectangles within it) of the current render target,
    // whatever the depth-write, colour-write, stencil-write and scissor states.
    virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;

    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    // Holds a reference to the texture while bound; null unbinds (the stage reads white).
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    // Validates as Direct3D 9 (type, finite values, a direction for spot and directional
    // lights, range and attenuation not negative, 0 <= Theta <= Phi <= pi): an invalid light
    // is rejected with INVALIDCALL and its slot stays dark until a valid light is set. Slots
    // 0 to 4095; the first 8 enabled slots light a draw.
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    // Enabling a slot never set gives Direct3D's default white directional light along +z.
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    // The rectangle draws are held to while D3DRS_SCISSORTESTENABLE is on (Clear ignores it);
    // SetRenderTarget sets it to the whole target. INVALIDCALL for a rectangle that is empty or
    // leaves the target.
    virtual HRESULT SetScissorRect(const RECT* /*rect*/) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetScissorRect(RECT* /*rect*/) { return D3DERR_INVALIDCALL; }

    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;
    // Holds a reference to the buffer while bound; null unbinds. Stream 0 only is read.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) = 0;
    // Draws from stream 0; does nothing without a stream. INVALIDCALL past the buffer's end.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // Draws from caller memory; the stream-0 binding is cleared afterwards, as in Direct3D.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                    UINT stride) = 0;
    // Holds a reference to the buffer while bound; null unbinds.
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    // Draws the indices from startIndex on, each added to baseVertexIndex, from stream 0; does
    // nothing without a stream. INVALIDCALL without indices, past the index buffer's end, or
    // when an index drawn names a vertex outside [baseVertexIndex + minVertexIndex, that +
    // numVertices) or past the stream's end.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;

    // Managed, system-memory or default pool (a plain default-pool buffer keeps a CPU copy too).
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
    // Format INDEX16 or INDEX32; managed, system-memory or default pool, as vertex buffers.
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, void* sharedHandle) = 0;
    // levels 0 makes the full chain down to 1x1. RENDERTARGET usage needs the default pool and
    // an uncompressed format; sizes need not be powers of two.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, void* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, void* sharedHandle) = 0;
    // A lockable surface of its own (system-memory or scratch pool; default pool is GPU-only).
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, void* sharedHandle) = 0;
    // GPU copy with scaling between surfaces the GPU holds (any texture level or the back
    // buffer); the destination must be a render target or the back buffer. Filter NONE/POINT
    // samples nearest, LINEAR interpolates. Null rectangles mean whole surfaces.
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    // Copies a lockable surface (system-memory, scratch or managed) into any surface of the
    // same format and size-fitting rectangle, GPU-only ones included.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                  const POINT* destPoint) = 0;
    // Reads a render target or the back buffer into a lockable surface of the same size
    // (A8R8G8B8 or X8R8G8B8).
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) = 0;

    // Not Direct3D: test hooks and developer tooling.
    virtual void SimulateLoss() = 0;                // next TestCooperativeLevel: DEVICELOST once, then DEVICENOTRESET
    virtual void SetStateCaching(bool enabled) = 0; // off: every GL state is sent at every draw
    virtual bool IsHeadless() = 0;
    virtual const D3D9CapabilityRecord& GetCapabilityRecord() = 0;
    virtual void GetStatistics(D3D9Statistics* statistics) = 0;
    virtual void ResetStatistics() = 0;
    // The GLSL text of every generated program so far, for a developer dump.
    virtual std::string DumpShaders() = 0;
    // One line per live texture, surface and vertex buffer: kind, size, format, pool. Not
    // pure, so test doubles of the device need not list anything.
    virtual std::string DumpResources() { return std::string(); }
    // The fold the draws that follow make (nullptr: none, the default). INVALIDCALL for a source,
    // factor or step the fold does not take, and on a device that folds nothing.
    virtual HRESULT SetBlendFold(const D3D9BlendFold* /*fold*/) { return D3DERR_INVALIDCALL; }
    // Copies a render target or the back buffer into a GPU-only A8R8G8B8 or X8R8G8B8 texture
    // level of its size by way of memory, in the orders the two hold their texels (no draw,
    // which a change of texel order or turning the window's rows over is on a software
    // rasteriser), and gives the texels read, kept until the next copy. INVALIDCALL for other
    // surfaces and on a device that draws nothing.
    virtual HRESULT CopyThroughMemory(IDirect3DSurface9* /*source*/, IDirect3DSurface9* /*dest*/,
                                      D3D9Texels* /*texels*/)
    {
        return D3DERR_INVALIDCALL;
    }
    // Hands what was drawn so far on to be drawn, without waiting for it, so a software rasteriser
    // draws one target while the next pass is made ready. INVALIDCALL on a device that cannot.
    virtual HRESULT FlushCommands() { return D3DERR_INVALIDCALL; }
};

class IDirect3D9 : public IUnknown
{
public:
    virtual UINT GetAdapterCount() = 0;
    // The desktop mode of display 0 (X8R8G8B8 for 24 and 32 bits, R5G6B5 for 16).
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    // Works before any device: GL_RENDERER through a short-lived hidden context, or an empty
    // description when none can be made.
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    // HAL: a GL context on the window (the SDL window must have been made with SDL_WINDOW_OPENGL)
    // with SOFTWARE_VERTEXPROCESSING: a more permissive retry (no version request). NULLREF:
    // the headless device, no window needed. NOTAVAILABLE when no context can be had,
    // INVALIDCALL for bad arguments.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
    // Not Direct3D: hides D3D9Capability bits from devices created afterwards.
    virtual void MaskCapabilities(uint32_t mask) = 0;
};

// Where the device's log lines go (warnings such as resources alive at a reset, GL errors in
// debug builds). Null restores the default, standard error. Lines carry no newline.
void D3D9SetLogSink(void (*sink)(const char* line));

// Not Direct3D: asks for the window framebuffer a device can use as its back buffer (depth
// 24, stencil 8, alpha when the back buffer format will have it); starts SDL video if it is
// not up (starting it later would reset the request). Call before creating an OpenGL window
// for a device, and change no framebuffer attribute between the window and its device; a
// window made without it still works, through a framebuffer of the device's own.
void D3D9PrepareWindow(bool alpha);

// Not Direct3D: a level of an A8R8G8B8 or X8R8G8B8 texture held in memory (managed or system
// memory pool), not locked, takes the texels as its contents in place of a copy through a lock:
// rows top first and packed, X bytes 255 for X8R8G8B8. False, the texels left as they were,
// when they do not fill the level or the texture holds no such level.
bool D3D9TakeTextureLevel(IDirect3DTexture9* texture, UINT level, std::vector<D3DCOLOR>& texels);

// Makes the Direct3D object; the first call starts SDL video and loads the GL library for the
// process (they stay up until the application quits SDL). Null on failure.
// The SDK value's top bit (debug runtime) is ignored.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Holds one reference to an interface; copying adds one, destruction releases it.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns (as returned by Create* calls).
    static ComPtr Attach(T* owned)
    {
        ComPtr result;
        result.Pointer = owned;
        return result;
    }
    // Adds a reference of its own.
    static ComPtr Share(T* shared)
    {
        if (shared)
            shared->AddRef();
        return Attach(shared);
    }
    ComPtr(const ComPtr& other) : Pointer(other.Pointer)
    {
        if (Pointer)
            Pointer->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : Pointer(std::exchange(other.Pointer, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(Pointer, other.Pointer);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return Pointer; }
    T* operator->() const { return Pointer; }
    explicit operator bool() const { return Pointer != nullptr; }
    // Releases the held reference.
    void Reset()
    {
        if (Pointer)
            std::exchange(Pointer, nullptr)->Release();
    }
    // For out-parameters of Create*/Get* calls: releases what is held and gives the slot.
    T** ReleaseAndGetAddressOf()
    {
        Reset();
        return &Pointer;
    }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(Pointer, nullptr); }

private:
    T* Pointer = nullptr;
};
