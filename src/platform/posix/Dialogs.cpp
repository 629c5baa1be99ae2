// The Linux dialogs: the desktop's dialog program, zenity or else kdialog, run as a child
// process with an argument vector (posix_spawn, no shell), its standard output read through a
// pipe. Every text we pass is one whole argument and reaches the program as it stands. The
// answer is taken when the program ends: a child of its own that keeps the pipe open is never
// waited for.
#include "platform/SystemDialogs.h"
#include "platform/posix/SpawnSignals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv9::platform {
namespace {

constexpr std::size_t kMaxOutput = std::size_t{64} * 1024;
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

enum class Program { none, zenity, kdialog };

bool isProgramFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Looks `name` up in the folders of PATH. Only absolute folders count: an empty or relative
// entry would make the program depend on the host's current folder.
bool findProgram(const char* name, std::string& out)
{
    const char* search = std::getenv("PATH");
    if (!search || !search[0]) search = kDefaultSearchPath;
    const std::string folders = search;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            out = folder + '/' + name;
            if (isProgramFile(out)) return true;
        }
        start = end + 1;
    }
    out.clear();
    return false;
}

bool hasVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0];
}

// Without a desktop session (no X11 display, no Wayland display) no dialog can be shown, and
// none is started.
Program findDialogProgram(std::string& path)
{
    if (!hasVariable("DISPLAY") && !hasVariable("WAYLAND_DISPLAY")) return Program::none;
    if (findProgram("zenity", path)) return Program::zenity;
    if (findProgram("kdialog", path)) return Program::kdialog;
    return Program::none;
}

// A dialog program that was started: its process and the read end of its standard output.
struct DialogChild {
    pid_t pid = -1;
    int output = -1; // non-blocking; -1 once closed
    bool endOfOutput = false;
    std::string text; // what the program wrote, at most kMaxOutput bytes
};

// Starts `program` with `arguments` (arguments[0] is the name it is given), standard input and
// error on /dev/null, standard output into a pipe that `child` reads.
bool startChild(const std::string& program, const std::vector<std::string>& arguments,
                DialogChild& child)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Only our end is non-blocking: the program writes to an ordinary blocking pipe.
    if (fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    startWithCleanSignals(attributes);

    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    child.pid = pid;
    child.output = fds[0];
    return true;
}

// Takes what the program has written so far, without waiting.
void readAvailable(DialogChild& child)
{
    char buffer[4096];
    while (child.output >= 0 && !child.endOfOutput) {
        const ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return; // EAGAIN: nothing more for now
        if (n == 0) {
            child.endOfOutput = true;
            return;
        }
        if (child.text.size() < kMaxOutput) child.text.append(buffer, static_cast<std::size_t>(n));
    }
}

void closeOutput(DialogChild& child)
{
    if (child.output >= 0) close(child.output);
    child.output = -1;
}

// Whether the program has ended; `wait` waits for it. Once it has, its exit code is in
// `exitCode` (-1 when it did not exit normally) and its process is reaped.
bool childEnded(DialogChild& child, int& exitCode, bool wait)
{
    if (child.pid <= 0) return true;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child.pid, &status, wait ? 0 : WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return false;
    if (waited == child.pid) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        // A host that ignores SIGCHLD has its children reaped for it (ECHILD); the output
        // still tells whether a file was chosen.
        readAvailable(child);
        exitCode = child.text.empty() ? 1 : 0;
    }
    child.pid = -1;
    return true;
}

// Ends a program that still runs and reaps it: asked to end first, killed if it does not within
// a second.
void endChild(DialogChild& child)
{
    int exitCode = -1;
    if (!childEnded(child, exitCode, false)) {
        kill(child.pid, SIGTERM);
        for (int i = 0; i < 100 && !childEnded(child, exitCode, false); ++i)
            usleep(10 * 1000);
        if (child.pid > 0) {
            kill(child.pid, SIGKILL);
            childEnded(child, exitCode, true);
        }
    }
    closeOutput(child);
}

struct RunResult {
    int exitCode = -1; // -1 when the program did not run or did not exit normally
    std::string output;
};

// Runs the program and waits for it to end. Its answer is what it wrote until it ended: a child
// it left behind may hold the pipe open for as long as it likes, and is not waited for.
bool run(const std::string& program, const std::vector<std::string>& arguments, RunResult& result)
{
    DialogChild child;
    if (!startChild(program, arguments, child)) return false;
    for (;;) {
        readAvailable(child);
        if (child.endOfOutput) {
            // Nothing more comes through the pipe: only the end of the process is awaited.
            childEnded(child, result.exitCode, true);
            break;
        }
        if (childEnded(child, result.exitCode, false)) {
            readAvailable(child);
            break;
        }
        pollfd readable{child.output, POLLIN, 0};
        poll(&readable, 1, 20);
    }
    closeOutput(child);
    result.output = std::move(child.text);
    return true;
}

// Zenity splits a filter at '|' and kdialog at '|' and line breaks; neither may appear inside
// a description.
std::string cleanDescription(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '|' || c == '\n' || c == '\r') c = '/';
    return out;
}

// "*.sf2;*.SF2" becomes "*.sf2 *.SF2"; "*.*" (every file, in the Windows sense) becomes "*".
std::string patternList(const char* patterns)
{
    std::string out;
    std::string item;
    const std::string all = patterns ? patterns : "";
    for (std::size_t i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == ';' || all[i] == ' ') {
            if (!item.empty()) {
                if (!out.empty()) out += ' ';
                out += item == "*.*" ? std::string("*") : item;
            }
            item.clear();
        } else if (all[i] != '|' && all[i] != '\n' && all[i] != '\r') {
            item += all[i];
        }
    }
    return out.empty() ? std::string("*") : out;
}

bool existingFile(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool hasExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

std::vector<std::string> openFileArguments(Program program, const OpenFileRequest& request)
{
    const std::string title = request.title ? request.title : "";
    const std::string initial = request.initialPath ? request.initialPath : "";
    std::vector<std::string> args;
    if (program == Program::zenity) {
        args = {"zenity", "--file-selection", "--title=" + title};
        if (!initial.empty()) args.push_back("--filename=" + initial);
        for (int i = 0; i < request.typeCount; ++i)
            args.push_back("--file-filter=" + cleanDescription(request.types[i].description) +
                           " | " + patternList(request.types[i].pattern));
    } else {
        std::string filter;
        for (int i = 0; i < request.typeCount; ++i) {
            if (!filter.empty()) filter += '\n';
            filter += patternList(request.types[i].pattern) + '|' +
                      cleanDescription(request.types[i].description);
        }
        args = {"kdialog", "--title", title, "--getopenfilename", initial.empty() ? "." : initial};
        if (!filter.empty()) args.push_back(filter);
    }
    return args;
}

std::vector<std::string> messageArguments(Program program, const MessageRequest& request)
{
    const std::string text = request.text ? request.text : "";
    std::vector<std::string> args;
    if (program == Program::zenity) {
        const char* kind = "--question";
        if (request.buttons == MessageButtons::ok) {
            kind = request.icon == MessageIcon::warning ? "--warning"
                   : request.icon == MessageIcon::error ? "--error"
                                                        : "--info";
        }
        // --no-markup: the text is shown as it stands, not read as Pango markup.
        args = {"zenity", kind, "--no-markup", "--text=" + text};
        if (request.caption) args.push_back(std::string("--title=") + request.caption);
        if (request.buttons == MessageButtons::okCancel) {
            args.push_back("--ok-label=OK");
            args.push_back("--cancel-label=Cancel");
        }
    } else {
        args = {"kdialog"};
        if (request.caption) {
            args.push_back("--title");
            args.push_back(request.caption);
        }
        const bool warning = request.icon == MessageIcon::warning;
        switch (request.buttons) {
        case MessageButtons::ok:
            args.push_back(warning                              ? "--sorry"
                           : request.icon == MessageIcon::error ? "--error"
                                                                : "--msgbox");
            args.push_back(text);
            break;
        case MessageButtons::yesNo:
            args.push_back(warning ? "--warningyesno" : "--yesno");
            args.push_back(text);
            break;
        case MessageButtons::okCancel:
            args.push_back(warning ? "--warningyesno" : "--yesno");
            args.push_back(text);
            args.insert(args.end(), {"--yes-label", "OK", "--no-label", "Cancel"});
            break;
        }
    }
    return args;
}

// The file a dialog program's answer names, into `path`: true when it is an existing file whose
// whole path fits.
bool takeChosenFile(std::string chosen, const char* defaultExtension, char* path,
                    std::size_t capacity)
{
    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    // A typed name without extension gets the default one, as the Windows dialog does.
    const std::string extension = defaultExtension ? defaultExtension : "";
    if (!existingFile(chosen) && !chosen.empty() && !hasExtension(chosen) && !extension.empty() &&
        extension != "*" && existingFile(chosen + '.' + extension))
        chosen += '.' + extension;
    // Only an existing file counts, and only one whose whole path fits: a cut path would name
    // another file.
    if (!existingFile(chosen) || chosen.size() + 1 > capacity ||
        chosen.find('\0') != std::string::npos)
        return false;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return true;
}

} // namespace

struct OpenFileDialog::Running {
    DialogChild child;
    std::string defaultExtension;
};

OpenFileDialog::OpenFileDialog() = default;

OpenFileDialog::~OpenFileDialog()
{
    end();
}

bool OpenFileDialog::isRunning() const
{
    return running_ != nullptr;
}

OpenFileDialog::Status OpenFileDialog::start(const OpenFileRequest& request, char*, std::size_t)
{
    try {
        std::string program;
        const Program kind = findDialogProgram(program);
        if (kind == Program::none) return Status::cancelled;
        auto dialog = std::make_unique<Running>();
        dialog->defaultExtension = request.defaultExtension ? request.defaultExtension : "";
        if (!startChild(program, openFileArguments(kind, request), dialog->child))
            return Status::cancelled;
        running_ = std::move(dialog);
        return Status::running;
    } catch (const std::bad_alloc&) {
        return Status::cancelled;
    }
}

OpenFileDialog::Status OpenFileDialog::poll(char* path, std::size_t capacity)
{
    if (!running_) return Status::idle;
    DialogChild& child = running_->child;
    readAvailable(child);
    int exitCode = -1;
    if (!childEnded(child, exitCode, false)) return Status::running;
    readAvailable(child);
    closeOutput(child);
    const std::unique_ptr<Running> ended = std::move(running_);
    try {
        if (exitCode == 0 && path != nullptr && capacity > 0 &&
            takeChosenFile(std::move(child.text), ended->defaultExtension.c_str(), path, capacity))
            return Status::chosen;
    } catch (const std::bad_alloc&) {
    }
    return Status::cancelled;
}

void OpenFileDialog::end()
{
    if (!running_) return;
    endChild(running_->child);
    running_.reset();
}

int systemOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity)
{
    try {
        std::string program;
        const Program kind = findDialogProgram(program);
        if (kind == Program::none) return -1;
        RunResult result;
        if (!run(program, openFileArguments(kind, request), result) || result.exitCode != 0)
            return -1;
        return takeChosenFile(std::move(result.output), request.defaultExtension, path, capacity)
                   ? 0
                   : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

MessageAnswer systemMessageBox(const MessageRequest& request)
{
    const MessageAnswer declined = declinedAnswer(request.buttons);
    try {
        std::string program;
        const Program kind = findDialogProgram(program);
        if (kind == Program::none) return declined;
        RunResult result;
        if (!run(program, messageArguments(kind, request), result)) return declined;
        switch (request.buttons) {
        case MessageButtons::ok:
            return MessageAnswer::ok;
        case MessageButtons::okCancel:
            return result.exitCode == 0 ? MessageAnswer::ok : MessageAnswer::cancel;
        case MessageButtons::yesNo:
            return result.exitCode == 0 ? MessageAnswer::yes : MessageAnswer::no;
        }
        return declined;
    } catch (const std::bad_alloc&) {
        return declined;
    }
}

} // namespace kv9::platform
