// Reading input files: each file is read whole when it is opened, and
// get1line hands out its meaningful lines one at a time.
#include "function.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <filesystem>

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

thread_local std::string_view Buffer;
thread_local bool BufferEnded = false;

namespace {

struct FileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// Below this size a copy costs less than setting up a mapping.
constexpr std::size_t MAP_MIN_BYTES = 1 << 20;

// A large regular file is mapped whole instead of copied: its pages are
// the page cache's own.
bool map_whole(const std::string& name, InFile& file) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    void* bytes = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) >= MAP_MIN_BYTES)
        bytes = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                       fd, 0);
    ::close(fd);
    if (bytes == MAP_FAILED) return false;
    file.size = static_cast<std::size_t>(st.st_size);
    file.data = std::unique_ptr<char[], InFileBytes>(static_cast<char*>(bytes), InFileBytes{file.size});
    return true;
}

bool read_whole(const std::string& name, InFile& file) {
    std::unique_ptr<std::FILE, FileCloser> fp(std::fopen(name.c_str(), "rb"));
    if (!fp) return false;
    std::error_code ec;
    std::size_t capacity = std::filesystem::file_size(name, ec);
    if (ec) capacity = 0;
    try {
        // Read to the end, also when the file is not a regular one or grew.
        do {
            capacity = std::max<std::size_t>(capacity + 1, file.size + file.size / 2 + 65536);
            std::unique_ptr<char[], InFileBytes> grown(new char[capacity]);
            std::copy_n(file.data.get(), file.size, grown.get());
            file.data = std::move(grown);
            file.size += std::fread(file.data.get() + file.size, 1, capacity - file.size, fp.get());
        } while (file.size == capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !std::ferror(fp.get());
}

}  // namespace

void InFileBytes::operator()(char* bytes) const {
    if (mapped) {
        ::munmap(bytes, mapped);
    } else {
        delete[] bytes;
    }
}

void open_input(InFile& file, const std::string& name) {
    file.name = name;
    file.data.reset();
    file.size = 0;
    file.pos = 0;
    // Until the first line is read, a failing identifier check shows an empty line.
    Buffer = {};
    BufferEnded = false;
    // Whatever cannot be mapped (small, empty or not a regular file) is read.
    fopen_error(map_whole(name, file) || read_whole(name, file), name);
    file.hasNul = std::memchr(file.data.get(), '\0', file.size) != nullptr;
}

// The identifier line is the file's first meaningful line.
bool open_model_file(InFile& file, const std::string& name, std::string_view identifier,
                     std::string_view merged) {
    open_input(file, name);
    get1line(file);
    bool isMerged = !merged.empty() && Buffer.substr(0, merged.size()) == merged;
    id_error(name, isMerged ? merged : identifier, Buffer);
    return isMerged;
}

// A line ends at "\n" or "\r\n"; the last line may lack its end. Lines of
// blanks and tabs only, and lines whose first other character is '#', are
// passed over.
bool next_line(const char* data, std::size_t size, std::size_t& pos, bool hasNul,
               std::string_view& line, bool& lineEnded) {
    while (pos < size) {
        const char* start = data + pos;
        const std::size_t rest = size - pos;
        const void* nl = std::memchr(start, '\n', rest);
        std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : rest;
        pos += nl ? length + 1 : length;
        bool ended = nl != nullptr;
        if (ended && length > 0 && start[length - 1] == '\r') --length;
        if (hasNul) {
            // The line is read as text: a NUL byte ends it, without a line end.
            if (const void* nul = std::memchr(start, '\0', length)) {
                length = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
                ended = false;
            }
        }
        const char* first = skip_space(start, start + length);
        if (first == start + length || *first == '#') continue;
        line = std::string_view(start, length);
        lineEnded = ended;
        return true;
    }
    return false;
}

bool get1line(InFile& file) {
    std::string_view line;
    bool ended;
    if (!next_line(file.data.get(), file.size, file.pos, file.hasNul, line, ended)) return false;
    Buffer = line;
    BufferEnded = ended;
    return true;
}

void need_line(InFile& file) {
    if (!get1line(file)) eof_error(file.name);
}

namespace {

// A byte that surely starts a meaningful line: neither a space nor a
// control character, nor a comment's '#'.
bool starts_meaningful(unsigned char c) { return c > ' ' && c != '#'; }

// The same for sixteen bytes at once, as a mask (SSE2, which every x86-64
// processor has, compares bytes as signed: flipping the top bit makes that
// the unsigned order).
__m128i starts_meaningful(__m128i c) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(c, flip), _mm_set1_epi8(static_cast<char>(' ' ^ 0x80)));
    return _mm_andnot_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('#')), above);
}

// The meaningful lines from `begin`, a line start, to `end`. Most files
// hold nothing but lines whose first byte settles it, and those are
// counted by their line starts, sixteen bytes at a time; a part with a
// blank, indented or comment line, or a file with a NUL byte, is walked
// line by line.
long long count_lines(const InFile& file, std::size_t begin, std::size_t end) {
    if (begin >= end) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data.get());
    std::size_t sure = starts_meaningful(bytes[begin]);
    bool unsure = !sure;
    std::size_t i = begin;
    __m128i unsureStarts = _mm_setzero_si128();
    while (i + 17 <= end) {
        // Counts in bytes, added up before any can pass 255.
        __m128i counts = _mm_setzero_si128();
        for (int block = 0; block < 255 && i + 17 <= end; ++block, i += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
            const __m128i starts = _mm_cmpeq_epi8(here, _mm_set1_epi8('\n'));
            const __m128i meaningful = starts_meaningful(next);
            counts = _mm_sub_epi8(counts, _mm_and_si128(starts, meaningful));
            unsureStarts = _mm_or_si128(unsureStarts, _mm_andnot_si128(meaningful, starts));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        sure += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    unsure = unsure || _mm_movemask_epi8(unsureStarts) != 0;
    for (; i + 1 < end; ++i) {
        if (bytes[i] != '\n') continue;
        sure += starts_meaningful(bytes[i + 1]);
        unsure = unsure || !starts_meaningful(bytes[i + 1]);
    }
    if (!unsure && !file.hasNul) return static_cast<long long>(sure);
    std::size_t pos = begin;
    std::string_view line;
    bool ended;
    long long lines = 0;
    while (next_line(file.data.get(), end, pos, file.hasNul, line, ended)) ++lines;
    return lines;
}

}  // namespace

FileParts cut_in_parts(const InFile& file, unsigned threads) {
    // Each thread takes several parts in turn, so that none waits long for another.
    const std::size_t parts = threads * std::size_t(4);
    const char* data = file.data.get();
    const std::size_t size = file.size;
    FileParts cut{std::vector<std::size_t>(parts + 1, size), std::vector<long long>(parts + 1, 0)};
    cut.starts[0] = file.pos;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t at = std::max(cut.starts[k - 1], file.pos + (size - file.pos) / parts * k);
        const void* nl = at < size ? std::memchr(data + at, '\n', size - at) : nullptr;
        cut.starts[k] = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1 : size;
    }
    run_pieces(threads, parts, [&](std::size_t k) { cut.firstLine[k + 1] = count_lines(file, cut.starts[k], cut.starts[k + 1]); });
    for (std::size_t k = 0; k < parts; ++k) cut.firstLine[k + 1] += cut.firstLine[k];
    return cut;
}
