// The render rig on a real device (a hidden square window of RenderPixelRig::kSize, the
// software rasteriser), for the pixel tests: draw, then ReadBack.
#pragma once

#include "Karst3DLog.h"
#include "Platform/D3D9/D3D9TestFixture.h"
#include "RenderRig.h"

class RenderPixelRig : public D3D9Device, public RenderRig
{
protected:
    static constexpr int kSize = 64;

    // The device, the renderer wired on it, and lighting off as the previous frame leaves it.
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Create(kSize, kSize);
        Wire(Dev.Get());
        Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override
    {
        Unwire();
        Karst3DLogForm().Clear();
        D3D9Device::TearDown();
    }
};
