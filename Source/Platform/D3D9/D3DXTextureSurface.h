// Private to the texture utilities: moving texels between images and device surfaces.
// Lockable surfaces are locked; others are read through GetRenderTargetData and written
// through a system-memory surface and UpdateSurface.
#pragma once

#include "D3D9.h"
#include "D3DXImage.h"

#include <optional>

namespace D3DXSurface
{
// The resampling filter a D3DX_FILTER value names (fallback for D3DX_DEFAULT); nullopt for an unknown one.
std::optional<D3DXImage::Filter> ParseFilter(DWORD filter, D3DXImage::Filter fallback);

// The layout of a Direct3D format this layer reads and writes; nullopt for any other.
std::optional<D3DXImage::Layout> LayoutOf(D3DFORMAT format);
D3DFORMAT FormatOf(D3DXImage::Layout layout);

// Reads a rectangle of the surface (null: all of it) into ARGB.
HRESULT ReadImage(IDirect3DSurface9* surface, const RECT* rect, D3DXImage::Image& out);
// Writes the image into a rectangle of the surface (null: all of it) of the image's size.
HRESULT WriteImage(IDirect3DSurface9* surface, const RECT* rect, const D3DXImage::Image& image);
// Writes a whole width x height level already in the surface's layout, rows packed tight.
HRESULT WriteBytes(IDirect3DSurface9* surface, D3DXImage::Layout layout, const uint8_t* bytes, UINT width, UINT height);
}
