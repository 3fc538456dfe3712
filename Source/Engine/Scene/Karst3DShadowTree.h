// The lightmapper's shadow search through bounding-volume hierarchies of the level's faces:
// made once per bake from the geometry, then read by every thread of the bake at once. It
// answers as the search over every face of every object does (the same faces, the lit face
// left out, each object's sphere test and SegmentHitsPolygon itself), but tests only the
// faces that could give a hit.
//
// Why no hit is missed: SegmentHitsPolygon finds a hit only where the point it takes for the
// crossing lies within a small part of the face's size of the face (its angle sum is allowed
// a little short of a full turn; off the face's plane the shortfall grows with the square of
// the distance, so that part is below half a percent), so each face's box is widened by
// five percent of the face's longest edge. The crossing lies within a small part of the
// segment's length of the segment unless the segment runs almost along the face's plane, so
// the segment is widened too; faces whose plane the segment nearly parallels are found
// through a second tree, over the faces' normals, and tested wherever they lie. Faces with a
// corner that is not a finite number, and segments with such an end, are tested face by face.
//
// Reads: the geometry's objects (vertices, faces, radius); nothing is kept of it but copies.
#pragma once

#include "D3DXMath.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class TKarst3D_Geometry;
class TKarst3D_Object;
struct TKarst3D_Face;

class TKarst3D_ShadowTree
{
public:
    // The faces of every object whose corners exist, with both trees over them.
    explicit TKarst3D_ShadowTree(const TKarst3D_Geometry& geometry);

    // Whether a face other than the object's face crosses the segment from the light to the
    // point, of an object whose sphere the line from the light through the point meets.
    bool Blocked(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex, int32_t faceIndex) const;
    // Faces in the trees and the lists.
    size_t FaceCount() const { return Faces.size(); }
    // Whether every corner of the face names a vertex of the object.
    static bool CornersExist(const TKarst3D_Object& object, const TKarst3D_Face& face);

private:
    struct Box
    {
        double Min[3], Max[3];
    };
    // What every test reads first comes first.
    struct Face
    {
        D3DXVECTOR3 Normal; // as SegmentHitsPolygon makes it
        int32_t Object = 0, Index = 0;
        double Offset = std::numeric_limits<double>::quiet_NaN(); // -Normal . first corner, when finite
        double Extent = 0;                                        // the largest coordinate of a corner
        Box Place{};                                              // widened
        // Inward unit normals of the edges within the face's plane with their offsets, and the
        // margin the box was widened by; Edged false for a face too thin to have them.
        double Edges[3][4]{};
        double Margin = 0;
        bool Edged = false;
        D3DXVECTOR3 Corners[3];
    };
    // A leaf holds Count faces from First of the tree's order; an inner node (Count 0) has
    // its first child next to it and its second at Second.
    struct Node
    {
        Box Bounds;
        uint32_t First = 0, Count = 0, Second = 0;
    };
    struct Tree
    {
        std::vector<Node> Nodes;
        std::vector<uint32_t> Order; // face indices, leaf by leaf
    };
    struct Sphere
    {
        D3DXVECTOR3 Centre{};
        float Radius = 0;
        bool Used = false;
    };
    class Query;

    // Middle: split each node at the middle of its centres' spread (normals gather in a few
    // directions), else at their median.
    static void Build(Tree& tree, const std::vector<Box>& boxes, bool middle);
    static void SetEdges(Face& face);
    static uint32_t BuildNode(Tree& tree, const std::vector<Box>& boxes, const std::vector<double>& centres,
                              bool middle, uint32_t first, uint32_t count);
    template <class Enters, class Takes> static bool Walk(const Tree& tree, Enters enters, Takes takes);
    bool Hits(const Query& query, uint32_t face) const;
    bool Near(const Query& query) const;
    bool Grazing(const Query& query) const;

    std::vector<Sphere> Spheres; // one per object
    std::vector<Face> Faces;
    Tree Places;                     // by the widened boxes of the faces
    Tree Normals;                    // by the faces' normals
    std::vector<uint32_t> NotFinite; // faces outside both trees
};
