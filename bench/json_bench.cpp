// A call body as the bridge reads it (nesting check, then the parse), in
// 300,000 units and a tenth of that, so that the two figures of a kind show
// the cost growing with the length alone: one long note of plain text, of
// \u00e9 escapes, of escaped line breaks; an object that repeats one key; one
// of as many keys; an array of integers too long for 64 bits. The same texts
// read as documents from outside are, and the note written back out, beside
// the JSON library's own writer doing the same (the peer).

#include "base/json_text.h"
#include "base/json_writer.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>

namespace {

struct BodyKind {
    std::string_view label;
    std::string_view head;
    std::string_view unit;
    std::string_view tail;
};

constexpr BodyKind KINDS[] = {
    { "plain", R"({"note":")", "xxxxxx", R"("})" },
    { "\\u00e9", R"({"note":")", "\\u00e9", R"("})" },
    { "line breaks", R"({"note":")", "a\\n", R"("})" },
    { "repeated key", R"({"note":{)", R"("k":1,)", R"("k":1}})" },
    { "long integers", R"({"note":[)", "123456789012345678901234567890,", "1]}" },
    { "distinct keys", R"({"note":{)", "", R"("k":1}})" },
};

std::string body(const BodyKind& kind, size_t count)
{
    std::string text(kind.head);
    text.reserve(text.size() + kind.unit.size() * count + kind.tail.size());
    for (size_t index = 0; index < count; ++index) {
        if (kind.unit.empty())
            text += R"(")" + std::to_string(index) + R"(":1,)";
        else
            text += kind.unit;
    }
    return text + std::string(kind.tail);
}

void BM_ReadCallBody(benchmark::State& state)
{
    const auto& kind = KINDS[state.range(0)];
    std::string text = body(kind, static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        bool deep = base::json_nesting_exceeds(text);
        auto parsed = base::parse_json_text(text);
        benchmark::DoNotOptimize(deep);
        benchmark::DoNotOptimize(parsed.value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(std::string(kind.label));
}

// The library's own parse of the same body: the peer of the figure above.
void BM_ReadCallBodyByLibrary(benchmark::State& state)
{
    const auto& kind = KINDS[state.range(0)];
    std::string text = body(kind, static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        auto parsed = base::Json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(std::string(kind.label) + " (peer: the library's parse)");
}

void BM_ReadDocument(benchmark::State& state)
{
    const auto& kind = KINDS[state.range(0)];
    std::string text = body(kind, static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        auto read = base::read_json(text);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(std::string(kind.label));
}

// The same note written back as an answer or a store file writes it; with
// `by_dump`, by the JSON library's writer, the peer of the figure.
void write_note(benchmark::State& state, bool by_dump)
{
    const auto& kind = KINDS[state.range(0)];
    base::Json note = base::parse_json_text(body(kind, static_cast<size_t>(state.range(1)))).value;
    size_t written = 0;
    for (auto _ : state) {
        std::string text = by_dump ? note.dump(-1, ' ', false, base::Json::error_handler_t::replace) : base::write_json(note);
        written = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
    state.SetLabel(std::string(kind.label) + (by_dump ? " (peer: the library's dump)" : " (ours)"));
}

void BM_WriteNote(benchmark::State& state)
{
    write_note(state, false);
}

void BM_WriteNoteByDump(benchmark::State& state)
{
    write_note(state, true);
}

} // namespace

BENCHMARK(BM_WriteNote)->ArgsProduct({ { 0, 1, 2 }, { 30'000, 300'000 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNoteByDump)->ArgsProduct({ { 0, 1, 2 }, { 30'000, 300'000 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCallBody)->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 30'000, 300'000 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCallBodyByLibrary)->ArgsProduct({ { 0, 1, 2 }, { 30'000, 300'000 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDocument)->ArgsProduct({ { 1, 3, 5 }, { 30'000, 300'000 } })->Unit(benchmark::kMillisecond);
