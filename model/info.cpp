// "info": what each group holds, and what looks wrong in it.
#include "geometry.h"
#include "json.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

// Counts what each group of a scene holds and flags what looks wrong in it: polygons with no
// material or with several, vertices no polygon uses, and texture coordinates outside their image.
// print_info first works out, for each model, how many material records name each polygon and
// which vertices some polygon uses. It then counts every group with count_group, sums the groups
// with Counts::add, and prints either aligned tables followed by warnings, or one JSON document.
// The six material columns follow TYPES, in the order type_column gives.
constexpr const char* TYPES[] = {"C", "G", "T", "D", "H", "other"};

struct Bounds {
    bool empty = true;
    Vec3 min{}, max{};
    // The first point sets both corners, so the min and max after it change nothing. Example:
    // adding (1,5,2) and then (3,0,2) gives min (1,0,2) and max (3,5,2).
    void add(Vec3 v) {
        if (empty) {
            min = max = v;
            empty = false;
        }
        min = {std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
        max = {std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
    }
    void add(const Bounds& other) {
        // Two corners are enough, because the box around both boxes is the box around their
        // corners. An empty box adds nothing, so the total stays empty when no group has vertices.
        if (!other.empty) add(other.min), add(other.max);
    }
};

struct Counts {
    long long vertices = 0, normals = 0, triangles = 0, quadrangles = 0;
    long long materials[6] = {};
    // A set, so a texture name repeated within a group or across groups is kept once.
    std::set<std::string> textures;
    Bounds bounds;
    long long withoutMaterial = 0, severalMaterials = 0, unusedVertices = 0;
    long long outsideImage = 0;  // textured materials with a corner's coordinates outside their image

    void add(const Counts& other) {
        vertices += other.vertices;
        normals += other.normals;
        triangles += other.triangles;
        quadrangles += other.quadrangles;
        for (int t = 0; t < 6; ++t) materials[t] += other.materials[t];
        // The total takes the union of the names rather than a sum, so its size counts distinct
        // names over all groups.
        textures.insert(other.textures.begin(), other.textures.end());
        bounds.add(other.bounds);
        withoutMaterial += other.withoutMaterial;
        severalMaterials += other.severalMaterials;
        unusedVertices += other.unusedVertices;
        outsideImage += other.outsideImage;
    }
};

// Gives a type's place in "CGTDH", for example 'T' gives 2. Any other character, '\0' included,
// gives 5, the "other" column.
int type_column(char type) {
    const char* found = std::char_traits<char>::find("CGTDH", 5, type);
    return found ? static_cast<int>(found - "CGTDH") : 5;
}

// What one model's polygons and materials say of all its groups: how many
// material records name each polygon, and which vertices some polygon uses.
struct ModelUse {
    // For each polygon, the number of records naming it, capped at 2: only none, one and several
    // are told apart, and the count never wraps.
    std::vector<unsigned char> namings;
    std::vector<bool> vertexUsed;
};

ModelUse model_use(const RsdData& rsd) {
    ModelUse use;
    use.namings.assign(rsd.ply.polygon.size(), 0);
    for (const MaterialData& m : rsd.mat.material) {
        unsigned char& n = use.namings[static_cast<std::size_t>(m.polygon)];
        // Example: three records naming polygon 4 leave its entry at 1, then 2, then 2.
        n = static_cast<unsigned char>(std::min(n + 1, 2));
    }
    use.vertexUsed.assign(rsd.ply.vertex.size(), false);
    // Covers the whole model, so a vertex in one group still counts as used when only a polygon of
    // another group uses it.
    for (const PolygonData& polygon : rsd.ply.polygon)
        for (int k = 0; k < corner_count(polygon); ++k) use.vertexUsed[static_cast<std::size_t>(polygon.vtx[k])] = true;
    return use;
}

// Whether a corner the material's polygon has (a triangle's fourth is
// none) has coordinates outside the image.
bool outside(const MaterialData& material, const PolygonData& polygon, const TimImage& image) {
    // Bounds are half-open: with width 64, u = 63 is inside and u = 64 is outside. Negative values
    // are outside too.
    for (int k = 0; k < corner_count(polygon); ++k)
        if (material.u[k] < 0 || material.u[k] >= image.width || material.v[k] < 0 || material.v[k] >= image.height)
            return true;
    return false;
}

// Groups are counted on several threads, each group on one: the normals a
// group uses are marked with its number (plus one) in its thread's marks,
// where another group's mark never passes for its own.
Counts count_group(const Scene& scene, const Group& group, std::size_t groupNumber, const ModelUse& use) {
    const RsdData& rsd = *group.model;
    // Lives for the thread, grows to the largest normal table it meets, and is never cleared.
    // Stale entries hold other groups' numbers plus one, and 0 means never marked.
    thread_local std::vector<std::size_t> normalSeen;
    Counts c;
    c.vertices = group.vertexCount;
    // The bounds and the unused count cover the group's whole run of vertices, used or not.
    for (long long v = group.firstVertex; v < group.firstVertex + group.vertexCount; ++v) {
        const VectorData& vertex = rsd.ply.vertex[static_cast<std::size_t>(v)];
        c.bounds.add(Vec3{vertex.x, vertex.y, vertex.z});
        if (!use.vertexUsed[static_cast<std::size_t>(v)]) ++c.unusedVertices;
    }
    // A whole model counts all of its normals. A split group starts at 0 and counts, below, each
    // distinct normal its polygons use.
    c.normals = group.split ? 0 : rsd.ply.nnormal;
    for (int p : group.polygons) {
        const PolygonData& polygon = rsd.ply.polygon[static_cast<std::size_t>(p)];
        // A flag of 0 counts as a triangle; any other value counts as a quadrangle.
        ++(polygon.flag == 0 ? c.triangles : c.quadrangles);
        unsigned char namings = use.namings[static_cast<std::size_t>(p)];
        // The comparisons add 0 or 1.
        c.withoutMaterial += namings == 0;
        c.severalMaterials += namings > 1;
        // Skipped when the normals were already counted whole, or when the model has none.
        if (!group.split || rsd.ply.nnormal == 0) continue;
        // Only ever grows, so marks already set are kept.
        if (normalSeen.size() < rsd.ply.normal.size()) normalSeen.resize(rsd.ply.normal.size(), 0);
        for (int k = 0; k < corner_count(polygon); ++k) {
            if (!has_normal(rsd.ply, polygon.nrm[k])) continue;
            std::size_t& seen = normalSeen[static_cast<std::size_t>(polygon.nrm[k])];
            // Example: group 3 marks with 4, so normal 7 used by five corners of its polygons
            // counts once.
            if (seen != groupNumber + 1) ++c.normals;
            seen = groupNumber + 1;
        }
    }
    for (int m : group.materials) {
        const MaterialData& material = rsd.mat.material[static_cast<std::size_t>(m)];
        ++c.materials[type_column(material.type)];
        if (!is_textured(material.type)) continue;
        c.textures.insert(rsd.tex[static_cast<std::size_t>(material.tim)].name);
        // When texture_of gives no image, the record is counted under textures but not checked
        // against an image.
        const TimImage* image = texture_of(scene, group, &material);
        if (image && outside(material, rsd.ply.polygon[static_cast<std::size_t>(material.polygon)], *image))
            ++c.outsideImage;
    }
    return c;
}

// to_chars without a format writes the shortest text that reads back to the same float, for
// example 0.1f as "0.1". The text ends at the returned pointer.
std::string number(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// "-" for a group with no vertices.
std::string bounds_text(const Bounds& b) {
    if (b.empty) return "-";
    return number(b.min.x) + " " + number(b.min.y) + " " + number(b.min.z) + " .. " + number(b.max.x) + " " +
           number(b.max.y) + " " + number(b.max.z);
}

// Cells in the header's order: name, vertices, normals, triangles, quadrangles, the six material
// columns, texture count, bounds.
std::vector<std::string> row(const std::string& name, const std::string& vertices, const Counts& c) {
    std::vector<std::string> cells{name, vertices, std::to_string(c.normals), std::to_string(c.triangles),
                                   std::to_string(c.quadrangles)};
    for (long long n : c.materials) cells.push_back(std::to_string(n));
    cells.push_back(std::to_string(c.textures.size()));
    cells.push_back(bounds_text(c.bounds));
    return cells;
}

// Rows in aligned columns: those marked as text (names, words, bounds)
// read from the left, numbers from the right.
void print_columns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& text, std::FILE* out) {
    // Column widths come from the first row, so rows must be non-empty and no row may be wider
    // than the first. Each width is the longest cell in its column.
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& r : rows)
        for (std::size_t k = 0; k < r.size(); ++k) width[k] = std::max(width[k], r[k].size());
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t k = 0; k < r.size(); ++k) {
            std::string pad(width[k] - r[k].size(), ' ');
            // Example: "7" and "123" in a number column print as "  7" and "123". A text cell in
            // the last column gets no padding, so lines carry no trailing spaces.
            line += text[k] ? r[k] + (k + 1 == r.size() ? "" : pad) : pad + r[k];
            if (k + 1 < r.size()) line += "  ";
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// The texture files in merged-number order: found or not, and what their
// image is where it could be read.
void print_textures(const Scene& scene, std::FILE* out) {
    if (scene.textures.empty()) return;
    // A texture that was found but could not be read shows "yes" with dashes, like a missing one.
    std::vector<std::vector<std::string>> rows{{"texture", "found", "bits", "size", "tables"}};
    for (const Texture& t : scene.textures) {
        if (!t.read()) {
            rows.push_back({t.name, t.found ? "yes" : "no", "-", "-", "-"});
            continue;
        }
        const TimImage& image = t.image;
        std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        rows.push_back({t.name, "yes", std::to_string(image.bits), size, std::to_string(image.tables)});
    }
    print_columns(rows, {true, true, false, false, false}, out);
}

void print_table(const Scene& scene, const std::vector<Counts>& counts, const Counts& total, std::FILE* out) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"group", "vertices", "normals", "triangles", "quadrangles", "C", "G", "T", "D", "H", "other",
                    "textures", "bounds (min .. max)"});
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const Group& g = scene.groups[i];
        std::string vertices = std::to_string(g.vertexCount);
        // A split group shows its run of vertex numbers: firstVertex 100 with 50 vertices gives
        // "100-149".
        if (g.split) vertices = std::to_string(g.firstVertex) + "-" + std::to_string(g.firstVertex + g.vertexCount - 1);
        rows.push_back(row(g.name, vertices, counts[i]));
    }
    rows.push_back(row("total", std::to_string(total.vertices), total));
    std::vector<bool> text(rows[0].size(), false);
    // Only the name and bounds columns read from the left.
    text.front() = text.back() = true;
    print_columns(rows, text, out);
    print_textures(scene, out);
    // The warnings follow both tables, one line for each nonzero count of each group.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string& name = scene.groups[i].name;
        const Counts& c = counts[i];
        if (c.withoutMaterial) std::fprintf(out, "%s: polygons without material: %lld\n", name.c_str(), c.withoutMaterial);
        if (c.severalMaterials)
            std::fprintf(out, "%s: polygons named by several materials: %lld\n", name.c_str(), c.severalMaterials);
        if (c.unusedVertices) std::fprintf(out, "%s: vertices no polygon uses: %lld\n", name.c_str(), c.unusedVertices);
        if (c.outsideImage)
            std::fprintf(out, "%s: materials with texture coordinates outside their image: %lld\n", name.c_str(),
                         c.outsideImage);
    }
    // Missing files and unreadable ones get different lines; textures that were read print nothing
    // here.
    for (const Texture& t : scene.textures) {
        if (!t.found) std::fprintf(out, "%s: texture file not found\n", t.name.c_str());
        else if (t.failure)
            std::fprintf(out, "%s: texture file not read: %s\n", t.name.c_str(), t.failure->message.c_str());
    }
}

// The total gives the number of distinct texture names, while each group lists its names.
Json counts_json(const Counts& c, bool total) {
    Json j;
    j["vertices"] = c.vertices;
    j["normals"] = c.normals;
    j["triangles"] = c.triangles;
    j["quadrangles"] = c.quadrangles;
    Json materials;
    for (int t = 0; t < 6; ++t) materials[TYPES[t]] = c.materials[t];
    j["materials"] = materials;
    if (total) j["textures"] = c.textures.size();
    else j["textures"] = c.textures;
    // An empty box becomes null instead of a pair of points.
    if (c.bounds.empty) j["bounds"] = nullptr;
    else j["bounds"] = {{"min", {c.bounds.min.x, c.bounds.min.y, c.bounds.min.z}},
                        {"max", {c.bounds.max.x, c.bounds.max.y, c.bounds.max.z}}};
    j["polygonsWithoutMaterial"] = c.withoutMaterial;
    j["polygonsWithSeveralMaterials"] = c.severalMaterials;
    j["unusedVertices"] = c.unusedVertices;
    j["materialsWithCoordinatesOutsideImage"] = c.outsideImage;
    return j;
}

Json textures_json(const Scene& scene) {
    // An array even when there are no textures, so "textures" is [] rather than null.
    Json list = Json::array();
    for (const Texture& t : scene.textures) {
        // The image fields stay null unless the file was read.
        Json j{{"name", t.name}, {"found", t.found}, {"bits", nullptr}, {"width", nullptr}, {"height", nullptr},
               {"tables", nullptr}};
        if (t.read()) {
            j["bits"] = t.image.bits;
            j["width"] = t.image.width;
            j["height"] = t.image.height;
            j["tables"] = t.image.tables;
        }
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace

void print_info(const Scene& scene, bool json, std::FILE* out) {
    // One ModelUse per model, in the order Group::modelIndex uses to pick a group's model.
    std::vector<ModelUse> uses(malrsd.size());
    run_pieces(spare_threads(), malrsd.size(), [&](std::size_t m) { uses[m] = model_use(malrsd[m]); });
    std::vector<Counts> counts(scene.groups.size());
    // Each group writes only its own slot in counts.
    run_pieces(spare_threads(), counts.size(), [&](std::size_t i) {
        const Group& g = scene.groups[i];
        counts[i] = count_group(scene, g, i, uses[g.modelIndex]);
    });
    Counts total;
    // Summed after every group is counted, in group order.
    for (const Counts& c : counts) total.add(c);
    // The text form ends here; the JSON form follows.
    if (!json) return print_table(scene, counts, total, out);
    Json groups = Json::array();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        Json g;
        g["name"] = scene.groups[i].name;
        // Each group's counts are merged into the object after its name.
        g.update(counts_json(counts[i], false));
        groups.push_back(std::move(g));
    }
    Json all;
    all["groups"] = std::move(groups);
    all["total"] = counts_json(total, true);
    all["textures"] = textures_json(scene);
    std::fprintf(out, "%s\n", json_text(all).c_str());
}
