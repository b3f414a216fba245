// What the store service's files share: one read of a store file, the writer of one, and an open store.
#pragma once

#include "host/store.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host {

enum class FileState { Absent, Parsed, Unparsable };

struct StoreFileRead {
    FileState state = FileState::Absent;
    Json contents = Json::object();
    std::string error;
};

namespace store_detail {

// A file that parses to something other than an object is no store of ours
// either; it reads as empty but may be written over. What is not a regular
// file (a FIFO, a device, a folder, a link) is never read and, like a file
// too large to be a store, counts as one that does not parse: never written
// over, and a file too large is set aside like one.
StoreFileRead read_store_file(const std::filesystem::path& path);
// A file found unparsable may be written once it is gone or was mended.
tl::expected<void, std::string> check_writable(bool& unparsable_on_disk, const std::filesystem::path& file);
std::string too_deep(std::string_view what);

} // namespace store_detail

// Writes one store file, atomically: now on the caller's thread, or soon on
// a thread of its own (started by the first such request). Requests that
// arrive while a write runs fold into one next write of the latest contents.
class StoreFileWriter {
public:
    using Snapshot = std::function<tl::expected<std::string, std::string>()>;
    using Done = std::function<void(const tl::expected<void, std::string>&)>;

    using WriteFile = std::function<tl::expected<void, std::string>(const std::filesystem::path&, std::string_view)>;

    StoreFileWriter(std::filesystem::path file, std::string relative, Snapshot snapshot,
        const std::function<void(const std::filesystem::path&)>& on_write, const WriteFile& write_file);
    // What was asked for is written before the thread stops.
    ~StoreFileWriter();

    tl::expected<void, std::string> write_now();
    // The first half of a write of several stores together: the contents go
    // to the sibling "<file>.all.tmp", flushed, and the file stays as it was.
    tl::expected<std::filesystem::path, std::string> stage();
    tl::expected<void, std::string> commit(const std::filesystem::path& staged);
    // `done` hears the outcome of a write that began after this call, on the
    // writer's thread.
    void write_soon(Done done);

private:
    tl::expected<void, std::string> make_folder();
    void run();

    const std::filesystem::path m_file;
    const std::string m_relative;
    const Snapshot m_snapshot;
    // The service's, which outlives its stores.
    const std::function<void(const std::filesystem::path&)>& m_on_write;
    const WriteFile& m_write_file;
    std::mutex m_write_lock;
    bool m_folder_ready = false;
    std::mutex m_lock;
    // A plain condition variable: the one that takes a stop token locks a
    // mutex of its own on both sides, and a woken writer waited for it.
    std::condition_variable m_wake;
    std::vector<Done> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};

struct StoreService::OpenStore {
    std::string relative;
    std::filesystem::path file;
    Json defaults;
    bool auto_save = false;
    // Changed under the service's lock and this one; the writer reads the
    // contents under this one alone.
    std::mutex data_lock;
    Json data = Json::object();
    // The file held text that did not parse when it was read: never written over.
    bool unparsable_on_disk = false;
    // Last, so that it finishes its writes while the contents are still there.
    std::unique_ptr<StoreFileWriter> writer;

    ~OpenStore() { writer.reset(); }
};

} // namespace host
