// One emitter item line: read, written and read again, then a few seconds of particles of
// every kind it names, with time steps from the input's last byte.
#include "FuzzSupport.h"
#include "Karst3DParticles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] {
        TKarst3D_ParticleEngine& particles = *FuzzSupport::Engine().Particles;
        TKarst3D_ParticleEmitter& emitter = *particles.Get(particles.Add("Fuzz"));
        emitter.LoadFromString(FuzzSupport::Text(data, size));
        TKarst3D_ParticleEmitter& copy = *particles.Get(particles.Add("Copy"));
        copy.LoadFromString(emitter.SaveToString());
        const float step = size > 0 ? static_cast<float>(data[size - 1]) / 64.0f : 0.016f;
        for (int frame = 0; frame < 8; ++frame) {
            particles.Update(step);
            FuzzSupport::Frame();
        }
    });
    return 0;
}
