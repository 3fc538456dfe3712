/*
 * Keeps meshes and their placed instances in two arrays and gives the elements IDs, since an index
 * changes when an earlier element is deleted. An instance is added in fixed steps: a slot is
 * appended with its own number as placeholder ID, the mesh and texture indices are filled in, then
 * a final ID is drawn and the instance is checked ready. When no ID is free the instance is
 * dropped again and -1 returned. The two ID indexes hold raw pointers to the elements, so a change
 * of ID or of element has to be mirrored in them. Instances share meshes by file name, and no
 * operation but Clear removes a mesh.
 */
#include "Karst3DMeshList.h"

#include "Karst3DTextures.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"

namespace
{
constexpr int32_t kPlaceholderRange = 9999;
}

TKarst3D_MeshList::TKarst3D_MeshList(const std::string& dataPath) : DataPath(dataPath) {}

// Bodies are not destroyed here: the engine's clear does that while the physics lives.
TKarst3D_MeshList::~TKarst3D_MeshList() = default;

void TKarst3D_MeshList::Initialize(TVexelScreen* screen, TKarst3D_Textures* textures, TKarst3D_Physics* physics)
{
    Screen = screen;
    Textures = textures;
    Physics = physics;
}

int32_t TKarst3D_MeshList::Load(const std::string& fileName)
{
    // Initialize must have stored the screen before a file's first Load: a cached mesh is returned
    // as it is, and its levels are not built a second time here.
    const int32_t cached = IndexOfMeshFile(fileName);
    if (cached != -1)
        return cached;
    const int32_t index = AddFromFile(fileName);
    if (index == -1)
        return -1;
    for (TKarst3D_MeshLOD& lod : Meshes[static_cast<size_t>(index)]->LODs)
        lod.Object->BuildVertexBuffer(Screen);
    return index;
}

int32_t TKarst3D_MeshList::IndexOfMeshFile(const std::string& fileName) const
{
    // AddFromFile does not look in the cache, so one name can occur twice; searching from the end
    // makes the newest win.
    for (int32_t i = MeshCount() - 1; i >= 0; --i)
        if (Meshes[static_cast<size_t>(i)]->FileName == fileName)
            return i;
    return -1;
}

int32_t TKarst3D_MeshList::AddFromFile(const std::string& fileName)
{
    // Checked before AddMesh, so that a missing file uses up neither an ID nor a place in Meshes.
    if (!Platform::FileExists(Platform::ResolveBelow(DataPath, fileName)))
        return -1;
    // MeshRefusals is set only while LoadFromText runs, so that one collector sees the refusals of
    // the whole section; otherwise a temporary, gone at the end of the condition, takes this
    // single result.
    if (MeshRefusals != nullptr) {
        if (MeshRefusals->Check(AddMesh(fileName)) < 0)
            return -1;
    } else if (TKarst3D_IDRefusals("meshes", MeshIDs.GetBound()).Check(AddMesh(fileName)) < 0) {
        return -1;
    }
    // Valid only after the ID check: AddMesh appends, but a refused mesh adds nothing and the last
    // index would then belong to another mesh.
    const int32_t index = MeshCount() - 1;
    if (!Meshes.back()->LoadFromFile(DataPath, fileName))
        return -1;
    return index;
}

int32_t TKarst3D_MeshList::AddMesh(const std::string& fileName)
{
    const int32_t id = NewMeshID();
    if (id < 0)
        return -1;
    auto mesh = std::make_unique<TKarst3D_Mesh>(id);
    mesh->SetFileName(fileName);
    // Must come before the move, after which get() returns null. The mesh itself keeps its
    // address, so the stored pointer stays good when Meshes grows.
    MeshIDs.Add(id, mesh.get());
    Meshes.push_back(std::move(mesh));
    return id;
}

int32_t TKarst3D_MeshList::NewMeshID() const { return MeshIDs.DrawFreeID(); }

int32_t TKarst3D_MeshList::IndexOfMeshID(int32_t id) const
{
    for (int32_t i = MeshCount() - 1; i >= 0; --i)
        if (Meshes[static_cast<size_t>(i)]->ID == id)
            return i;
    return -1;
}

TKarst3D_Mesh* TKarst3D_MeshList::GetMesh(int32_t index) const
{
    return index >= 0 && index < MeshCount() ? Meshes[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TKarst3D_MeshList::LoadTexture(const std::string& name) const
{
    return Textures != nullptr ? Textures->Load(name) : -1;
}

int32_t TKarst3D_MeshList::AddMeshInfo(const std::string& name, const std::string& textureFile,
                                       const std::string& meshFile)
{
    // Placed before the loads: a mesh file that raises leaves the instance in its slot.
    const int32_t i = PlaceNamedMeshInfo(name, textureFile, meshFile);
    TKarst3D_MeshInfo& info = *Instances[static_cast<size_t>(i)];
    info.MeshIndex = Load(meshFile);
    info.TextureIndex = LoadTexture(textureFile);
    return FinishMeshInfo(i, info);
}

int32_t TKarst3D_MeshList::AddMeshInfo(const std::string& name, const std::string& textureFile, int32_t textureIndex,
                                       const std::string& meshFile, int32_t meshIndex)
{
    const int32_t i = PlaceNamedMeshInfo(name, textureFile, meshFile);
    TKarst3D_MeshInfo& info = *Instances[static_cast<size_t>(i)];
    info.MeshIndex = meshIndex;
    info.TextureIndex = textureIndex;
    return FinishMeshInfo(i, info);
}

int32_t TKarst3D_MeshList::PlaceNamedMeshInfo(const std::string& name, const std::string& textureFile,
                                              const std::string& meshFile)
{
    // The slot number i doubles as the instance's first ID; FinishMeshInfo has to follow to
    // replace it and to set Ready.
    const int32_t i = NewMeshInfoSlot();
    TKarst3D_MeshInfo& info = PlaceInstance(i, std::make_unique<TKarst3D_MeshInfo>(name, i));
    info.MeshFile = meshFile;
    info.TextureName = textureFile;
    return i;
}

int32_t TKarst3D_MeshList::FinishMeshInfo(int32_t i, TKarst3D_MeshInfo& info)
{
    const int32_t id = FinalMeshInfoID(info);
    if (id < 0) {
        DeleteMeshInfo(i); // placed last, so nothing after it moves
        // info refers to the instance just destroyed, so nothing may touch it between the delete
        // and this return.
        return -1;
    }
    SetInstanceID(info, id);
    info.CheckReady();
    return i;
}

void TKarst3D_MeshList::LoadFromText(const std::string& text)
{
    TKarst3D_IDRefusals meshes("meshes", MeshIDs.GetBound());
    TKarst3D_IDRefusals instances("mesh instances", InstanceIDs.GetBound());
    MeshRefusals = &meshes;
    // Clears MeshRefusals on every way out, also when an item raises. It is declared after meshes
    // and so destroyed before it, which means the pointer never outlives the collector.
    struct EndOfSection
    {
        TKarst3D_IDRefusals*& Refusals;
        ~EndOfSection() { Refusals = nullptr; }
    } endOfSection{MeshRefusals};
    const std::vector<std::string> lines = Platform::SplitLines(text);
    // Leaves out the first and the last line: of five lines, 1, 2 and 3 are items. Adding on the
    // left keeps an empty text from wrapping round, as size() - 1 would.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        if (!lines[i].empty())
            instances.Check(AddMeshInfoFromString(lines[i]));
}

int32_t TKarst3D_MeshList::AddMeshInfoFromString(const std::string& line)
{
    const int32_t i = NewMeshInfoSlot();
    const std::string placeholder = "$Temp" + std::to_string(Platform::Random(kPlaceholderRange));
    TKarst3D_MeshInfo& info = PlaceInstance(i, std::make_unique<TKarst3D_MeshInfo>(placeholder, i));
    // The line is read first because it supplies the file names for both loads. HasCol starts
    // false, so a body is made only when reading the line turned it on, and only after MeshIndex
    // is set.
    info.LoadFromString(line);
    info.MeshIndex = Load(info.MeshFile);
    info.TextureIndex = LoadTexture(info.TextureName);
    if (info.HasCol)
        info.CreateBody();
    const int32_t id = FinalMeshInfoID(info);
    if (id < 0) {
        DeleteMeshInfo(i); // placed last, so nothing after it moves
        return -1;
    }
    SetInstanceID(info, id);
    info.CheckReady();
    return i;
}

// The slot holds an unnamed instance until its caller replaces it, so no entry is ever empty.
int32_t TKarst3D_MeshList::NewMeshInfoSlot()
{
    // As a first ID the slot number may equal an ID that an earlier instance drew, so InstanceIDs
    // has to cope with several holders of one ID.
    const int32_t index = MeshInfoCount();
    Instances.push_back(std::make_unique<TKarst3D_MeshInfo>("", index));
    Instances.back()->MeshList = this;
    InstanceIDs.Add(index, Instances.back().get());
    return index;
}

// Until its final ID is drawn an instance holds its slot number as ID (a load that raises
// leaves it so), and the draws see it, as a search of the list would.
TKarst3D_MeshInfo& TKarst3D_MeshList::PlaceInstance(int32_t i, std::unique_ptr<TKarst3D_MeshInfo> info)
{
    std::unique_ptr<TKarst3D_MeshInfo>& slot = Instances[static_cast<size_t>(i)];
    // The old instance leaves the index before the assignment below destroys it; otherwise the
    // index would keep a dangling pointer.
    if (slot)
        InstanceIDs.Remove(slot->ID, slot.get());
    slot = std::move(info);
    slot->MeshList = this;
    InstanceIDs.Add(slot->ID, slot.get());
    return *slot;
}

void TKarst3D_MeshList::SetInstanceID(TKarst3D_MeshInfo& info, int32_t id)
{
    // The entry is filed under the old ID, so it is removed before ID changes; in the other order
    // it would stay behind.
    InstanceIDs.Remove(info.ID, &info);
    info.ID = id;
    InstanceIDs.Add(id, &info);
}

int32_t TKarst3D_MeshList::NewMeshInfoID() const { return InstanceIDs.DrawFreeID(); }

// The placeholder (the slot number) counts as taken, as a search of the list would see it,
// unless it holds the last free ID.
int32_t TKarst3D_MeshList::FinalMeshInfoID(TKarst3D_MeshInfo& info)
{
    // Example: with a bound of 2, ID 0 in use and the new instance in slot 1 holding placeholder
    // 1, the first draw finds nothing. With the placeholder taken out the second draw returns 1.
    // It is put back either way, because SetInstanceID and DeleteMeshInfo both expect the entry
    // under info.ID.
    int32_t id = NewMeshInfoID();
    if (id < 0) {
        InstanceIDs.Remove(info.ID, &info);
        id = NewMeshInfoID();
        InstanceIDs.Add(info.ID, &info);
    }
    return id;
}

void TKarst3D_MeshList::SetIDBounds(int32_t meshBound, int32_t instanceBound)
{
    MeshIDs.SetBound(meshBound);
    InstanceIDs.SetBound(instanceBound);
}

int32_t TKarst3D_MeshList::IndexOfMeshInfoID(int32_t id) const
{
    for (int32_t i = MeshInfoCount() - 1; i >= 0; --i) {
        const TKarst3D_MeshInfo* info = Instances[static_cast<size_t>(i)].get();
        if (info != nullptr && info->ID == id)
            return i;
    }
    return -1;
}

int32_t TKarst3D_MeshList::IndexOfMeshInfoName(const std::string& name) const
{
    for (int32_t i = MeshInfoCount() - 1; i >= 0; --i) {
        const TKarst3D_MeshInfo* info = Instances[static_cast<size_t>(i)].get();
        if (info != nullptr && info->Name == name)
            return i;
    }
    return -1;
}

// Several holders of one ID (placeholders that stayed) are settled by the list's own rule.
TKarst3D_MeshInfo* TKarst3D_MeshList::FindMeshInfo(int32_t id) const
{
    if (InstanceIDs.Holders(id) > 1)
        return GetMeshInfo(IndexOfMeshInfoID(id));
    return InstanceIDs.Find(id);
}

TKarst3D_MeshInfo* TKarst3D_MeshList::GetMeshInfo(int32_t index) const
{
    return index >= 0 && index < MeshInfoCount() ? Instances[static_cast<size_t>(index)].get() : nullptr;
}

void TKarst3D_MeshList::DeleteMeshInfo(int32_t index)
{
    if (index < 0 || index >= MeshInfoCount())
        return;
    const auto position = Instances.begin() + index;
    // Both steps need the living instance, which erase then frees. Later instances move down one
    // index but keep their IDs.
    if (*position) {
        (*position)->DestroyBody();
        InstanceIDs.Remove((*position)->ID, position->get());
    }
    Instances.erase(position);
}

void TKarst3D_MeshList::Clear()
{
    // From the end, so that no erase has to move other instances.
    for (int32_t i = MeshInfoCount() - 1; i >= 0; --i)
        DeleteMeshInfo(i);
    while (!Meshes.empty()) {
        for (TKarst3D_MeshLOD& lod : Meshes.back()->LODs)
            lod.Object->Clear();
        Meshes.pop_back();
    }
    // The meshes were popped without leaving MeshIDs one by one, so this call is what drops their
    // pointers.
    MeshIDs.Clear();
    InstanceIDs.Clear();
}
