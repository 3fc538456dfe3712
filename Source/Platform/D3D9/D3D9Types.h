// Plain value types of the Direct3D-9-style layer, shared by the device, its utility
// maths and every module above them. No GL or SDL types here.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
using D3DCOLOR = uint32_t; // A8R8G8B8: alpha in the top byte, blue in the low byte

// Result codes keep Direct3D's values: the screen dispatches on them.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct D3DVECTOR
{
    float x = 0, y = 0, z = 0;
};

struct D3DCOLORVALUE
{
    float r = 0, g = 0, b = 0, a = 0;
};

// Row-vector matrix: a point p transforms as p * M; m[3][0..2] is the translation.
// Its 16 floats in memory are the same as OpenGL's column-major array for the same transform.
struct D3DMATRIX
{
    float m[4][4] = {};
};

struct D3DXQUATERNION
{
    float x = 0, y = 0, z = 0, w = 1;
};

constexpr D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return ((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
