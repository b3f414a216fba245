#include "../../fuzz/targets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Target {
    const char* name;
    void (*entry)(std::string_view);
};

std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The inputs a fuzz target once crashed on, in name order; hidden files
// (the folder's placeholder) are not inputs.
std::vector<std::filesystem::path> kept_inputs(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> inputs;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
            inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

} // namespace

// A crash kept in fuzz/regressions/<target>/ runs through the same entry
// point here, under the suite's sanitizers; it fails the suite until fixed.
TEST(FuzzRegressions, kept_inputs_run_through_their_targets)
{
    const std::vector<Target> targets = {
        { "http_request", fuzz::http_request },
        { "websocket_frames", fuzz::websocket_frames },
        { "json_arguments", fuzz::json_arguments },
        { "deep_link", fuzz::deep_link },
        { "store_file", fuzz::store_file },
        { "image_head", fuzz::image_head },
        { "exif", fuzz::exif },
        { "dir_usage_tree", fuzz::dir_usage_tree },
        { "git_output", fuzz::git_output },
        { "tlv8", fuzz::tlv8 },
        { "opack", fuzz::opack },
        { "companion_frames", fuzz::companion_frames },
    };
    const std::filesystem::path root = TROVANE_FUZZ_REGRESSIONS;
    for (const auto& target : targets) {
        for (const auto& input : kept_inputs(root / target.name)) {
            SCOPED_TRACE(input.string());
            target.entry(read_bytes(input));
        }
    }
}

// The targets also take the inputs every fuzzer starts from.
TEST(FuzzRegressions, targets_take_empty_and_small_inputs)
{
    for (auto entry : { fuzz::http_request, fuzz::websocket_frames, fuzz::json_arguments, fuzz::deep_link, fuzz::store_file,
             fuzz::image_head, fuzz::exif, fuzz::dir_usage_tree, fuzz::git_output }) {
        entry("");
        entry(std::string(1, '\0'));
        entry("{\"a\":[1,2,{\"b\":null}]}");
    }
}
