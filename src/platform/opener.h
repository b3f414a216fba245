#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace platform {

enum class RevealKind { Folder, Item };

// Hands paths and URLs to the desktop: the default application of a target,
// the file manager on a folder or on an item. A helper program that cannot
// start, or that soon ends with a failure (no application handles the
// target), is an error with the helper's own text; the calls wait for that
// verdict a few seconds at most, so they belong off the event loop.
class Opener {
public:
    virtual ~Opener() = default;
    virtual tl::expected<void, std::string> open(const std::string& target) = 0;
    // A folder is shown itself; an item is shown selected in its folder.
    virtual tl::expected<void, std::string> reveal(const std::filesystem::path& path, RevealKind kind) = 0;
};

// `gio open` (else xdg-open); the file manager through the FileManager1
// D-Bus interface, falling back to opening the folder when that call fails.
std::shared_ptr<Opener> make_system_opener();

// Records every request and answers what it is told to; for tests.
class RecordingOpener final : public Opener {
public:
    struct Request {
        std::string action; // "open" or "reveal-folder" / "reveal-item"
        std::string target;
        bool operator==(const Request&) const = default;
    };

    tl::expected<void, std::string> open(const std::string& target) override;
    tl::expected<void, std::string> reveal(const std::filesystem::path& path, RevealKind kind) override;

    std::vector<Request> requests() const;
    // Every later request fails with this text (nothing: they succeed).
    void fail_with(std::optional<std::string> text);

private:
    tl::expected<void, std::string> record(Request request);
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    std::optional<std::string> m_failure;
};

// The desktop id of the default application of `mime_type`
// (`xdg-mime query default`), nothing when there is none.
std::optional<std::string> default_application_for(const std::string& mime_type);

// The process's opener: the system one unless a test put another in place.
std::shared_ptr<Opener> opener();
// Puts `replacement` in place and answers the one it replaced.
std::shared_ptr<Opener> set_opener(std::shared_ptr<Opener> replacement);

} // namespace platform
