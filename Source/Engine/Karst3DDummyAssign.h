// The step after every dummy section of a map: dummies whose variable "Engine.Class" is
// "RenderTargetCamera" become render-target cameras, and the last one that is
// "SkyboxInfo" becomes the sky-box dummy (both compared without regard to case).
#pragma once

class TKarst3D_Engine;

// Empties the engine's camera list, then applies every dummy's class in list order.
void ApplyDummyClasses(TKarst3D_Engine& engine);
