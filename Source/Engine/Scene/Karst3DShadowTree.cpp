#include "Karst3DShadowTree.h"

#include "Karst3DGeometry.h"
#include "Karst3DObject.h"
#include "Karst3DUtils.h"

#include <algorithm>
#include <cmath>

namespace
{
// A face's box grows by this part of its longest edge: more than ten times the farthest
// point from a face that SegmentHitsPolygon still takes for on it.
constexpr double kFaceMargin = 0.05;
// The segment grows by this part of its length: its crossing with the plane of a face it does
// not nearly parallel lies within a few ten-thousandths of its length of it.
constexpr double kSegmentMargin = 0.002;
// Both grow by this part of their largest coordinate, for the rounding of the crossing.
constexpr double kRoundingMargin = 1.0e-5;
// A face whose unit normal makes less than this with the segment's direction is nearly
// parallel to it.
constexpr double kGrazing = 1.0e-3;
constexpr double kIntervalSlack = 1.0e-9;
// Far above the rounding by which two sums of the same products can differ.
constexpr double kSideSlack = 1.0e-9;
constexpr uint32_t kLeafFaces = 4;

double Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z;
}

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double Component(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

double LargestCoordinate(const D3DXVECTOR3& v)
{
    return std::max({std::fabs(double{v.x}), std::fabs(double{v.y}), std::fabs(double{v.z})});
}

double Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const double x = double{a.x} - b.x, y = double{a.y} - b.y, z = double{a.z} - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

}

// The plane of the corners in double; an edge's inward normal points at the third corner.
void TKarst3D_ShadowTree::SetEdges(Face& face)
{
    double c[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            c[k][a] = Component(face.Corners[k], a);
    auto cross = [](const double* u, const double* v, double* out) {
        out[0] = u[1] * v[2] - u[2] * v[1];
        out[1] = u[2] * v[0] - u[0] * v[2];
        out[2] = u[0] * v[1] - u[1] * v[0];
    };
    const double e1[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    const double e2[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    double n[3];
    cross(e1, e2, n);
    for (int k = 0; k < 3; ++k) {
        const double* from = c[k];
        const double* to = c[(k + 1) % 3];
        const double* other = c[(k + 2) % 3];
        const double edge[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        double m[3];
        cross(n, edge, m);
        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (!(length > 0) || !std::isfinite(length))
            return;
        double side = 0;
        for (int a = 0; a < 3; ++a) {
            m[a] /= length;
            side += m[a] * (other[a] - from[a]);
        }
        if (!(side > 0))
            return;
        for (int a = 0; a < 3; ++a)
            face.Edges[k][a] = m[a];
        face.Edges[k][3] = m[0] * from[0] + m[1] * from[1] + m[2] * from[2];
    }
    face.Edged = true;
}

bool TKarst3D_ShadowTree::CornersExist(const TKarst3D_Object& object, const TKarst3D_Face& face)
{
    for (const TKarst3D_Corner& corner : face.Corners)
        if (corner.Vertex < 0 || static_cast<size_t>(corner.Vertex) >= object.Vertices.size())
            return false;
    return true;
}

// One segment's search: its ends, its widened extent and the spheres it met so far.
class TKarst3D_ShadowTree::Query
{
public:
    Query(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex, int32_t faceIndex)
        : Light(light), Point(point), Direction(Vec3Sub(point, light)), Object(objectIndex), Face(faceIndex)
    {
        D3DXVec3Normalize(&Unit, &Direction);
        const double length = Distance(light, point);
        Extent = std::max(LargestCoordinate(light), LargestCoordinate(point));
        Slack = kSegmentMargin * length + kRoundingMargin * (Extent + length + 1);
        for (int i = 0; i < 3; ++i) {
            Origin[i] = Component(light, i);
            Delta[i] = Component(point, i) - Origin[i];
            Inverse[i] = Delta[i] != 0 ? 1 / Delta[i] : 0;
        }
        Finite = ::Finite(light) && ::Finite(point) && ::Finite(Unit) && std::isfinite(Slack);
    }

    // Whether the widened segment passes through the widened box.
    bool Crosses(const Box& box) const
    {
        double from = 0, to = 1;
        for (int i = 0; i < 3; ++i) {
            const double low = box.Min[i] - Slack, high = box.Max[i] + Slack;
            if (Delta[i] == 0) {
                if (Origin[i] < low || Origin[i] > high)
                    return false;
                continue;
            }
            double a = (low - Origin[i]) * Inverse[i], b = (high - Origin[i]) * Inverse[i];
            if (a > b)
                std::swap(a, b);
            from = std::max(from, a);
            to = std::min(to, b);
            if (from > to)
                return false;
        }
        return true;
    }
    // Whether the point between the ends where the signed distances a and b part lies in the
    // face's box widened as the segment is, and within as much of each of its edges.
    bool CrossesWithin(double a, double b, const Face& face) const
    {
        const double t = a / (a - b);
        double p[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = Origin[i] + Delta[i] * t;
            if (p[i] < face.Place.Min[i] - Slack || p[i] > face.Place.Max[i] + Slack)
                return false;
        }
        if (!face.Edged)
            return true;
        for (const double* edge : face.Edges)
            if (edge[0] * p[0] + edge[1] * p[1] + edge[2] * p[2] - edge[3] < -(face.Margin + Slack))
                return false;
        return true;
    }
    // The range of the normal's part along the segment over a box of normals.
    bool MayGraze(const Box& normals) const
    {
        double low = 0, high = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = Component(Unit, i);
            low += std::min(normals.Min[i] * d, normals.Max[i] * d);
            high += std::max(normals.Min[i] * d, normals.Max[i] * d);
        }
        return low < kGrazing + kIntervalSlack && high > -kGrazing - kIntervalSlack;
    }
    bool Grazes(const D3DXVECTOR3& normal) const
    {
        const double along = double{normal.x} * Unit.x + double{normal.y} * Unit.y + double{normal.z} * Unit.z;
        return std::fabs(along) < kGrazing;
    }
    // RayHitsSphere as the search over every object asks it, once per object in a row.
    bool MeetsSphere(int32_t object, const Sphere& sphere) const
    {
        if (object != LastObject) {
            LastObject = object;
            LastMet = RayHitsSphere(Light, Direction, sphere.Centre, sphere.Radius);
        }
        return LastMet;
    }

    D3DXVECTOR3 Light, Point, Direction, Unit;
    int32_t Object, Face;
    double Extent = 0; // the largest coordinate of the ends
    bool Finite = false;

private:
    double Origin[3]{}, Delta[3]{}, Inverse[3]{};
    double Slack = 0;
    mutable int32_t LastObject = -1;
    mutable bool LastMet = false;
};

TKarst3D_ShadowTree::TKarst3D_ShadowTree(const TKarst3D_Geometry& geometry)
{
    std::vector<Box> places, normals;
    Spheres.resize(static_cast<size_t>(std::max(geometry.Count(), 0)));
    for (int32_t i = 0; i < geometry.Count(); ++i) {
        const TKarst3D_Object& object = *geometry.GetObject(i);
        if (object.Vertices.empty())
            continue;
        Spheres[static_cast<size_t>(i)] = {object.Vertices.front(), object.Radius, true};
        for (size_t f = 0; f < object.Faces.size(); ++f) {
            if (!CornersExist(object, object.Faces[f]))
                continue;
            Face face;
            for (size_t k = 0; k < 3; ++k)
                face.Corners[k] = object.Vertices[static_cast<size_t>(object.Faces[f].Corners[k].Vertex)];
            const D3DXVECTOR3 cross =
                Vec3Cross(Vec3Sub(face.Corners[2], face.Corners[0]), Vec3Sub(face.Corners[1], face.Corners[0]));
            D3DXVec3Normalize(&face.Normal, &cross);
            face.Object = i;
            face.Index = static_cast<int32_t>(f);
            const bool finite = Finite(face.Corners[0]) && Finite(face.Corners[1]) && Finite(face.Corners[2]);
            // A zero normal puts both ends on the plane, where SegmentHitsPolygon finds no hit.
            if (finite && face.Normal.x == 0 && face.Normal.y == 0 && face.Normal.z == 0)
                continue;
            const uint32_t index = static_cast<uint32_t>(Faces.size());
            Faces.push_back(face);
            if (!finite || !Finite(face.Normal)) {
                NotFinite.push_back(index);
                continue;
            }
            double longest = 0, largest = 0;
            for (size_t k = 0; k < 3; ++k) {
                longest = std::max(longest, Distance(face.Corners[k], face.Corners[(k + 1) % 3]));
                largest = std::max(largest, LargestCoordinate(face.Corners[k]));
            }
            Faces.back().Offset = -Dot(face.Normal, face.Corners[0]);
            Faces.back().Extent = largest;
            const double margin = kFaceMargin * longest + kRoundingMargin * (largest + 1);
            Box place, normal;
            for (int a = 0; a < 3; ++a) {
                const double c0 = Component(face.Corners[0], a), c1 = Component(face.Corners[1], a),
                             c2 = Component(face.Corners[2], a);
                place.Min[a] = std::min({c0, c1, c2}) - margin;
                place.Max[a] = std::max({c0, c1, c2}) + margin;
                normal.Min[a] = normal.Max[a] = Component(face.Normal, a);
            }
            Faces.back().Place = place;
            Faces.back().Margin = margin;
            SetEdges(Faces.back());
            places.push_back(place);
            normals.push_back(normal);
        }
    }
    // The trees index the finite faces, which come first in each box list.
    std::vector<uint32_t> finiteFaces;
    for (uint32_t f = 0; f < Faces.size(); ++f)
        if (!std::binary_search(NotFinite.begin(), NotFinite.end(), f))
            finiteFaces.push_back(f);
    Build(Places, places, false);
    Build(Normals, normals, true);
    // The faces are kept in the order of the leaves of the tree of places, the others last, so
    // a leaf's faces lie side by side.
    std::vector<uint32_t> renumbered(Faces.size());
    std::vector<Face> ordered;
    ordered.reserve(Faces.size());
    for (uint32_t& f : Places.Order) {
        renumbered[finiteFaces[f]] = static_cast<uint32_t>(ordered.size());
        ordered.push_back(Faces[finiteFaces[f]]);
        f = renumbered[finiteFaces[f]];
    }
    for (uint32_t& f : NotFinite) {
        renumbered[f] = static_cast<uint32_t>(ordered.size());
        ordered.push_back(Faces[f]);
        f = renumbered[f];
    }
    for (uint32_t& f : Normals.Order)
        f = renumbered[finiteFaces[f]];
    Faces = std::move(ordered);
}

void TKarst3D_ShadowTree::Build(Tree& tree, const std::vector<Box>& boxes, bool middle)
{
    tree.Nodes.clear();
    tree.Order.resize(boxes.size());
    for (uint32_t i = 0; i < boxes.size(); ++i)
        tree.Order[i] = i;
    if (boxes.empty())
        return;
    std::vector<double> centres(boxes.size() * 3);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (int a = 0; a < 3; ++a)
            centres[i * 3 + static_cast<size_t>(a)] = (boxes[i].Min[a] + boxes[i].Max[a]) / 2;
    tree.Nodes.reserve(boxes.size() / kLeafFaces * 2 + 1);
    BuildNode(tree, boxes, centres, middle, 0, static_cast<uint32_t>(boxes.size()));
}

// Split along the widest spread of the box centres.
uint32_t TKarst3D_ShadowTree::BuildNode(Tree& tree, const std::vector<Box>& boxes, const std::vector<double>& centres,
                                        bool middle, uint32_t first, uint32_t count)
{
    const uint32_t index = static_cast<uint32_t>(tree.Nodes.size());
    tree.Nodes.emplace_back();
    Box bounds = boxes[tree.Order[first]];
    double low[3], high[3];
    for (int a = 0; a < 3; ++a)
        low[a] = high[a] = centres[tree.Order[first] * 3 + static_cast<size_t>(a)];
    for (uint32_t i = first; i < first + count; ++i) {
        const Box& box = boxes[tree.Order[i]];
        for (int a = 0; a < 3; ++a) {
            bounds.Min[a] = std::min(bounds.Min[a], box.Min[a]);
            bounds.Max[a] = std::max(bounds.Max[a], box.Max[a]);
            const double c = centres[tree.Order[i] * 3 + static_cast<size_t>(a)];
            low[a] = std::min(low[a], c);
            high[a] = std::max(high[a], c);
        }
    }
    tree.Nodes[index].Bounds = bounds;
    if (count <= kLeafFaces) {
        tree.Nodes[index].First = first;
        tree.Nodes[index].Count = count;
        return index;
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (high[a] - low[a] > high[axis] - low[axis])
            axis = a;
    auto begin = tree.Order.begin() + first;
    auto centre = [&centres, axis](uint32_t f) { return centres[f * 3 + static_cast<size_t>(axis)]; };
    uint32_t half = 0;
    if (middle) {
        const double split = (low[axis] + high[axis]) / 2;
        half = static_cast<uint32_t>(
            std::partition(begin, begin + count, [&](uint32_t f) { return centre(f) < split; }) - begin);
    }
    if (half == 0 || half == count) {
        half = count / 2;
        std::nth_element(begin, begin + half, begin + count,
                         [&centre](uint32_t a, uint32_t b) { return centre(a) < centre(b); });
    }
    BuildNode(tree, boxes, centres, middle, first, half);
    const uint32_t second = BuildNode(tree, boxes, centres, middle, first + half, count - half);
    tree.Nodes[index].Second = second;
    return index;
}

bool TKarst3D_ShadowTree::Blocked(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex,
                                  int32_t faceIndex) const
{
    const Query query(light, point, objectIndex, faceIndex);
    for (uint32_t f : NotFinite)
        if (Hits(query, f))
            return true;
    if (!query.Finite) {
        for (uint32_t f : Places.Order)
            if (Hits(query, f))
                return true;
        return false;
    }
    return Near(query) || Grazing(query);
}

// Ends that lie clearly on one side of the face's plane are a miss for SegmentHitsPolygon,
// which asks that first.
bool TKarst3D_ShadowTree::Hits(const Query& query, uint32_t face) const
{
    const Face& f = Faces[face];
    if (f.Object == query.Object && f.Index == query.Face)
        return false;
    const double a = Dot(f.Normal, query.Light) + f.Offset, b = Dot(f.Normal, query.Point) + f.Offset;
    const double slack = kSideSlack * (1 + query.Extent + f.Extent);
    if ((a > slack && b > slack) || (a < -slack && b < -slack))
        return false;
    // Where the ends lie clearly apart on a plane the segment does not nearly parallel, the
    // crossing is as near the segment's own crossing as the widened segment allows for.
    if (((a > slack && b < -slack) || (a < -slack && b > slack)) && !query.Grazes(f.Normal) &&
        !query.CrossesWithin(a, b, f))
        return false;
    if (!query.MeetsSphere(f.Object, Spheres[static_cast<size_t>(f.Object)]))
        return false;
    const D3DXVECTOR3 segment[2] = {query.Light, query.Point};
    return SegmentHitsPolygon(f.Corners, segment, 3);
}

// Depth first through the nodes that `enters` lets in; true at the first face of their
// leaves that `takes` accepts.
template <class Enters, class Takes> bool TKarst3D_ShadowTree::Walk(const Tree& tree, Enters enters, Takes takes)
{
    if (tree.Nodes.empty())
        return false;
    uint32_t stack[64]; // a median split halves every node: far fewer levels than this
    uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const uint32_t index = stack[--depth];
        const Node& node = tree.Nodes[index];
        if (!enters(node.Bounds))
            continue;
        if (node.Count > 0) {
            for (uint32_t i = node.First; i < node.First + node.Count; ++i)
                if (takes(tree.Order[i]))
                    return true;
            continue;
        }
        stack[depth++] = node.Second;
        stack[depth++] = index + 1;
    }
    return false;
}

bool TKarst3D_ShadowTree::Near(const Query& query) const
{
    return Walk(
        Places, [&query](const Box& box) { return query.Crosses(box); },
        [this, &query](uint32_t face) { return Hits(query, face); });
}

bool TKarst3D_ShadowTree::Grazing(const Query& query) const
{
    return Walk(
        Normals, [&query](const Box& normals) { return query.MayGraze(normals); },
        [this, &query](uint32_t face) { return query.Grazes(Faces[face].Normal) && Hits(query, face); });
}
