#include "kv/image/fpng_huffman.h"

#include <cassert>
#include <cstring>

namespace fpng::detail {
namespace {

// While the lengths are worked out, key holds in turn weights, parent positions and depths.
struct sort_record {
    uint16_t key;
    uint16_t symbol;
};

// Stable ascending sort by key: two 8-bit counting passes, the second only when needed.
sort_record* radix_sort(int n, sort_record* records, sort_record* scratch) {
    uint32_t histogram[2][256] = {};
    for (int i = 0; i < n; ++i) {
        ++histogram[0][records[i].key & 0xFF];
        ++histogram[1][records[i].key >> 8];
    }
    const int passes = histogram[1][0] == uint32_t(n) ? 1 : 2;
    sort_record* in = records;
    sort_record* out = scratch;
    for (int pass = 0, shift = 0; pass < passes; ++pass, shift += 8) {
        uint32_t offset[256], total = 0;
        for (int i = 0; i < 256; ++i) offset[i] = total, total += histogram[pass][i];
        for (int i = 0; i < n; ++i) out[offset[(in[i].key >> shift) & 0xFF]++] = in[i];
        sort_record* t = in;
        in = out;
        out = t;
    }
    return in;
}

// Moffat and Katajainen's in-place minimum-redundancy code lengths over records sorted by
// ascending weight; afterwards key holds each leaf's depth.
void minimum_redundancy(sort_record* a, int n) {
    if (n == 0) return;
    if (n == 1) {
        a[0].key = 1;
        return;
    }
    // Phase 1: join the two lightest nodes; combined nodes reuse the front of the array and
    // keep the position of their parent once joined. On equal weight the leaf goes first.
    a[0].key = uint16_t(a[0].key + a[1].key);
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root].key < a[leaf].key) {
            a[next].key = a[root].key;
            a[root++].key = uint16_t(next);
        } else {
            a[next].key = a[leaf++].key;
        }
        if (leaf >= n || (root < next && a[root].key < a[leaf].key)) {
            a[next].key = uint16_t(a[next].key + a[root].key);
            a[root++].key = uint16_t(next);
        } else {
            a[next].key = uint16_t(a[next].key + a[leaf++].key);
        }
    }
    // Phase 2: parent positions become depths of the combined nodes.
    a[n - 2].key = 0;
    for (int next = n - 3; next >= 0; --next) a[next].key = uint16_t(a[a[next].key].key + 1);
    // Phase 3: depths of combined nodes become depths of the leaves, written from the end.
    int available = 1, used = 0, depth = 0;
    root = n - 2;
    int next = n - 1;
    while (available > 0) {
        while (root >= 0 && a[root].key == depth) ++used, --root;
        while (available > used) a[next--].key = uint16_t(depth), --available;
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

constexpr int max_depth = 32;

// Folds lengths above limit into limit, then rebalances until the code fills its space.
void enforce_limit(int count[max_depth + 1], int used_symbols, int limit) {
    if (used_symbols <= 1) return;
    for (int i = limit + 1; i <= max_depth; ++i) count[limit] += count[i], count[i] = 0;
    uint32_t total = 0;
    for (int i = limit; i > 0; --i) total += uint32_t(count[i]) << (limit - i);
    while (total != (1u << limit)) {
        --count[limit];
        for (int i = limit - 1; i > 0; --i) {
            if (count[i]) {
                --count[i];
                count[i + 1] += 2;
                break;
            }
        }
        --total;
    }
}

}  // namespace

void scale_frequencies(const uint32_t counts[max_symbols], huffman_table& table) {
    uint32_t total = 0;
    for (int i = 0; i < max_symbols; ++i) total += counts[i];
    uint32_t sum = 0;
    for (int i = 0; i < max_symbols; ++i) {
        uint32_t f = 0;
        if (counts[i]) {
            f = uint32_t(uint64_t(counts[i]) * 65535u / total);
            if (f < 1) f = 1;
        }
        table.frequency[i] = uint16_t(f);
        sum += f;
    }
    while (sum > 65535) {
        sum = 0;
        for (int i = 0; i < max_symbols; ++i) {
            if (!table.frequency[i]) continue;
            uint16_t f = uint16_t(table.frequency[i] >> 1);
            table.frequency[i] = f ? f : 1;
            sum += table.frequency[i];
        }
    }
}

void build_code(huffman_table& table, int symbol_count, int limit) {
    assert(symbol_count > 0 && symbol_count <= max_symbols && limit >= 1 && limit <= 16);
    sort_record records[max_symbols], scratch[max_symbols];
    int used = 0;
    for (int s = 0; s < symbol_count; ++s)
        if (table.frequency[s]) records[used++] = {table.frequency[s], uint16_t(s)};

    sort_record* sorted = radix_sort(used, records, scratch);
    minimum_redundancy(sorted, used);

    int count[max_depth + 1] = {};
    for (int i = 0; i < used; ++i) {
        assert(sorted[i].key >= 1 && sorted[i].key <= max_depth);
        ++count[sorted[i].key];
    }
    enforce_limit(count, used, limit);

    std::memset(table.length, 0, size_t(symbol_count));
    // The most frequent symbols sit at the end of the sorted records and get the shortest
    // codes.
    for (int len = 1, j = used; len <= limit; ++len)
        for (int k = count[len]; k > 0; --k) table.length[sorted[--j].symbol] = uint8_t(len);
    assign_canonical_codes(table.length, table.code, symbol_count);
}

}  // namespace fpng::detail
