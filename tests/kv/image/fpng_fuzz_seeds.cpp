// Writes the PNG reader's fuzzing seeds into the folder given: the encoder's files of a few
// small pictures in every mode, and of pictures of runs whose rows are decoded directly.
#include <random>
#include <string>

#include "fpng_pictures.h"
#include "kv/image/fpng.h"

namespace {

bool write(const char* folder, int n, const fpng_fixture::picture& p, uint32_t flags) {
    const std::string path = std::string(folder) + "/seed" + std::to_string(n);
    return fpng::encode_to_file(path.c_str(), p.pixels.data(), p.width, p.height, p.channels,
                                flags);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using namespace fpng_fixture;
    const pattern patterns[] = {pattern::noise, pattern::gradient, pattern::runs, pattern::stripes};
    int n = 0;
    for (uint32_t channels : {3u, 4u}) {
        for (pattern kind : patterns)
            for (uint32_t flags : {0u, 1u, 2u}) {
                const picture p = make_picture(7 + n % 5, 3 + n % 4, channels, kind);
                if (!write(argv[1], n++, p, flags)) return 1;
            }
        std::mt19937 rng(channels);
        for (uint32_t flags : {0u, 1u})
            if (!write(argv[1], n++, run_rows(9, channels, 3, rng), flags)) return 1;
    }
    return 0;
}
