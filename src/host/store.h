#pragma once

#include "host/json.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// The event every window holding a store receives after one of its keys
// changed: {path, resourceId, key, exists, value}.
inline constexpr const char* STORE_CHANGE_EVENT = "store://change";

struct StoreLoadOptions {
    // Save after every change; pages load with it off and save themselves.
    bool auto_save = false;
    // The contents of a store whose file is absent, and what reset returns to.
    Json defaults = Json::object();
};

// The folders of the application folder that hold its own files.
inline constexpr std::array<std::string_view, 3> APP_FOLDER_NAMES = { "config", "profiles", "plugins" };

// A store path relative to the application folder, checked and joined onto
// it. On Linux "/" is the only separator: "\" is an ordinary name character,
// and a path holding one is refused like every other path that is not plain
// names ("C:" is ordinary text too, so an absolute path is one starting with
// "/"). Refused as well: the empty path, empty, "." and ".." components, and
// a path that names one of APP_FOLDER_NAMES or a folder of one id inside
// "profiles" or "plugins", where a store file would take the folder's place.
tl::expected<std::filesystem::path, std::string> resolve_store_path(const std::filesystem::path& app_dir, std::string_view path);

// The host's key-value store service. Open stores are kept once per resolved
// path; each window reaches them through resource ids of its own, so a page
// that goes away takes its ids with it. Safe from any thread. Each open store
// has a writer of its own: automatic saves and save_later run on its thread,
// off the caller's, and a store closed or released flushes first.
class StoreService {
public:
    struct Dependencies {
        // The roaming application folder; nothing when it cannot be resolved.
        std::function<std::optional<std::filesystem::path>()> app_dir;
        // Delivers an event to one window.
        std::function<void(const std::string& label, const std::string& event, const Json& payload)> emit_to;
        // Called on the writing thread as each file write begins, its
        // contents taken (tests hold writes up with it).
        std::function<void(const std::filesystem::path& file)> on_write = {};
    };

    explicit StoreService(Dependencies dependencies);
    ~StoreService();
    StoreService(const StoreService&) = delete;
    StoreService& operator=(const StoreService&) = delete;

    // Opens the store of `path` for a window, reading its file the first time
    // a window opens it, and answers the window's new resource id. A file that
    // does not parse (or nests deeper than base::MAX_JSON_DEPTH) opens empty;
    // saving is refused while that file is still there, so whoever sets it
    // aside decides and the store then writes a fresh file.
    tl::expected<uint64_t, std::string> load(const std::string& label, const std::string& path, StoreLoadOptions options);

    // [value, exists].
    tl::expected<std::pair<Json, bool>, std::string> get(const std::string& label, uint64_t rid, const std::string& key);
    // A value nested deeper than base::MAX_JSON_DEPTH is refused before
    // anything copies it.
    tl::expected<void, std::string> set(const std::string& label, uint64_t rid, const std::string& key, const Json& value);
    // Whether the key was there.
    tl::expected<bool, std::string> remove(const std::string& label, uint64_t rid, const std::string& key);
    tl::expected<bool, std::string> has(const std::string& label, uint64_t rid, const std::string& key);
    tl::expected<std::vector<std::string>, std::string> keys(const std::string& label, uint64_t rid);
    tl::expected<std::vector<Json>, std::string> values(const std::string& label, uint64_t rid);
    tl::expected<std::vector<std::pair<std::string, Json>>, std::string> entries(const std::string& label, uint64_t rid);
    tl::expected<size_t, std::string> length(const std::string& label, uint64_t rid);
    // Removes every key.
    tl::expected<void, std::string> clear(const std::string& label, uint64_t rid);
    // Back to the defaults given at the first load.
    tl::expected<void, std::string> reset(const std::string& label, uint64_t rid);
    // Writes the whole store to its file, atomically, on the calling thread.
    // Refused when the file or a folder on its way below the application
    // folder is a symbolic link.
    tl::expected<void, std::string> save(const std::string& label, uint64_t rid);
    // The same on the store's writer thread: `done` hears, on that thread,
    // once the contents as they are now (or later ones) are on the disk.
    // Saves that arrive while a write runs become one write.
    using SaveDone = std::function<void(const tl::expected<void, std::string>&)>;
    void save_later(const std::string& label, uint64_t rid, SaveDone done);
    // Reads the file again; an absent file gives the defaults. A file that
    // does not parse fails the reload and keeps the contents.
    tl::expected<void, std::string> reload(const std::string& label, uint64_t rid);

    // Ends one resource of a window; the store is forgotten with its last one.
    tl::expected<void, std::string> close(const std::string& label, uint64_t rid);
    // Drops every resource of a window (closed, or its page reloaded).
    void forget_window(const std::string& label);
    // Notes the page a window shows when one of its event sockets opens. The
    // page that was shown, reconnecting with the same non-empty id, keeps its
    // resources; another page, or one without an id, drops the earlier
    // page's. Answers whether the page is a new one.
    bool page_opened(const std::string& label, const std::string& page);
    // Forgets the open store of a file about to be moved or deleted, with its
    // cached contents and every window's resource on it, so nothing writes the
    // old contents back. `path` is absolute or relative to the application
    // folder. Answers whether a store was open for it.
    bool release(const std::filesystem::path& path);

    // The resource ids `label` holds (for tests and diagnostics).
    size_t resource_count(const std::string& label) const;

private:
    struct OpenStore;
    struct Emission {
        std::string label;
        Json payload;
    };

    tl::expected<std::shared_ptr<OpenStore>, std::string> find(const std::string& label, uint64_t rid) const;
    // The change events of `keys` for every resource on `store`.
    void collect_changes(const OpenStore& store, const std::vector<std::string>& keys, std::vector<Emission>& out) const;
    // Saves when the store saves itself; a failed save is logged.
    void after_change(OpenStore& store);
    void deliver(std::vector<Emission> emissions);
    void drop_store_if_unused(const std::shared_ptr<OpenStore>& store);
    void forget_resources_locked(const std::string& label);

    Dependencies m_dependencies;
    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<OpenStore>> m_stores;
    // label → rid → store.
    std::map<std::string, std::map<uint64_t, std::shared_ptr<OpenStore>>> m_resources;
    // label → the id of the page it shows.
    std::map<std::string, std::string> m_page_by_label;
    uint64_t m_next_rid = 1;
};

} // namespace host
