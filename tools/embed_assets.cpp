// embed_assets <dist folder> <output folder>: compresses the built front end
// into assets_blob.bin and writes assets_index.cpp describing it.
#include "context/embed.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_assets <dist folder> <output folder>\n");
        return 2;
    }
    auto result = ctx::collect_assets(argv[1]);
    if (!result) {
        std::fprintf(stderr, "embed_assets: %s\n", result.error().c_str());
        return 1;
    }
    auto written = ctx::write_outputs(*result, argv[2]);
    if (!written) {
        std::fprintf(stderr, "embed_assets: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
