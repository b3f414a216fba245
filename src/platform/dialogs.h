#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;
    // Extensions without the dot ("png", "jpg").
    std::vector<std::string> extensions;
};

enum class PickerKind { OpenFile, OpenFiles, OpenFolder, SaveFile };

struct PickerOptions {
    PickerKind kind = PickerKind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;
    // The suggested name of a file to save.
    std::string file_name;
    // The window the dialog belongs to, by label.
    std::string parent_label;
};

// The chosen paths; nothing when the user cancelled.
using PickerAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

// The desktop's file and folder pickers. Called on the event loop; the
// answer comes later on the loop, once.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void pick(const PickerOptions& options, PickerAnswer answer) = 0;
};

// Answers from a queue that tests fill (cancelled when it is empty) and keeps
// every request.
class ScriptedDialogs final : public Dialogs {
public:
    void pick(const PickerOptions& options, PickerAnswer answer) override;

    void queue_answer(std::optional<std::vector<std::filesystem::path>> answer);
    std::vector<PickerOptions> requests() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::optional<std::vector<std::filesystem::path>>> m_answers;
    std::vector<PickerOptions> m_requests;
};

} // namespace platform
