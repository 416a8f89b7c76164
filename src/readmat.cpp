// Reading the MAT files: one record per polygon that a material line names.
#include "function.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace {

constexpr int MATERIAL_RECORD = 96;
const char* const POLYGON_INDEX = "Polygon's index is incorrect!";
const char* const MATERIAL_DATA = "Material's data is incorrect!";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Decimal digits, clamped to the largest int; null when there are none.
const char* read_digits(const char* p, const char* end, long long& value) {
    if (p == end || !is_digit(*p)) return nullptr;
    value = 0;
    for (; p < end && is_digit(*p); ++p) value = std::min<long long>(value * 10 + (*p - '0'), INT_MAX);
    return p;
}

// One item of a polygon list, "n" or "a-b" with a <= b, ending at a ',' or at
// the end of the list. Anything else ends the run.
const char* read_item(const char* p, const char* listEnd, long long& first, long long& last,
                      const std::string& matName) {
    p = read_digits(p, listEnd, first);
    last = first;
    if (p && p < listEnd && *p == '-') p = read_digits(p + 1, listEnd, last);
    if (!p || (p < listEnd && *p != ',') || last < first) file_error(POLYGON_INDEX, matName);
    return p;
}

const char* field_end(const char* p, const char* end) {
    while (p < end && !is_blank(*p)) ++p;
    return p;
}

// The fields after the polygon list: the flag (one whole hexadecimal number),
// the shade and the type (one character each), then the numbers of the type.
void read_fields(const char* p, const char* end, MaterialData& m, const RsdData& rsd) {
    const char* fields[3];
    const char* ends[3];
    for (int k = 0; k < 3; ++k) {
        fields[k] = skip_space(p, end);
        ends[k] = p = field_end(fields[k], end);
        if (fields[k] == ends[k]) file_error(MATERIAL_DATA, rsd.matName);
    }
    if (scan_hex(fields[0], ends[0], m.flag) != ends[0] || ends[1] - fields[1] != 1 ||
        ends[2] - fields[2] != 1)
        file_error(MATERIAL_DATA, rsd.matName);
    m.shade = *fields[1];
    m.type = *fields[2];
    readMAT2(m.type, skip_space(p, end), end, m, rsd);
}

// The records of one material line, one for each polygon its list names in
// list order, each with the line's fields, handed to `add`.
template <class Add>
void read_material_line(std::string_view line, const RsdData& rsd, Add&& add) {
    const char* end = line.data() + line.size();
    const char* list = skip_space(line.data(), end);
    const char* listEnd = field_end(list, end);
    MaterialData proto{};
    bool parsed = false;
    for (const char* p = list; p < listEnd;) {
        long long first, last;
        p = read_item(p, listEnd, first, last, rsd.matName);
        if (p < listEnd) ++p;  // the ','; one at the end of the list adds nothing
        for (long long polygon = first; polygon <= last; ++polygon) {
            index_error(rsd.matName, static_cast<int>(polygon), rsd.ply.npolygon, POLYGON_INDEX);
            if (!parsed) {
                read_fields(listEnd, end, proto, rsd);
                parsed = true;
            }
            proto.polygon = static_cast<int>(polygon);
            add(proto);
        }
    }
}

// The records a material line makes, as far as its polygon list tells:
// -1 where the list is not one or names a polygon the model lacks, which
// ends the reading at that line.
long long records_of(std::string_view line, const RsdData& rsd) {
    const char* end = line.data() + line.size();
    const char* list = skip_space(line.data(), end);
    const char* listEnd = field_end(list, end);
    long long records = 0;
    try {
        for (const char* p = list; p < listEnd;) {
            long long first, last;
            p = read_item(p, listEnd, first, last, rsd.matName);
            if (p < listEnd) ++p;
            if (last >= rsd.ply.npolygon) return -1;
            records += last - first + 1;
        }
    } catch (const RunEnd&) {
        return -1;
    }
    return records;
}

// The material lines read on several threads: the file is cut into parts,
// a first pass counts the records each part's lines make, which tells every
// part where its records go, and a second reads them there. The failure of
// the earliest line is the one reported, as in turn it would be the first
// met. Only for a file of at least `count` lines whose records fit in the
// room made for them; otherwise returns false, having read nothing, and
// reading in turn does what it does.
bool read_in_parts(InFile& file, RsdData& rsd, int count, unsigned threads) {
    const FileParts cut = cut_in_parts(file, threads);
    if (cut.firstLine.back() < count) return false;
    const std::size_t parts = cut.count();
    const char* data = file.data.get();
    // The part's lines among the first `count`, to `read` until it says stop.
    auto each_line = [&](std::size_t k, auto&& read) {
        std::size_t pos = cut.starts[k];
        std::string_view line;
        bool ended;
        for (long long i = cut.firstLine[k]; i < count; ++i)
            if (!next_line(data, cut.starts[k + 1], pos, file.hasNul, line, ended) || !read(line)) return;
    };
    std::vector<long long> firstRecord(parts + 1, 0);
    run_pieces(threads, parts, [&](std::size_t k) {
        // After a line that fails, nothing of this part is read.
        each_line(k, [&](std::string_view line) {
            const long long records = records_of(line, rsd);
            firstRecord[k + 1] += std::max(records, 0LL);
            return records >= 0;
        });
    });
    for (std::size_t k = 0; k < parts; ++k) firstRecord[k + 1] += firstRecord[k];
    std::vector<MaterialData>& table = rsd.mat.material;
    if (firstRecord[parts] > static_cast<long long>(table.capacity())) return false;
    table.resize(static_cast<std::size_t>(firstRecord[parts]));

    std::vector<std::exception_ptr> failures(parts);
    run_pieces(threads, parts, [&](std::size_t k) {
        MaterialData* next = table.data() + firstRecord[k];
        MaterialData* const stop = table.data() + firstRecord[k + 1];
        try {
            // A line that fails may name polygons before its failure is met:
            // the part has no room for them, and needs none, since the run
            // ends with the line's report.
            each_line(k, [&](std::string_view line) {
                read_material_line(line, rsd, [&](const MaterialData& m) {
                    if (next < stop) *next++ = m;
                });
                return true;
            });
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return true;
}

void read_mat_file(RsdData& rsd) {
    MatData& mat = rsd.mat;
    mat = MatData();
    InFile file;
    open_model_file(file, rsd.matName, rsd.merged ? "@MAT970401" : "@MAT940801");
    need_line(file);
    int count = 0;
    scan_int(Buffer.data(), Buffer.data() + Buffer.size(), count);

    // Most files name every polygon once: room for that saves growing the
    // table, and copying it, as the lines come. Where that room cannot be
    // had, a line's worth per line will do.
    try {
        if (count > 0 && rsd.ply.npolygon > count) mat.material.reserve(static_cast<std::size_t>(rsd.ply.npolygon));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    reserve_table(mat.material, count > 0 ? std::min(count, rsd.ply.npolygon) : 0,
                  MATERIAL_RECORD, 1, "malloc error!(MATERIAL Data Base)");
    const unsigned threads = count > 0 && file.remaining() >= SPLIT_MIN_BYTES ? spare_threads() : 1;
    if (threads <= 1 || !read_in_parts(file, rsd, count, threads)) {
        for (int j = 0; j < count; ++j) {
            need_line(file);
            read_material_line(Buffer, rsd, [&](const MaterialData& m) {
                try {
                    mat.material.push_back(m);
                } catch (const std::bad_alloc&) {
                    realloc_error(false, MATERIAL_RECORD, static_cast<int>(mat.material.size() + 1),
                                  "realloc error!(MATERIAL Data Base)");
                }
            });
        }
    }
    mat.nmaterial = static_cast<int>(mat.material.size());
}

}  // namespace

void readMAT() {
    for_each_model(read_mat_file);
}

// The numbers of the data part, as many as the type needs; a textured
// type's texture number must name one of the model's texture lines.
void readMAT2(char type, const char* data, const char* end, MaterialData& material,
              const RsdData& rsd) {
    material.type = type;
    const char* p = data;
    visit_material_numbers(material, [&](int& number) {
        if (p) p = scan_int(p, end, number);
    });
    if (!p) file_error(MATERIAL_DATA, rsd.matName);
    if (is_textured(type))
        index_error(rsd.matName, material.tim, rsd.ntex, "Texture's index is incorrect!");
}
