/*
 * Recomputes attached children from their parents' current placement, in list order, so in a chain
 * of attachments the parent's own record must come first.
 */
#include "Karst3DAttachList.h"

#include "Karst3DDefaultActor.h"
#include "Karst3DUtils.h"

void TKarst3D_AttachList::Update()
{
    for (const TKarst3D_Attachment& item : Items) {
        if (item.Child == nullptr || item.Parent == nullptr)
            continue;
        const TKarst3D_DefaultActor& parent = *item.Parent;
        item.Child->Pos = RotatePoint(parent.Pos, Vec3Add(parent.Pos, item.PosOffset), parent.Rot);
        item.Child->Rot = Vec3Add(parent.Rot, item.RotOffset);
    }
}
